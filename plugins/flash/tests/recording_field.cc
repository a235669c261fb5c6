// The recording core's text field.

#include "plugins/flash/tests/recording_field.h"

#include <cstdio>

#include "plugins/flash/call_context.h"
#include "plugins/flash/tests/recording_core.h"

namespace {

// Holds an editable text as bytes with a half-open selection, and carries out the port's editing
// calls on it while logging them. The port knows only the FlashCoreTextField base, and the
// operations in kField cast it back, so they may be given nothing but a RecordingField. Inserting
// and deleting act on the selection and leave it empty with the caret at the same place. Offsets
// count bytes, not characters, and must satisfy 0 <= select_from <= select_to <= text size.
// Rec_InEntry gives a test the protected entry that pool-based work needs.
RecordingField* F(FlashCoreTextField* f) { return static_cast<RecordingField*>(f); }

void Move(FlashCoreTextField* f, int32_t move, int32_t first, int32_t second) {
  // Only logged: caret, selection and text stay as they are, so a test that wants a moved
  // selection sets the fields itself.
  F(f)->log.push_back("move " + std::to_string(move) + " " + std::to_string(first) + " " +
                      std::to_string(second));
}
void Overwrite(FlashCoreTextField* f) { F(f)->log.emplace_back("overwrite"); }
void DeleteChars(FlashCoreTextField* f, int32_t which) {
  F(f)->log.push_back("delete " + std::to_string(which));
}
void SelectAll(FlashCoreTextField* f) {
  F(f)->select_from = 0;
  F(f)->select_to = int32_t(F(f)->text.size());
  F(f)->log.emplace_back("select all");
}
const char* Selection(FlashCoreTextField* f, int32_t* length) {
  RecordingField* r = F(f);
  *length = r->select_to - r->select_from;
  // Points into the text itself, without a terminator at the selection's end. The caller must go
  // by the length and use the bytes before the next edit.
  return r->text.data() + r->select_from;
}
void DeleteSelection(FlashCoreTextField* f) {
  RecordingField* r = F(f);
  r->text.erase(size_t(r->select_from), size_t(r->select_to - r->select_from));
  r->caret = r->select_to = r->select_from;
  r->log.emplace_back("delete selection");
}
// The code's bytes replace the selection, lead byte first.
void InsertChar(FlashCoreTextField* f, uint16_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", code);
  RecordingField* r = F(f);
  r->log.push_back(std::string("insert ") + hex);
  std::string bytes;
  // Code 0x41 gives one byte, while 0x82A0 gives 0x82 then 0xA0 and moves the caret by two.
  if (code > 0xFF) bytes += char(code >> 8);
  bytes += char(code & 0xFF);
  r->text.replace(size_t(r->select_from), size_t(r->select_to - r->select_from), bytes);
  // The right-hand side is worked out first, from the old start of the selection.
  r->caret = r->select_from = r->select_to = r->select_from + int32_t(bytes.size());
}
void InsertText(FlashCoreTextField* f, const char* text, int32_t length) {
  RecordingField* r = F(f);
  r->text.replace(size_t(r->select_from), size_t(r->select_to - r->select_from), text, size_t(length));
  r->caret = r->select_from = r->select_to = r->select_from + length;
  r->log.emplace_back("insert text");
}
void Begin(FlashCoreTextField* f) { F(f)->log.emplace_back("begin"); }
void End(FlashCoreTextField* f, int32_t inserted) {
  F(f)->log.push_back("end " + std::to_string(inserted));
}
void Refresh(FlashCoreTextField* f) { F(f)->log.emplace_back("refresh"); }

const FlashCoreTextFuncs kField = {Move,      Overwrite,  DeleteChars, SelectAll,
                                   Selection, DeleteSelection, InsertChar, InsertText,
                                   Begin,     End,        Refresh};

int32_t RunWork(NPP, PlatformPlayer*, void* argument) {
  (*static_cast<const std::function<void()>*>(argument))();
  return 1;
}

}  // namespace

RecordingField::RecordingField(int32_t field_flags, int32_t movie_version)
    : FlashCoreTextField{field_flags, movie_version, nullptr, nullptr} {}

std::string RecordingField::Log() const {
  std::string out;
  // Two entries give "begin, end 1".
  for (const std::string& line : log) out += (out.empty() ? "" : ", ") + line;
  return out;
}

void Rec_AttachTextField(bool attach) { Flash_AttachCoreText(attach ? &kField : nullptr); }
const FlashCoreTextFuncs* Rec_TextFieldFuncs() { return &kField; }

void Rec_InEntry(FakeInstance* instance, const std::function<void()>& work) {
  int32_t result = 0;
  // The work travels by address through the untyped argument, and RunWork casts it back to a const
  // function. The const_cast only serves to fit the parameter type.
  Flash_RunProtected(&instance->npp, RunWork, const_cast<std::function<void()>*>(&work), &result);
}
