// Random key records, copies and pastes on two text fields of movies of
// both text encodings. Every inserted character code of a field must be a
// whole Shift_JIS character, every clipboard text valid in the encoding of
// the movie that copied it, and a single-line field must never receive a
// line break.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/mem.h"
#include "plugins/flash/call_context.h"
#include "plugins/flash/edit.h"
#include "plugins/flash/pools.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool ValidShiftJis(const std::string& s) {
  for (size_t k = 0; k < s.size(); ++k) {
    const uint8_t b = uint8_t(s[k]);
    if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) continue;
    if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) || k + 1 >= s.size()) return false;
    const uint8_t t = uint8_t(s[++k]);
    if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
  }
  return true;
}

bool ValidUtf8(const std::string& s) {
  for (size_t k = 0; k < s.size();) {
    const uint8_t b = uint8_t(s[k]);
    const size_t n = b < 0x80 ? 0 : b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2
                     : b >= 0xF0 && b <= 0xF4 ? 3 : 9;
    if (n == 9 || k + n >= s.size() + (n == 0 ? 1 : 0)) return false;
    for (size_t j = 1; j <= n; ++j)
      if ((uint8_t(s[k + j]) & 0xC0) != 0x80) return false;
    k += n + 1;
  }
  return true;
}

struct Field : FlashCoreTextField {
  std::string text;
  int32_t from = 0, to = 0;
};
Field* F(FlashCoreTextField* f) { return static_cast<Field*>(f); }

void Move(FlashCoreTextField*, int32_t, int32_t, int32_t) {}
void Toggle(FlashCoreTextField*) {}
void Delete(FlashCoreTextField*, int32_t) {}
void SelectAll(FlashCoreTextField* f) {
  F(f)->from = 0;
  F(f)->to = int32_t(F(f)->text.size());
}
const char* Selection(FlashCoreTextField* f, int32_t* length) {
  *length = F(f)->to - F(f)->from;
  return F(f)->text.data() + F(f)->from;
}
void DeleteSelection(FlashCoreTextField* f) {
  F(f)->text.erase(size_t(F(f)->from), size_t(F(f)->to - F(f)->from));
  F(f)->to = F(f)->from;
}
void InsertChar(FlashCoreTextField* f, uint16_t code) {
  if (code == 10) {
    Check((f->flags & FLASH_FIELD_MULTILINE) != 0);
    return;
  }
  std::string bytes;
  if (code > 0xFF) bytes += char(code >> 8);
  bytes += char(code & 0xFF);
  Check(ValidShiftJis(bytes));
}
void InsertText(FlashCoreTextField* f, const char* text, int32_t length) {
  Check(length > 0);
  const std::string s(text, size_t(length));
  if ((f->flags & FLASH_FIELD_MULTILINE) == 0) Check(s.find_first_of("\r\n") == std::string::npos);
  Check(!(f->flags & FLASH_FIELD_READ_ONLY));
  if (F(f)->text.size() < 4096) F(f)->text.insert(size_t(F(f)->from), s);
}
void Begin(FlashCoreTextField*) {}
void End(FlashCoreTextField*, int32_t) {}
void Refresh(FlashCoreTextField*) {}

const FlashCoreTextFuncs kFuncs = {Move,      Toggle,          Delete,     SelectAll,
                                   Selection, DeleteSelection, InsertChar, InsertText,
                                   Begin,     End,             Refresh};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static void* base = [] {
    MemRegion region = {nullptr, 512 * 4096};
    return Mem_InitHeapOverRegions(&region, -1);
  }();
  Check(base != nullptr);
  if (size < 2 || size > 4096) return 0;
  Flash_AttachCoreText(&kFuncs);
  Field fields[2];
  fields[0].flags = data[0] & 0x38;
  fields[0].version = (data[0] & 1) ? 6 : 5;
  fields[1].flags = data[1] & 0x38;
  fields[1].version = (data[1] & 1) ? 6 : 5;
  int32_t copier = -1;  // version of the movie the clipboard text came from
  FlashPoolSet set;
  Flash_PoolSetInit(&set);
  FlashCallContext* context = Flash_GetCallContext();
  context->pool_set = &set;
  ++context->depth;
  volatile bool jumped = false;
  if (setjmp(context->jump) == 0) {
    // Records: [kind][field][a][b] then, for texts, a length byte and the
    // bytes.
    size_t at = 2;
    while (at + 4 <= size) {
      const uint8_t kind = data[at], which = data[at + 1] & 1;
      Field& field = fields[which];
      const uint16_t code = uint16_t(data[at + 2] | data[at + 3] << 8);
      at += 4;
      switch (kind % 4) {
        case 0: {  // a key
          FlashCoreKey key = {};
          key.code = key.code_again = (kind & 0x10) ? code % 48 : code;
          key.special = (kind & 0x10) ? 1 : 0;
          key.shift[0] = (kind >> 5) & 1;
          key.shift[1] = (kind >> 6) & 1;
          // A cut takes the selection away; a copy stops at a NUL, so one
          // that starts with it copies nothing.
          const bool selected = field.to > field.from && field.text[size_t(field.from)] != '\0';
          Flash_EditTextHandleKey(&field, &key);
          if (key.special && (key.code == 9 || key.code == 10) && !(field.flags & FLASH_FIELD_NO_COPY) &&
              selected)
            copier = field.version;
          break;
        }
        case 1: {  // a text set as the field's content, then selected
          const size_t n = std::min<size_t>(data[at - 2], size - at);
          field.text.assign(reinterpret_cast<const char*>(data + at), n);
          at += n;
          field.from = 0;
          field.to = int32_t(field.text.size());
          break;
        }
        case 2: {  // a clipboard text straight in
          const size_t n = std::min<size_t>(data[at - 2], size - at);
          const std::string text(reinterpret_cast<const char*>(data + at), n);
          at += n;
          Flash_ClipboardSet(text.c_str(), field.version);
          if (!text.empty() && text[0] != '\0') copier = field.version;
          break;
        }
        default:
          Flash_EditTextPaste(&field);
          break;
      }
      if (const char* clip = Flash_ClipboardGet()) {
        Check(copier >= 0);
        Check(copier < 6 ? ValidShiftJis(clip) : ValidUtf8(clip));
      }
    }
  } else {
    jumped = true;
  }
  Flash_ClipboardClear();
  --context->depth;
  context->pool_set = nullptr;
  Flash_PoolSetRelease(&set);
  Flash_AttachCoreText(nullptr);
  Check(!jumped);
  return 0;
}
