// Script strings and the in-place builder.
#include "script/jsstring.h"

#include <cstring>

#include "base/bytes.h"
#include "base/charset.h"
#include "script/regexp.h"
#include "script/runtime.h"

namespace {

// Block layout: {i32 reference count, i32 length, i32 form, i32 characters,
// i32 mark index, i32 mark offset, text, NUL}. The length is the text's own
// word: a text may hold NUL characters.
constexpr int32_t kHeader = JS_STRING_HEADER;
constexpr int32_t kGrowthStep = 2040;

// What the form word knows of the text: its low byte is the form, the byte
// above it the charset (plus one) that the character count and the mark were
// measured in, 0 while they are not measured.
enum Form : int32_t {
  kFormUnknown = 0,   // not measured since the text last changed
  kFormAscii = 1,     // every byte below 0x80
  kFormNotAscii = 2,  // some byte at 0x80 or above
  // Some byte at 0x80 or above, and the whole text well-formed UTF-8 (found
  // when it was counted in UTF-8): every lead byte tells its character's
  // length, so a character's neighbours are found without a walk.
  kFormUtf8 = 3,
};
constexpr int32_t kFormMask = 0xFF;
constexpr int32_t kMeasuredShift = 8;
// The bits above the measured charset name the character index kept for
// the text (see CharIndex), 0 while it has none; any change of the text
// rewrites the form word and so drops them.
constexpr int32_t kIndexShift = 16;

// The words after the form: the characters of the text in the measured
// charset, and the last character index asked for with its byte offset, so
// that a walk over a text by index moves forward from where it stood.
struct Measure {
  int32_t chars;        // characters of the whole text
  int32_t mark_index;   // a character index, at most chars
  int32_t mark_offset;  // the byte offset where that character starts
};

int32_t* CountOf(ScriptString string) {
  return static_cast<int32_t*>(*string);
}

int32_t* LengthOf(ScriptString string) {
  return static_cast<int32_t*>(*string) + 1;
}

int32_t* FormOf(ScriptString string) {
  return static_cast<int32_t*>(*string) + 2;
}

Measure* MeasureOf(ScriptString string) {
  return reinterpret_cast<Measure*>(static_cast<int32_t*>(*string) + 3);
}

// Sets the form; the text changed, so the measure is gone.
void SetForm(ScriptString string, int32_t form) {
  *FormOf(string) = form;
}

// The measure when it was taken in this charset, else null.
Measure* MeasuredIn(ScriptString string, int32_t charset) {
  return (*FormOf(string) >> kMeasuredShift & 0xFF) == charset + 1 ? MeasureOf(string) : nullptr;
}

// A charset whose characters can be found from any character boundary on:
// no shift state carried from earlier bytes.
int Resumable(int32_t charset) {
  return !(Cs_Info(charset)->flags & CS_FLAG_STATEFUL);
}

// Character indexes of a few long texts that are not ASCII: the byte offset
// of every stride-th character, so that a character found by its index
// starts from the checkpoint at or below it instead of walking from the
// start or the mark. Each string gets a stamp in its form word when its
// index is made; an index answers only the string whose form word still
// holds its stamp, so a text that changed or a block freed and made again
// is never read through a stale one. The tables live outside the heap: an
// index is made without an allocation, which may move the text a caller
// reads.
constexpr int32_t kIndexSlots = 4;
constexpr int32_t kIndexEntries = 8192;  // checkpoints a slot holds
constexpr int32_t kIndexMinChars = 128;  // shorter texts walk from the mark
constexpr int32_t kIndexMinShift = 4;    // at least 16 characters a stride
constexpr int32_t kIndexStampMask = 0x7FFF;
// Characters a walk in well-formed UTF-8 steps from the mark before the
// index is asked instead.
constexpr int32_t kNearMark = 1 << kIndexMinShift;

struct CharIndex {
  ScriptString string;             // the text indexed; null while the slot is free
  int32_t stamp;                   // its form word's bits above kIndexShift
  int32_t shift;                   // log2 of the stride in characters
  int32_t count;                   // checkpoints held: characters >> shift, plus one
  int32_t plain;                   // 1: well-formed UTF-8, walked by its lead bytes
  int32_t offsets[kIndexEntries];  // byte offset of character k << shift
};

// The characters of UTF-8 bytes that are well formed (no overlong form,
// surrogate, byte out of place or cut character), or -1: in well-formed
// UTF-8 every lead byte tells its length.
int32_t WellFormedUtf8Chars(const uint8_t* t, int32_t n) {
  int32_t chars = 0;
  for (int32_t i = 0; i < n; ++chars) {
    const uint8_t b = t[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    const int32_t length = b >= 0xC2 && b < 0xE0   ? 2
                           : b >= 0xE0 && b < 0xF0 ? 3
                           : b >= 0xF0 && b < 0xF5 ? 4
                                                   : 0;
    if (length == 0 || length > n - i) return -1;
    const uint8_t second = t[i + 1];
    if ((b == 0xE0 && second < 0xA0) || (b == 0xED && second >= 0xA0) ||
        (b == 0xF0 && second < 0x90) || (b == 0xF4 && second >= 0x90)) {
      return -1;
    }
    for (int32_t k = 1; k < length; ++k) {
      if ((t[i + k] & 0xC0) != 0x80) return -1;
    }
    i += length;
  }
  return chars;
}

bool WellFormedUtf8(const uint8_t* t, int32_t n) {
  return WellFormedUtf8Chars(t, n) >= 0;
}

// The offset `count` characters on from `at` in well-formed UTF-8 (at most n).
int32_t Utf8Forward(const uint8_t* t, int32_t n, int32_t at, int32_t count) {
  for (; count > 0 && at < n; --count) {
    const uint8_t b = t[at];
    at += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  }
  return at < n ? at : n;
}

// The offset `count` characters back from the character start `at`.
int32_t Utf8Back(const uint8_t* t, int32_t at, int32_t count) {
  for (; count > 0 && at > 0; --count) {
    do {
      --at;
    } while (at > 0 && (t[at] & 0xC0) == 0x80);
  }
  return at;
}

CharIndex g_indexes[kIndexSlots];
int32_t g_index_stamps = 0;  // stamps given so far (slot in the low bits)
int32_t g_index_next = 0;    // the slot the next index takes

// The index of the string's text, made now when the text is long enough
// and has none; null when it is short or the charset has shift states.
const CharIndex* IndexOf(ScriptString string, int32_t chars, int32_t charset) {
  const int32_t stamp = *FormOf(string) >> kIndexShift & kIndexStampMask;
  if (stamp != 0) {
    const CharIndex& x = g_indexes[(stamp - 1) % kIndexSlots];
    if (x.string == string && x.stamp == stamp) return &x;
  }
  if (chars < kIndexMinChars) return nullptr;
  int32_t shift = kIndexMinShift;
  while ((chars >> shift) >= kIndexEntries) ++shift;
  const int32_t slot = g_index_next;
  g_index_next = (slot + 1) % kIndexSlots;
  // Stamps count up in steps of the slot count from the slot's number, so
  // that each names its slot and none is 0.
  g_index_stamps = g_index_stamps + 1 > kIndexStampMask / kIndexSlots ? 1 : g_index_stamps + 1;
  CharIndex& x = g_indexes[slot];
  x.string = string;
  x.stamp = (g_index_stamps - 1) * kIndexSlots + slot + 1;
  x.shift = shift;
  const auto* text = reinterpret_cast<const uint8_t*>(Js_StringText(string));
  const int32_t n = Js_StringLength(string);
  x.count = (chars >> shift) + 1;
  x.plain =
      charset == CS_UTF8 && ((*FormOf(string) & kFormMask) == kFormUtf8 || WellFormedUtf8(text, n));
  x.offsets[0] = 0;
  for (int32_t k = 1; k < x.count; ++k) {
    const int32_t at = x.offsets[k - 1];
    x.offsets[k] = x.plain ? Utf8Forward(text, n, at, 1 << shift)
                           : at + Js_RegexCharOffset(text + at, n - at, 1 << shift, charset);
  }
  *FormOf(string) = (*FormOf(string) & ((1 << kIndexShift) - 1)) | x.stamp << kIndexShift;
  return &x;
}

// Counts the characters in the charset and keeps the count, the mark at the
// start. A text counted in UTF-8 that is well formed is known so from then on.
Measure* TakeMeasure(ScriptString string, int32_t charset) {
  if (Measure* m = MeasuredIn(string, charset)) return m;
  const int32_t n = Js_StringLength(string);
  const char* text = Js_StringText(string);
  const int32_t ascii = Js_CharsetKeepsAscii(charset) ? Js_AsciiPrefix(text, n) : 0;
  const auto* rest = reinterpret_cast<const uint8_t*>(text + ascii);
  const int32_t plain = ascii < n && charset == CS_UTF8 ? WellFormedUtf8Chars(rest, n - ascii) : -1;
  int32_t form = *FormOf(string) & kFormMask;
  if (plain >= 0) form = kFormUtf8;
  Measure* m = MeasureOf(string);
  m->chars = ascii == n   ? n
             : plain >= 0 ? ascii + plain
                          : ascii + Cs_CountChars(rest, n - ascii, charset);
  m->mark_index = 0;
  m->mark_offset = 0;
  *FormOf(string) = form | (charset + 1) << kMeasuredShift;
  return m;
}

// Whether the string's text is known to be well-formed UTF-8 with some byte
// at 0x80 or above, and its characters are counted in UTF-8.
bool MeasuredUtf8(ScriptString string) {
  return (*FormOf(string) & ((0xFF << kMeasuredShift) | kFormMask)) ==
         ((CS_UTF8 + 1) << kMeasuredShift | kFormUtf8);
}

}  // namespace

int32_t Js_AsciiPrefix(const char* bytes, int32_t n) {
  int32_t i = 0;
  // Eight bytes at a time while none has its top bit set.
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    Mem_Copy(&word, bytes + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < n && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

int Js_CharsetKeepsAscii(int32_t charset) {
  return Cs_KeepsAscii(charset);
}

int Js_StringIsUtf8(ScriptString string) {
  return (*FormOf(string) & kFormMask) == kFormUtf8;
}

int Js_StringIsAscii(ScriptString string) {
  int32_t* form = FormOf(string);
  if ((*form & kFormMask) == kFormUnknown) {
    const int32_t n = Js_StringLength(string);
    *form |= Js_AsciiPrefix(Js_StringText(string), n) == n ? kFormAscii : kFormNotAscii;
  }
  return (*form & kFormMask) == kFormAscii;
}

char* Js_StringText(ScriptString string) {
  return static_cast<char*>(*string) + kHeader;
}

char* Js_LockStringText(ScriptString string) {
  return static_cast<char*>(Mem_LockBuffer(string)) + kHeader;
}

int32_t Js_StringLength(ScriptString string) {
  return *LengthOf(string);
}

namespace {

// Whether UTF-8 bytes [0, end) close their last character: a byte below 0x80
// last, or a lead byte followed by exactly the continuation bytes it asks for.
bool EndsWholeUtf8(const uint8_t* text, int32_t end) {
  if (end == 0 || text[end - 1] < 0x80) return true;
  int32_t lead = end - 1;
  while (lead > 0 && end - lead < 4 && (text[lead] & 0xC0) == 0x80) --lead;
  const uint8_t b = text[lead];
  const int32_t want = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  return want != 0 && end - lead == want;
}

}  // namespace

void Js_SetStringLengthKeepingRoom(ScriptString string, int32_t n) {
  const int32_t old = *LengthOf(string);
  const int32_t form = *FormOf(string) & kFormMask;
  // An append to a UTF-8 text whose characters were counted, where neither
  // side of the seam holds part of a character, adds the appended bytes'
  // characters to the count: a text built by appends is not counted again
  // whole after each one. The mark stays (the text before it is unchanged).
  const auto* text = reinterpret_cast<const uint8_t*>(Js_StringText(string));
  const bool counted = (*FormOf(string) >> kMeasuredShift & 0xFF) == CS_UTF8 + 1;
  const Measure kept = *MeasureOf(string);
  const bool keep_count =
      counted && n > old && (text[old] < 0x80 || text[old] >= 0xC0) && EndsWholeUtf8(text, old);
  // The appended bytes' characters where they are well-formed UTF-8, else -1
  // (measured only where they decide the form or the count).
  int32_t appended = -1;
  if (n < old) {
    // A cut ASCII text stays one; a cut other text may have become one.
    SetForm(string, form == kFormAscii ? kFormAscii : kFormUnknown);
  } else if (form == kFormAscii &&
             Js_AsciiPrefix(Js_StringText(string) + old, n - old) != n - old) {
    appended = WellFormedUtf8Chars(text + old, n - old);
    SetForm(string, appended >= 0 ? kFormUtf8 : kFormNotAscii);
  } else if (form == kFormUtf8) {
    // A well-formed text stays one where the appended bytes are whole
    // characters themselves.
    appended = WellFormedUtf8Chars(text + old, n - old);
    SetForm(string, appended >= 0 ? kFormUtf8 : kFormNotAscii);
  } else {
    SetForm(string, form);
  }
  if (keep_count) {
    Measure* m = MeasureOf(string);
    *m = kept;
    if (appended < 0) appended = WellFormedUtf8Chars(text + old, n - old);
    m->chars += appended >= 0 ? appended : Cs_CountChars(text + old, n - old, CS_UTF8);
    *FormOf(string) |= (CS_UTF8 + 1) << kMeasuredShift;
  }
  *LengthOf(string) = n;
  Js_StringText(string)[n] = 0;
}

void Js_SetStringLength(ScriptString string, int32_t n) {
  *LengthOf(string) = n;
  SetForm(string, kFormUnknown);
  Js_StringText(string)[n] = 0;
  Mem_ResizeBuffer(string, kHeader + n + 1);  // shrinking keeps the text either way
}

int32_t Js_StringCharCount(ScriptString string, int32_t charset) {
  if (Js_CharsetKeepsAscii(charset) && Js_StringIsAscii(string)) return Js_StringLength(string);
  return TakeMeasure(string, charset)->chars;
}

int32_t Js_StringCharOffset(ScriptString string, int32_t index, int32_t charset) {
  const int32_t n = Js_StringLength(string);
  if (index <= 0) return 0;
  if (charset == CS_UTF8 && MeasuredUtf8(string)) {
    // Well-formed UTF-8 near the mark (a loop over the characters either
    // way): stepped from it by the lead bytes.
    Measure* m = MeasureOf(string);
    if (index >= m->chars) return n;
    const int32_t step = index - m->mark_index;
    if (step >= -kNearMark && step <= kNearMark) {
      const auto* text = reinterpret_cast<const uint8_t*>(Js_StringText(string));
      const int32_t offset = step >= 0 ? Utf8Forward(text, n, m->mark_offset, step)
                                       : Utf8Back(text, m->mark_offset, -step);
      m->mark_index = index;
      m->mark_offset = offset;
      return offset;
    }
  }
  if (Js_CharsetKeepsAscii(charset) && Js_StringIsAscii(string)) return index < n ? index : n;
  const auto* text = reinterpret_cast<const uint8_t*>(Js_StringText(string));
  if (!Resumable(charset)) return Js_RegexCharOffset(text, n, index, charset);
  Measure* m = TakeMeasure(string, charset);
  if (index >= m->chars) return n;
  int32_t from_index = 0, from_offset = 0;
  if (m->mark_index <= index) {
    from_index = m->mark_index;
    from_offset = m->mark_offset;
  }
  // Far past the mark, or behind it: from the index's checkpoint, or in
  // well-formed UTF-8 back from the mark where that is nearer.
  int32_t offset = -1;
  if (index - from_index > 1 << kIndexMinShift) {
    if (const CharIndex* x = IndexOf(string, m->chars, charset)) {
      const int32_t k = index >> x->shift;
      const int32_t behind = m->mark_index - index;
      if (k << x->shift > from_index) {
        from_index = k << x->shift;
        from_offset = x->offsets[k];
      }
      if (x->plain && behind > 0 && behind <= index - from_index) {
        offset = Utf8Back(text, m->mark_offset, behind);
      } else if (x->plain) {
        offset = Utf8Forward(text, n, from_offset, index - from_index);
      }
    }
  }
  if (offset < 0) {
    offset = from_offset +
             Js_RegexCharOffset(text + from_offset, n - from_offset, index - from_index, charset);
  }
  m->mark_index = index;
  m->mark_offset = offset;
  return offset;
}

int32_t Js_StringCharsOn(ScriptString string, int32_t offset, int32_t count, int32_t charset) {
  const int32_t n = Js_StringLength(string);
  if (offset >= n) return n;
  if (count <= 0) return offset;
  const auto* text = reinterpret_cast<const uint8_t*>(Js_StringText(string));
  if (charset == CS_UTF8 && MeasuredUtf8(string)) return Utf8Forward(text, n, offset, count);
  if (Js_CharsetKeepsAscii(charset) && Js_StringIsAscii(string)) {
    return count < n - offset ? offset + count : n;
  }
  return offset + Js_RegexCharOffset(text + offset, n - offset, count, charset);
}

int32_t Js_StringCharIndex(ScriptString string, int32_t offset, int32_t charset) {
  const int32_t n = Js_StringLength(string);
  if (offset <= 0) return 0;
  if (offset > n) offset = n;
  if (Js_CharsetKeepsAscii(charset) && Js_StringIsAscii(string)) return offset;
  const auto* text = reinterpret_cast<const uint8_t*>(Js_StringText(string));
  if (!Resumable(charset)) return Cs_CountChars(text, offset, charset);
  const Measure* m = TakeMeasure(string, charset);
  if (offset == n) return m->chars;
  int32_t from_index = 0, from_offset = 0;
  if (m->mark_offset <= offset) {
    from_index = m->mark_index;
    from_offset = m->mark_offset;
  }
  if (offset - from_offset > 4 << kIndexMinShift) {
    if (const CharIndex* x = IndexOf(string, m->chars, charset)) {
      // The last checkpoint at or before the offset.
      int32_t low = 0, high = x->count - 1;
      while (low < high) {
        const int32_t mid = (low + high + 1) / 2;
        if (x->offsets[mid] <= offset) {
          low = mid;
        } else {
          high = mid - 1;
        }
      }
      if (x->offsets[low] > from_offset) {
        from_index = low << x->shift;
        from_offset = x->offsets[low];
      }
    }
  }
  return from_index + Cs_CountChars(text + from_offset, offset - from_offset, charset);
}

namespace {

// Bytes of string blocks made so far, by every runtime of the process (the
// engine runs on one thread): the collectors read it to count what dead
// objects may be holding.
int64_t g_string_bytes_made = 0;

}  // namespace

int64_t Js_StringBytesMade() {
  return g_string_bytes_made;
}

ScriptString Js_NewString(const void* bytes, int32_t n) {
  if (n < 0 || n > INT32_MAX - kHeader - 1) return nullptr;
  ScriptString string = Mem_NewBuffer(kHeader + n + 1);
  if (string == nullptr) return nullptr;
  g_string_bytes_made += kHeader + n + 1;
  char* block = static_cast<char*>(*string);
  reinterpret_cast<int32_t*>(block)[0] = 1;
  reinterpret_cast<int32_t*>(block)[1] = n;
  reinterpret_cast<int32_t*>(block)[2] = kFormUnknown;  // nothing measured
  if (bytes != nullptr) {
    Mem_Copy(block + kHeader, bytes, n);
  } else {
    Mem_Set(block + kHeader, 0, n);
  }
  block[kHeader + n] = 0;
  return string;
}

ScriptString Js_NewStringFromCString(const char* text) {
  return Js_NewString(text, Str_Length(text));
}

ScriptString Js_NewStringFromTextBlock(MemHandle block) {
  const char* text = static_cast<const char*>(Mem_LockHandle(block));
  ScriptString string = Js_NewStringFromCString(text);
  Mem_UnlockHandle(block);
  return string;
}

ScriptString Js_CopyString(ScriptString string) {
  // The new block may move the old one: copy through a locked view.
  const char* text = Js_LockStringText(string);
  ScriptString copy = Js_NewString(text, Js_StringLength(string));
  Mem_UnlockBuffer(string);
  return copy;
}

ScriptString Js_CopyAtomString(StrAtom atom) {
  Mem_LockHandle(atom);  // a long atom is a movable block like any other
  ScriptString string = Js_NewString(Str_AtomText(atom), Str_AtomLength(atom));
  Mem_UnlockHandle(atom);
  return string;
}

ScriptString Js_SingleByteString(ScriptRuntime* runtime, uint8_t byte) {
  if (runtime->single_bytes == nullptr) {
    runtime->single_bytes =
        static_cast<ScriptString*>(Mem_AllocZeroed(256 * int32_t(sizeof(ScriptString))));
    if (runtime->single_bytes == nullptr) return nullptr;
  }
  ScriptString& kept = runtime->single_bytes[byte];
  if (kept == nullptr) {
    if (byte == 0) return Js_NewString(&byte, 1);  // rare: not kept
    kept = Js_NewString(&byte, 1);
    if (kept == nullptr) return nullptr;
  }
  return Js_RetainString(kept);
}

ScriptString Js_TypeOfString(ScriptRuntime* runtime, const char* text) {
  static const char* const kNames[] = {"undefined", "object", "boolean",
                                       "number",    "string", "function"};
  static_assert(sizeof kNames / sizeof kNames[0] == sizeof runtime->type_names /
                                                        sizeof runtime->type_names[0],
                "one kept string per name");
  for (int32_t i = 0; i < int32_t(sizeof kNames / sizeof kNames[0]); ++i) {
    if (std::strcmp(text, kNames[i]) != 0) continue;
    ScriptString& kept = runtime->type_names[i];
    if (kept == nullptr) kept = Js_NewStringFromCString(kNames[i]);
    return kept != nullptr ? Js_RetainString(kept) : nullptr;
  }
  return Js_NewStringFromCString(text);
}

ScriptString Js_RetainString(ScriptString string) {
  ++*CountOf(string);
  return string;
}

int32_t Js_AddStringRef(ScriptString string, int32_t delta) {
  int32_t count = *CountOf(string) += delta;
  if (count <= 0) Mem_FreeBuffer(string);
  return count;
}

int32_t Js_GetStringRefCount(ScriptString string) {
  return *CountOf(string);
}
void Js_SetStringRefCount(ScriptString string, int32_t count) {
  *CountOf(string) = count;
}

int32_t Js_StringTextInto(char* out, ScriptString string) {
  const char* text = Js_StringText(string);
  int32_t n = Js_StringLength(string);
  if (out != nullptr) Mem_Copy(out, text, n);
  return n;
}

int Js_StringEquals(ScriptString a, ScriptString b) {
  if (a == b) return 1;
  return Str_SpanEquals(Js_StringText(a), Js_StringLength(a), Js_StringText(b), Js_StringLength(b));
}

int Js_StringEqualsCString(ScriptString s, const char* text) {
  return Str_SpanEquals(Js_StringText(s), Js_StringLength(s), text, Str_Length(text));
}

int Js_StringEqualsCStringNoCase(ScriptString s, const char* text) {
  return Str_SpanEqualsNoCase(Js_StringText(s), Js_StringLength(s), text, Str_Length(text));
}

int Js_CompareStrings(ScriptString a, ScriptString b, int charset) {
  if (Js_StringIsAscii(a) && Js_StringIsAscii(b) && Js_CharsetKeepsAscii(charset)) {
    // Each byte is a character, and characters below 0x80 order as their
    // bytes: the first that differs decides, else the shorter text is less.
    const auto* ta = reinterpret_cast<const uint8_t*>(Js_StringText(a));
    const auto* tb = reinterpret_cast<const uint8_t*>(Js_StringText(b));
    const int32_t na = Js_StringLength(a), nb = Js_StringLength(b);
    const int32_t common = na < nb ? na : nb;
    for (int32_t i = 0; i < common; ++i) {
      if (ta[i] != tb[i]) return ta[i] - tb[i];
    }
    return na - nb;
  }
  const char* ta = Js_LockStringText(a);
  const char* tb = Js_LockStringText(b);
  int result =
      Cs_CompareText(reinterpret_cast<const uint8_t*>(ta), Js_StringLength(a), charset,
                     reinterpret_cast<const uint8_t*>(tb), Js_StringLength(b), charset, nullptr, 0);
  Mem_UnlockBuffer(b);
  Mem_UnlockBuffer(a);
  return result;
}

// The builder. Its capacity counts the whole block, so position + tail + n +
// the header and the NUL must fit. The length word is set when it closes.

void Js_BuilderOpen(ScriptString string, ScriptStringBuilder* builder) {
  builder->text = Js_LockStringText(string);
  builder->capacity = Mem_BufferSize(string);
  builder->step = kGrowthStep;
  builder->position = Js_StringLength(string);
  builder->tail = 0;
}

int32_t Js_BuilderClose(ScriptString string, ScriptStringBuilder* builder) {
  int32_t length = builder->position + builder->tail;
  Mem_UnlockBuffer(string);
  Js_SetStringLength(string, length);
  builder->text = nullptr;
  return length;
}

int Js_BuilderReserve(ScriptString string, ScriptStringBuilder* builder, int32_t n) {
  int64_t need = int64_t{builder->position} + builder->tail + n + kHeader + 1;
  if (n < 0 || need > INT32_MAX) return 0;
  if (need <= builder->capacity) return 1;
  // Grows by its step, or by its own size once it is larger: a text built by
  // many appends is copied a bounded number of times per byte.
  int64_t grown = int64_t{builder->capacity} +
                  (builder->capacity > builder->step ? builder->capacity : builder->step);
  int32_t size = static_cast<int32_t>(grown > need ? (grown > INT32_MAX ? need : grown) : need);
  Mem_UnlockBuffer(string);
  int ok = Mem_ResizeBuffer(string, size);
  builder->text = Js_LockStringText(string);
  if (!ok) return 0;
  builder->capacity = Mem_BufferSize(string);
  return 1;
}

namespace {

// Opens a gap of n bytes at the position and answers its address.
char* OpenGap(ScriptString string, ScriptStringBuilder* builder, int32_t n) {
  if (!Js_BuilderReserve(string, builder, n)) return nullptr;
  char* at = builder->text + builder->position;
  if (builder->tail > 0) Mem_Move(at + n, at, builder->tail);
  builder->position += n;
  return at;
}

// Gives back the unused end of a gap of `opened` bytes of which `used` were
// written.
void CloseGap(ScriptStringBuilder* builder, int32_t opened, int32_t used) {
  if (used == opened) return;
  char* end = builder->text + builder->position;
  if (builder->tail > 0) {
    Mem_Move(end - (opened - used), end, builder->tail);
  }
  builder->position -= opened - used;
}

}  // namespace

int Js_BuilderAppendBytes(ScriptString string, ScriptStringBuilder* builder, const void* bytes,
                          int32_t n) {
  char* at = OpenGap(string, builder, n);
  if (at == nullptr) return 0;
  Mem_Copy(at, bytes, n);
  return 1;
}

int Js_BuilderAppendInt(ScriptString string, ScriptStringBuilder* builder, int32_t n) {
  char digits[12];
  return Js_BuilderAppendBytes(string, builder, digits, Num_FormatInt(digits, n));
}

int Js_BuilderAppendChar(ScriptString string, ScriptStringBuilder* builder, int c) {
  char byte = static_cast<char>(c);
  return Js_BuilderAppendBytes(string, builder, &byte, 1);
}

int Js_BuilderAppendDbcsChar(ScriptString string, ScriptStringBuilder* builder, int c) {
  char bytes[2];
  return Js_BuilderAppendBytes(string, builder, bytes,
                               Str_PutDbcsChar(bytes, static_cast<uint32_t>(c)));
}

int Js_BuilderAppendCString(ScriptString string, ScriptStringBuilder* builder, const char* text) {
  return Js_BuilderAppendBytes(string, builder, text, Str_Length(text));
}

int Js_BuilderAppendAtom(ScriptString string, ScriptStringBuilder* builder, StrAtom atom) {
  Mem_LockHandle(atom);  // growing the string may move a long atom
  int ok = Js_BuilderAppendBytes(string, builder, Str_AtomText(atom), Str_AtomLength(atom));
  Mem_UnlockHandle(atom);
  return ok;
}

int Js_BuilderAppendStrBuf(ScriptString string, ScriptStringBuilder* builder, StrBuf buf) {
  int32_t n = Str_BufLength(buf);
  char* at = OpenGap(string, builder, n);
  if (at == nullptr) return 0;
  Mem_Copy(at, *buf, n);  // read after the resize, which may have moved it
  return 1;
}

int Js_BuilderAppendString(ScriptString string, ScriptStringBuilder* builder, ScriptString other) {
  if (other == string) {
    // Appending a string to itself: the text is the builder's own.
    int32_t length = builder->position + builder->tail;
    char* at = OpenGap(string, builder, length);
    if (at == nullptr) return 0;
    // The gap sits at the old position: copy the part before it, then the
    // tail that moved up past it.
    int32_t before = static_cast<int32_t>(at - builder->text);
    Mem_Move(at, builder->text, before);
    Mem_Move(at + before, builder->text + builder->position, length - before);
    return 1;
  }
  int32_t n = Js_StringLength(other);
  char* at = OpenGap(string, builder, n);
  if (at == nullptr) return 0;
  Mem_Copy(at, Js_StringText(other), n);  // read after the resize
  return 1;
}

int Js_BuilderAppendHexByte(ScriptString string, ScriptStringBuilder* builder, int byte) {
  static const char kHex[] = "0123456789ABCDEF";
  char digits[2] = {kHex[(byte >> 4) & 15], kHex[byte & 15]};
  return Js_BuilderAppendBytes(string, builder, digits, 2);
}

int Js_BuilderAppendValueText(ScriptString string, ScriptStringBuilder* builder,
                              const JsValue* source) {
  const JsValue copy = *source;  // the source may sit in a block that growing moves
  const JsValue* value = &copy;
  if (value->tag == JS_TAG_STRING && value->string == string) {
    return Js_BuilderAppendString(string, builder, string);
  }
  int32_t measured = Js_ValueTextInto(nullptr, value);
  char* at = OpenGap(string, builder, measured);
  if (at == nullptr) return 0;
  CloseGap(builder, measured, Js_ValueTextInto(at, value));
  return 1;
}

int Js_BuilderAppendTokenText(ScriptString string, ScriptStringBuilder* builder,
                              const JsValue* source) {
  const JsValue copy = *source;  // instructions live in movable code blocks
  const JsValue* instruction = &copy;
  if (instruction->tag == JS_TAG_STRING && instruction->string == string) {
    return Js_BuilderAppendString(string, builder, string);
  }
  int32_t measured = Js_TokenText(nullptr, instruction);
  char* at = OpenGap(string, builder, measured);
  if (at == nullptr) return 0;
  CloseGap(builder, measured, Js_TokenText(at, instruction));
  return 1;
}
