// The engine's public entries for the forms of a view's frames: resetting
// a frame's forms, asking whether any form of a view holds changed data,
// and reaching one control by name or record. They sit with the forms
// (above the engine core) because they read the page's form store; each
// checks its arguments (a missing one: nothing done, 0) and wakes the host
// when something visible may change.
#pragma once

#include <cstdint>

#include "base/strings.h"

struct EngineView;
struct FrameRecord;

// Resets every form of the frame's document (and the controls outside
// any form) to their initial values; 1 when done.
int Eng_ResetForms(FrameRecord* frame);
// Refreshes the focused control of the view's focused frame from its
// native control (not in WML documents), then answers 1 when a shown
// frame of the view that has a document holds changed form data, else 0.
int Eng_FormsChanged(EngineView* view);

// How the form entries name their control.
enum : int32_t {
  ENG_FORM_BY_NAME = 0,    // `which` is a NUL-terminated control name
  ENG_FORM_BY_RECORD = 1,  // `which` is the control's record
};
// One control of the frame's page: 1: sets its current text (and its
// native control's); 2: reads its current text into *out (a new buffer the
// caller frees); 3: checks a
// check box or radio button, or selects an option (on nonzero) or clears
// it; 4: resets it to its initial value. 1 when done, 0 when the control
// is not found or does not take the operation.
int Eng_FormEntry1(FrameRecord* frame, intptr_t which, int32_t mode, const char* text,
                   int32_t length);
int Eng_FormEntry2(FrameRecord* frame, intptr_t which, int32_t mode, StrBuf* out);
int Eng_FormEntry3(FrameRecord* frame, intptr_t which, int32_t mode, int on);
int Eng_FormEntry4(FrameRecord* frame, intptr_t which, int32_t mode);
