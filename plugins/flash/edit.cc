// The Flash port's clipboard, its socket and the text-field key handler.

#include "plugins/flash/edit.h"

#include <cstring>

#include "base/charset.h"
#include "plugins/flash/call_context.h"
#include "plugins/flash/pools.h"
#include "plugins/flash/port_text.h"
#include "port/sjis.h"

namespace {

// Charset numbers handed to Cs_Convert. A field's text is in one of the first two, by its movie's
// version; UTF-16 is the step between in Flash_ClipboardSet.
constexpr int32_t kShiftJis = 1;
constexpr int32_t kUtf8 = 31;
constexpr int32_t kUtf16Le = 33;

// Null until the core attaches. The Flash_EditText functions test it; the helpers below call
// through it untested, so reach them only after such a test.
const FlashCoreTextFuncs* g_text = nullptr;

// Converts n bytes into a new pool buffer with room for a NUL after them;
// null when nothing converts. Pool memory only: a failed allocation leaves
// by the jump and the pools take it all back.
uint8_t* Convert(const uint8_t* bytes, int32_t n, int32_t to, int32_t from, int32_t* out_length) {
  // Two passes: the first, without an output buffer, gives the room needed, the second writes.
  // Each has its own CsText, so nothing the first did to it carries over.
  CsText measure = {bytes, n};
  const int32_t room = Cs_Convert(nullptr, &measure, to, from);
  // INT32_MAX is refused because room + 1 would overflow.
  if (room <= 0 || room == INT32_MAX) return nullptr;
  auto* out = static_cast<uint8_t*>(Flash_Alloc(room + 1));
  CsText source = {bytes, n};
  const int32_t made = Cs_Convert(out, &source, to, from);
  if (made <= 0 || made > room) {
    Flash_Free(out);
    return nullptr;
  }
  out[made] = 0;
  *out_length = made;
  return out;
}

bool ReadOnly(const FlashCoreTextField* f) { return (f->flags & FLASH_FIELD_READ_ONLY) != 0; }
bool CopyAllowed(const FlashCoreTextField* f) { return (f->flags & FLASH_FIELD_NO_COPY) == 0; }

// Runs an edit between the field's brackets.
template <typename Edit>
void Bracketed(FlashCoreTextField* field, int32_t inserted, Edit edit) {
  // The inserted flag is 1 for a typed character, space or line break and 0 for deletions, cut and
  // paste.
  g_text->begin_edit(field);
  edit();
  g_text->end_edit(field, inserted);
}

void Cut(FlashCoreTextField* field) {
  // The copy has to come first: the selected bytes are the field's own memory, and the deletion
  // takes them away.
  Flash_EditTextCopy(field);
  // A read-only field keeps its text; the copy is still made.
  if (!ReadOnly(field)) Bracketed(field, 0, [&] { g_text->delete_selection(field); });
}

void TypeCharacter(FlashCoreTextField* field, uint16_t unit) {
  // A line break reaches a single-line field neither by Enter nor typed.
  if ((unit == '\r' || unit == '\n') && !(field->flags & FLASH_FIELD_MULTILINE)) return;
  // For example U+3042 becomes 0x82A0, the lead << 8 | trail form insert_char takes.
  const uint32_t code = Port_UnicodeToSjis(unit);
  // 0x3F is the question mark itself, so only a typed '?' may give it; from another unit it marks
  // a failed conversion.
  if (code == 0x3F && unit != u'?') return;  // no Shift_JIS form
  if (code == 0 || code > 0xFFFF) return;
  Bracketed(field, 1, [&] { g_text->insert_char(field, uint16_t(code)); });
}

void ControlKey(FlashCoreTextField* field, const FlashCoreKey* key) {
  // The codes are the core side of kKeys in events.cc. Moves, copy and select all also work in a
  // read-only field; whatever changes text tests for it.
  const int32_t first = key->shift[0], second = key->shift[1];
  switch (key->code) {
    case FLASH_MOVE_LEFT:
    case FLASH_MOVE_RIGHT:
    case FLASH_MOVE_LINE_START:
    case FLASH_MOVE_LINE_END:
    case FLASH_MOVE_UP:
    case FLASH_MOVE_DOWN:
    case FLASH_MOVE_PAGE_UP:
    case FLASH_MOVE_PAGE_DOWN:
      g_text->move(field, key->code, first, second);
      break;
    case 5:
      g_text->toggle_overwrite(field);
      break;
    case FLASH_DELETE_BACK:
    case FLASH_DELETE_WORD:
    case FLASH_DELETE_FORWARD:
      // No deletion changes a read-only field.
      if (!ReadOnly(field)) Bracketed(field, 0, [&] { g_text->delete_chars(field, key->code); });
      break;
    case 9:
      // A field that forbids copying ignores cut altogether, deletion included.
      if (CopyAllowed(field)) Cut(field);
      break;
    case 10:
      if (CopyAllowed(field)) Flash_EditTextCopy(field);
      break;
    case 11:
      // Flash_EditTextPaste makes no begin_edit and end_edit calls of its own, so they are put
      // around it here.
      if (!ReadOnly(field)) Bracketed(field, 0, [&] { Flash_EditTextPaste(field); });
      break;
    case 12:
      g_text->select_all(field);
      break;
    case 13:
      // Both Enter rows of kKeys arrive as 13; the field gets a line feed, 10.
      if (!ReadOnly(field) && (field->flags & FLASH_FIELD_MULTILINE))
        Bracketed(field, 1, [&] { g_text->insert_char(field, 10); });
      break;
    case 32:
      // Space has a row in kKeys, so it arrives as a special key and not through TypeCharacter.
      if (!ReadOnly(field)) Bracketed(field, 1, [&] { g_text->insert_char(field, 32); });
      break;
    default:
      break;
  }
}

}  // namespace

// Only the pointer is kept: the table has to outlive its use here.
void Flash_AttachCoreText(const FlashCoreTextFuncs* funcs) { g_text = funcs; }
const FlashCoreTextFuncs* Flash_CoreText() { return g_text; }

void Flash_ClipboardSet(const char* text, int32_t version) {
  // Empty or oversized text leaves the earlier clipboard in place. Past these tests it is cleared
  // first, so a failed conversion leaves none.
  if (text == nullptr || text[0] == '\0') return;
  const size_t n = std::strlen(text);
  if (n > size_t(INT32_MAX / 4)) return;
  // A copy is in its movie's encoding: through UTF-16 it comes out whole
  // characters of that encoding, whatever bytes the field held.
  const int32_t charset = version < 6 ? kShiftJis : kUtf8;
  Flash_ClipboardClear();
  int32_t units = 0;
  // units counts bytes, not 16-bit units, and goes into the second Convert as a byte count.
  uint8_t* wide = Convert(reinterpret_cast<const uint8_t*>(text), int32_t(n), kUtf16Le, charset,
                          &units);
  if (wide == nullptr) return;
  int32_t length = 0;
  uint8_t* kept = Convert(wide, units, charset, kUtf16Le, &length);
  Flash_Free(wide);
  // Readers find the end with strlen, so text with a NUL inside would come out cut short; it is
  // dropped whole.
  if (kept != nullptr && std::memchr(kept, 0, size_t(length)) != nullptr) {
    Flash_Free(kept);
    kept = nullptr;
  }
  Flash_GetCallContext()->clipboard = reinterpret_cast<char*>(kept);
}

// The context keeps ownership; the pointer holds until the next set or clear.
const char* Flash_ClipboardGet() { return Flash_GetCallContext()->clipboard; }

int Flash_ClipboardHasText(void*) { return Flash_GetCallContext()->clipboard != nullptr ? 1 : 0; }

void Flash_ClipboardClear() {
  FlashCallContext* c = Flash_GetCallContext();
  if (c->clipboard == nullptr) return;
  Flash_Free(c->clipboard);
  c->clipboard = nullptr;
}

// The object holds no text itself: destroying one empties the clipboard of the current call
// context.
PlatformClipboard::~PlatformClipboard() { Flash_ClipboardClear(); }

void Flash_EditTextCopy(FlashCoreTextField* field) {
  if (field == nullptr || g_text == nullptr) return;
  int32_t length = 0;
  const char* selected = g_text->selection(field, &length);
  // Without a selection the clipboard keeps what it had.
  if (selected == nullptr || length <= 0) return;
  // The selection is not NUL-terminated: a pool copy that is.
  auto* copy = static_cast<char*>(Flash_Alloc(length + 1));
  std::memcpy(copy, selected, size_t(length));
  copy[length] = '\0';
  // Flash_ClipboardSet converts into a buffer of its own, so this copy can go at once.
  Flash_ClipboardSet(copy, field->version);
  Flash_Free(copy);
}

void Flash_EditTextPaste(FlashCoreTextField* field) {
  if (field == nullptr || g_text == nullptr || ReadOnly(field)) return;
  const char* text = Flash_ClipboardGet();
  if (text == nullptr) return;
  const size_t n = std::strlen(text);
  auto* kept = static_cast<char*>(Flash_Alloc(int32_t(n) + 1));
  const bool multiline = (field->flags & FLASH_FIELD_MULTILINE) != 0;
  int32_t length = 0;
  // Testing single bytes is enough: neither CR nor LF occurs inside a multi-byte character of
  // Shift_JIS or UTF-8. In a single-line field "a\r\nb" becomes "ab", length 2.
  for (size_t k = 0; k < n; ++k)
    if (multiline || (text[k] != '\r' && text[k] != '\n')) kept[length++] = text[k];
  kept[length] = '\0';
  if (length > 0) g_text->insert_text(field, kept, length);
  Flash_Free(kept);
}

void Flash_EditTextHandleKey(FlashCoreTextField* field, const FlashCoreKey* key) {
  if (field == nullptr || key == nullptr || g_text == nullptr) return;
  if (key->special)
    ControlKey(field, key);
  else if (!ReadOnly(field))
    TypeCharacter(field, uint16_t(key->code));
  // Refresh and notification follow even a key that changed nothing, such as one typed into a
  // read-only field.
  g_text->refresh(field);
  Flash_NotifyHook(field->object, 1);
}

PlatformPrimitiveSocket::PlatformPrimitiveSocket() = default;
PlatformPrimitiveSocket::~PlatformPrimitiveSocket() = default;

int PlatformPrimitiveSocket::Connect(const char*, int32_t, int32_t blocking_flag) {
  // Movie traffic goes through the browser's URL streams only.
  blocking = uint8_t(blocking_flag != 0);
  return 0;
}

int PlatformPrimitiveSocket::SetBlocking() {
  Flash_DebugLog("PlatformPrimitiveSocket::SetBlocking");
  return 0;
}

int PlatformPrimitiveSocket::Close() { return 0; }
int32_t PlatformPrimitiveSocket::Send(const void*, int32_t) { return 0; }
int32_t PlatformPrimitiveSocket::Receive(void*, int32_t) { return 0; }
int PlatformPrimitiveSocket::State() { return 0; }
