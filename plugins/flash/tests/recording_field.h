// The recording core's editable text field: bytes in the movie's encoding,
// a caret and a selection, and a log of every field operation the port
// calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plugins/flash/core/text_field.h"

struct RecordingField : FlashCoreTextField {
  std::string text;
  int32_t caret = 0;
  int32_t select_from = 0, select_to = 0;  // the selection [from, to)
  std::vector<std::string> log;

  explicit RecordingField(int32_t field_flags, int32_t movie_version = 5);
  // The log joined by ", ".
  std::string Log() const;
};

void Rec_AttachTextField(bool attach);
// The field operations, for a core that carries its tables.
const FlashCoreTextFuncs* Rec_TextFieldFuncs();

// Runs the work inside a protected entry of the instance (the clipboard
// lives in the instance's pools).
struct FakeInstance;
void Rec_InEntry(FakeInstance* instance, const std::function<void()>& work);
