// The WML side of form controls: a WML input's description and its initial
// value, the name of a radio group, a select's initial selection and the
// check of an input's text against its format. These are the decisions the
// WML element dispatch takes when it boxes an input or a select; the boxing
// itself is form_controls.h's.
//
// Does not: keep WML variables or the card view (LayWmlServices reaches
// them, installed by the WML layout handler; without it no variable has a
// value and every frame counts radio groups from 0), walk WML elements
// (the caller hands attribute values, option lists and a card's inputs
// over), read native controls or post messages (LayWmlInputHost does), or
// store a select's selection when a card is left.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "engine/control_desc.h"
#include "markup/render/render_tree.h"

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
  // Sets a password input's variable, kept for the deck's own site only:
  // 1, or 0 out of memory. Null: set_var.
  int (*set_password_var)(void* context, const char* name, int32_t name_length,
                          const char* value, int32_t value_length);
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

// What checking an input's current text needs of the page: the text the
// control shows and the two reports.
struct LayWmlInputHost {
  void* context;
  // The control's current text (a new buffer; empty text for an empty
  // control), null when it cannot be read.
  StrBuf (*current_text)(void* context, CellRef control);
  // A text that breaks its format: the form-control message naming the
  // format and the text.
  void (*post_format_message)(void* context, const char* format, int32_t format_length,
                              const char* text, int32_t length);
  // An empty input that must be filled: the input error of that kind and code.
  void (*post_input_error)(void* context, int32_t kind, int32_t code);
};

// Validation flags and results.
enum : uint32_t {
  WML_VALIDATE_NO_CHECK = 1,  // take the text as it is
  WML_VALIDATE_QUIET = 2,     // report nothing
};
enum : int32_t {
  WML_VALIDATE_OK = 0,
  WML_VALIDATE_NO_VALUE = -6,   // the control's text cannot be read
  WML_VALIDATE_VIOLATION = -8,  // empty but required, or not in its format
};
// The input error an empty required input reports.
enum : int32_t { WML_INPUT_ERROR_KIND = 2, WML_INPUT_ERROR_REQUIRED = 9 };

// Reads the control's current text into *out (a new buffer, null unless
// the text could be read) and, unless WML_VALIDATE_NO_CHECK, checks it
// against the description, reporting a violation unless WML_VALIDATE_QUIET.
int32_t Wml_ValidateInput(const LayWmlInputHost* host, const ControlDesc* desc, CellRef control,
                          uint32_t flags, StrBuf* out);

// One input of a card, in document order.
struct WmlCardInput {
  const ControlDesc* desc;  // its description (name, format, required word)
  CellRef control;          // its control record
};
// Commits a card's inputs: each is validated with the flags; a valid one's
// text goes into the variable its name gives, an invalid (or unreadable)
// one is left out. 1 when every input was stored, 0 when one was left out
// or a variable could not be set.
int32_t Wml_CommitControls(const LayWmlServices* services, const LayWmlInputHost* host,
                           const WmlCardInput* inputs, int32_t count, uint32_t flags);
