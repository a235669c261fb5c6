// The WML side of form controls: a WML input's description and its initial
// value, the name of a radio group, a select's initial selection and the
// check of an input's text against its format. These are the decisions the
// WML element dispatch takes when it boxes an input or a select; the boxing
// itself is form_controls.h's.
//
// Does not: keep WML variables or the card view (LayWmlServices reaches
// them, installed by the WML layout handler; without it no variable has a
// value and every frame counts radio groups from 0), walk WML elements
// (the caller hands attribute values and option lists over), or post the
// violation messages (the caller does, from the codes answered here).
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "engine/control_desc.h"

// What the WML half needs of the WML variables and the card view.
struct LayWmlServices {
  void* context;
  // The value of a variable (a new buffer, null when unset or empty).
  StrBuf (*get_var)(void* context, const char* name, int32_t length);
  // Sets a variable: 1, or 0 out of memory.
  int (*set_var)(void* context, const char* name, int32_t name_length, const char* value,
                 int32_t value_length);
  // The frame's radio-group counter (a word of the card view), null none.
  uint32_t* (*radio_counter)(void* context);
};

// Room for a radio group name: "radiosel" and two digits.
enum : int32_t { WML_RADIO_NAME_SIZE = 12 };
// The group name of the next radio group, "radiosel" and the counter
// modulo 100, and raises the counter. Answers the name's length.
int32_t Wml_NextRadioGroupName(const LayWmlServices* services, char out[WML_RADIO_NAME_SIZE]);

// A WML input's attributes, as the element gives them (null: absent).
struct WmlInputAttrs {
  FormText type, name, value, size, maxlength, tabindex, accesskey, format, emptyok;
};
// The description of a WML input (kind text or password), its size (10
// when missing or below 1), maximum length (raised to the format's entry
// count), format (default "*M", dropped when invalid) and input-required
// word.
void Wml_InputDesc(const WmlInputAttrs* attrs, intptr_t node, int32_t charset, ControlDesc* out);

// Input check results.
enum : int32_t {
  WML_INPUT_VALID = 0,
  WML_INPUT_REQUIRED = 30,      // empty but not allowed to be (input error, code 9)
  WML_INPUT_BAD_FORMAT = 31,    // does not match its format (form-control message)
};
// Checks a text against the description's format and required word.
int32_t Wml_CheckInputText(const ControlDesc* desc, const char* text, int32_t length);

// The initial value of an input: the variable named by `name` when it is
// set and valid, else the value attribute when not empty and valid, else
// none. A new buffer, or null for none.
StrBuf Wml_InitialInputValue(const LayWmlServices* services, const ControlDesc* desc);

// A select's initial selection. `values` holds each option's value
// attribute (null bytes: absent); selected[i] is set to 1 for each option
// chosen: first by 1-based indices (the `iname` variable, then `ivalue`),
// then by values (the `name` variable, then `value`), and when nothing was
// chosen on a single-choice select, its first option.
struct WmlSelectAttrs {
  FormText iname, ivalue, name, value;
  int multiple;
};
void Wml_InitialSelection(const LayWmlServices* services, const WmlSelectAttrs* attrs,
                          const FormText* values, int32_t count, uint8_t* selected);
