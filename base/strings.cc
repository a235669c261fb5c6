#include "base/strings.h"

#include "base/bytes.h"
#include "base/num_format.h"

#include <memory>
#include <new>

namespace {

constexpr int32_t kGrowth = 2040;  // least growth of a builder's buffer
constexpr int32_t kAtomHeader = static_cast<int32_t>(sizeof(StrAtomBlock));

// The process-wide atom table: it starts with 256 bucket heads and doubles
// whenever it holds more than kAtomLoad atoms per bucket, so a lookup stays
// short however many atoms live (every array index of a script is one).
constexpr int32_t kFirstAtomBits = 8;
constexpr int32_t kAtomLoad = 2;
StrAtom g_first_atoms[1 << kFirstAtomBits];
std::unique_ptr<StrAtom[]> g_grown_atoms;  // the heads once the table has grown
StrAtom* g_atoms = g_first_atoms;
int32_t g_atom_bits = kFirstAtomBits;
int32_t g_atom_count = 0;  // atoms linked into the table

inline StrAtomBlock* Block(StrAtom atom) {
  return static_cast<StrAtomBlock*>(*atom);
}

inline const char* Text(StrBuf buf) {
  return buf ? static_cast<const char*>(*buf) : "";
}

// Hash of `length` bytes, or of that many zero bytes when bytes is null.
uint32_t HashBytes(const char* bytes, int32_t length) {
  if (bytes) return Str_HashSpan(bytes, length);
  uint32_t h = 0;
  for (int32_t i = 0; i < length; ++i) {
    h = h + (h ^ (h >> 1));
    if (h >= 516595003) h %= 516595003;
  }
  return h;
}

bool SameBytes(const char* text, const char* bytes, int32_t length) {
  if (bytes) return Mem_Compare(text, bytes, length) == 0;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] != 0) return false;
  }
  return true;
}

// Whether p points into the block of buf (which may move on a resize).
bool InBlock(StrBuf buf, const char* p) {
  const char* base = static_cast<const char*>(*buf);
  return p >= base && p < base + Mem_BufferSize(buf);
}

int IsBlankSpan(const char* p, int32_t length) {
  Str_SpanTrimSpace(&p, &length);
  return length < 1;
}

// The bucket of a hash: its low bits, so doubling splits bucket i into i and
// i + the old size and the chains keep their order.
inline uint32_t AtomBucket(uint32_t hash) {
  return hash & ((uint32_t(1) << g_atom_bits) - 1);
}

// Links atom into its bucket in front of the first longer atom, after every
// atom of the same length (a lookup stops at the first longer atom).
void LinkAtom(StrAtom atom, uint32_t hash) {
  int32_t length = Block(atom)->length;
  StrAtom* link = &g_atoms[AtomBucket(hash)];
  while (*link && Block(*link)->length <= length) link = &Block(*link)->next;
  Block(atom)->next = *link;
  *link = atom;
}

// Doubles the bucket heads and relinks every atom. When the new heads cannot
// be had the table keeps its size: lookups only get longer.
void GrowAtomTable() {
  if (g_atom_bits >= 28) return;
  int32_t old_size = int32_t(1) << g_atom_bits;
  std::unique_ptr<StrAtom[]> heads(new (std::nothrow) StrAtom[size_t(old_size) * 2]());
  if (!heads) return;
  StrAtom* old = g_atoms;
  g_atoms = heads.get();
  ++g_atom_bits;
  for (int32_t i = 0; i < old_size; ++i) {
    for (StrAtom a = old[i]; a;) {
      StrAtom next = Block(a)->next;
      LinkAtom(a, Str_AtomHash(a));
      a = next;
    }
  }
  g_grown_atoms = std::move(heads);  // frees the previous grown heads, if any
}

}  // namespace

// ---- Atoms ------------------------------------------------------------------

void Str_AtomTableInit() {
  // Atoms still alive from an earlier table are left out of the new one.
  g_grown_atoms.reset();
  g_atoms = g_first_atoms;
  g_atom_bits = kFirstAtomBits;
  g_atom_count = 0;
  for (StrAtom& head : g_first_atoms) head = nullptr;
}

void Str_AtomTableTerm() {}

StrAtom Str_AtomFromBytes(const char* bytes, int32_t length) {
  if (length < 0) length = 0;
  if (length > INT32_MAX - kAtomHeader - 1) return nullptr;
  uint32_t hash = HashBytes(bytes, length);
  // The chain is ordered by length, so the walk stops at the first longer
  // atom.
  for (StrAtom a = g_atoms[AtomBucket(hash)]; a; a = Block(a)->next) {
    StrAtomBlock* block = Block(a);
    if (block->length > length) break;
    if (block->length == length &&
        SameBytes(reinterpret_cast<const char*>(block + 1), bytes, length)) {
      ++block->ref_count;
      return a;
    }
  }
  StrAtom atom = Mem_NewHandle(kAtomHeader + length + 1);
  if (!atom) return nullptr;
  StrAtomBlock* block = Block(atom);
  block->length = length;
  block->ref_count = 1;
  char* text = reinterpret_cast<char*>(block + 1);
  if (bytes)
    Mem_Copy(text, bytes, length);
  else
    Mem_Set(text, 0, length);
  text[length] = 0;
  // The place is found after the allocation, which may have moved large
  // atoms or let low-memory callbacks release some.
  if (g_atom_count >= (int32_t(kAtomLoad) << g_atom_bits)) GrowAtomTable();
  LinkAtom(atom, hash);
  ++g_atom_count;
  return atom;
}

StrAtom Str_AtomFromCStr(const char* text) {
  return Str_AtomFromBytes(text ? text : "", text ? Str_Length(text) : 0);
}

StrAtom Str_AtomFromBuf(StrBuf buf) {
  if (!buf) return Str_AtomFromCStr("");
  // Locked so that the interning allocation cannot move the text.
  const char* text = static_cast<const char*>(Mem_LockBuffer(buf));
  StrAtom atom = Str_AtomFromCStr(text);
  Mem_UnlockBuffer(buf);
  return atom;
}

StrAtom Str_AtomAddRef(StrAtom atom) {
  if (atom) ++Block(atom)->ref_count;
  return atom;
}

int32_t Str_AtomRelease(StrAtom atom) {
  return Str_AtomAdjustRef(atom, -1);
}

int32_t Str_AtomAdjustRef(StrAtom atom, int32_t delta) {
  if (!atom) return 0;
  int32_t count = Block(atom)->ref_count += delta;
  // An atom that is not in its bucket is not ours to free.
  if (count <= 0 && Str_AtomUnlink(atom)) Mem_FreeHandle(atom);
  return count;
}

int Str_AtomUnlink(StrAtom atom) {
  if (!atom) return 0;
  StrAtom* link = &g_atoms[AtomBucket(Str_AtomHash(atom))];
  for (; *link; link = &Block(*link)->next) {
    if (*link == atom) {
      *link = Block(atom)->next;
      Block(atom)->next = nullptr;
      --g_atom_count;
      return 1;
    }
  }
  return 0;
}

uint32_t Str_AtomHash(StrAtom atom) {
  return Str_HashSpan(Str_AtomText(atom), Str_AtomLength(atom));
}

int32_t Str_AtomLength(StrAtom atom) {
  return atom ? Block(atom)->length : 0;
}

int Str_AtomEqualsSpan(StrAtom atom, const char* bytes, int32_t length) {
  return Str_SpanEquals(Str_AtomText(atom), Str_AtomLength(atom), bytes, length);
}

int Str_AtomEqualsSpanNoCase(StrAtom atom, const char* bytes, int32_t length) {
  return Str_SpanEqualsNoCase(Str_AtomText(atom), Str_AtomLength(atom), bytes, length);
}

int Str_AtomEqualsBuf(StrAtom atom, StrBuf buf) {
  return Str_AtomEqualsSpan(atom, Text(buf), Str_BufLength(buf));
}

int Str_AtomIsBlank(StrAtom atom) {
  return IsBlankSpan(Str_AtomText(atom), Str_AtomLength(atom));
}

// ---- String buffers -----------------------------------------------------------

StrBuf Str_BufFromBytes(const char* bytes, int32_t length) {
  if (length < 0) length = 0;
  if (length == INT32_MAX) return nullptr;
  StrBuf buf = Mem_NewBuffer(length + 1);
  if (!buf) return nullptr;
  char* text = static_cast<char*>(*buf);
  if (bytes)
    Mem_Copy(text, bytes, length);
  else
    Mem_Set(text, 0, length);
  text[length] = 0;
  return buf;
}

StrBuf Str_BufFromCStr(const char* text) {
  return Str_BufFromBytes(text ? text : "", text ? Str_Length(text) : 0);
}

StrBuf Str_BufDuplicate(StrBuf buf) {
  if (!buf) return Str_BufFromCStr("");
  // Locked: the new buffer's allocation must not move the source text.
  const char* text = static_cast<const char*>(Mem_LockBuffer(buf));
  StrBuf copy = Str_BufFromCStr(text);
  Mem_UnlockBuffer(buf);
  return copy;
}

StrBuf Str_BufAssignBytes(StrBuf buf, const char* bytes, int32_t length) {
  if (!buf) return nullptr;
  if (length < 0) length = 0;
  if (length == INT32_MAX) return nullptr;
  if (bytes && bytes != *buf && InBlock(buf, bytes)) {
    // Text from further inside the buffer itself: bring it to the front
    // first, since the resize may move or cut the block. It only shrinks, and
    // a shrink always keeps a block of at least the new size.
    Mem_Move(*buf, bytes, length);
    Mem_ResizeBuffer(buf, length + 1);
    static_cast<char*>(*buf)[length] = 0;
    return buf;
  }
  bool in_place = bytes && bytes == *buf;  // the resize keeps the front
  if (!Mem_ResizeBuffer(buf, length + 1)) return nullptr;
  char* text = static_cast<char*>(*buf);
  if (!bytes)
    Mem_Set(text, 0, length);
  else if (!in_place)
    Mem_Copy(text, bytes, length);
  text[length] = 0;
  return buf;
}

StrBuf Str_BufAssignCStr(StrBuf buf, const char* text) {
  return Str_BufAssignBytes(buf, text ? text : "", text ? Str_Length(text) : 0);
}

StrBuf Str_BufAssignBuf(StrBuf buf, StrBuf other) {
  if (!other) return Str_BufAssignCStr(buf, "");
  if (other == buf) return buf;
  // Locked: the resize of buf must not move the source text.
  const char* text = static_cast<const char*>(Mem_LockBuffer(other));
  StrBuf result = Str_BufAssignCStr(buf, text);
  Mem_UnlockBuffer(other);
  return result;
}

int32_t Str_BufLength(StrBuf buf) {
  return Str_Length(Text(buf));
}

int Str_BufIsBlank(StrBuf buf) {
  return IsBlankSpan(Text(buf), Str_BufLength(buf));
}

uint32_t Str_BufHash(StrBuf buf) {
  return Str_HashCStr(Text(buf));
}

int Str_BufEqualsCStr(StrBuf buf, const char* text) {
  return Str_SpanEqualsCStr(Text(buf), Str_BufLength(buf), text ? text : "");
}

int Str_BufEqualsSpan(StrBuf buf, const char* bytes, int32_t length) {
  return Str_SpanEquals(Text(buf), Str_BufLength(buf), bytes, length);
}

int Str_BufEqualsBuf(StrBuf buf, StrBuf other) {
  return Str_BufEqualsSpan(buf, Text(other), Str_BufLength(other));
}

int Str_BufEqualsCStrNoCase(StrBuf buf, const char* text) {
  return Str_SpanEqualsCStrNoCase(Text(buf), Str_BufLength(buf), text ? text : "");
}

int Str_BufEqualsSpanNoCase(StrBuf buf, const char* bytes, int32_t length) {
  return Str_SpanEqualsNoCase(Text(buf), Str_BufLength(buf), bytes, length);
}

int Str_BufEqualsBufNoCase(StrBuf buf, StrBuf other) {
  return Str_BufEqualsSpanNoCase(buf, Text(other), Str_BufLength(other));
}

namespace {

// Begin, one append, End: the shape of every Str_BufAppend call.
template <typename Append>
int AppendOnce(StrBuf buf, Append append) {
  if (!buf) return 0;
  StrBuilder b;
  Str_BuilderBegin(buf, &b);
  int ok = append(&b);
  Str_BuilderEnd(buf, &b);
  return ok;
}

}  // namespace

int Str_BufAppendCStr(StrBuf buf, const char* text) {
  return AppendOnce(buf, [&](StrBuilder* b) { return Str_BuilderAppendCStr(buf, b, text); });
}

int Str_BufAppendBytes(StrBuf buf, const char* bytes, int32_t length) {
  return AppendOnce(buf,
                    [&](StrBuilder* b) { return Str_BuilderAppendBytes(buf, b, bytes, length); });
}

int Str_BufAppendBuf(StrBuf buf, StrBuf other) {
  return AppendOnce(buf, [&](StrBuilder* b) { return Str_BuilderAppendBuf(buf, b, other); });
}

int Str_BufAppendAtom(StrBuf buf, StrAtom atom) {
  return AppendOnce(buf, [&](StrBuilder* b) { return Str_BuilderAppendAtom(buf, b, atom); });
}

int Str_BufInsertBytes(StrBuf buf, int32_t position, const char* bytes, int32_t length) {
  if (!buf) return 0;
  int32_t old_length = Str_BufLength(buf);
  if (position < 0 || position > old_length) return 0;
  if (position == old_length) return Str_BufAppendBytes(buf, bytes, length);
  if (length < 1) return 1;
  if (!bytes || length > INT32_MAX - 1 - old_length) return 0;
  if (InBlock(buf, bytes)) {
    // Text from the buffer itself would move under the insert: copy it out.
    // The allocation may move the buffer: keep the offset, not the address.
    int64_t offset = bytes - static_cast<const char*>(*buf);
    char* copy = static_cast<char*>(Mem_Alloc(length));
    if (!copy) return 0;
    Mem_Copy(copy, static_cast<const char*>(*buf) + offset, length);
    int ok = Str_BufInsertBytes(buf, position, copy, length);
    Mem_Free(copy);
    return ok;
  }
  if (Mem_BufferSize(buf) < old_length + length + 1 &&
      !Mem_ResizeBuffer(buf, old_length + length + 1)) {
    return 0;
  }
  char* text = static_cast<char*>(*buf);
  Mem_Move(text + position + length, text + position, old_length - position + 1);
  Mem_Copy(text + position, bytes, length);
  return 1;
}

int32_t Str_BufDeleteRange(StrBuf buf, int32_t position, int32_t count) {
  if (!buf) return 0;
  int32_t length = Str_BufLength(buf);
  if (position < 0 || position >= length || count < 1) return 0;
  char* text = static_cast<char*>(*buf);
  int32_t removed;
  if (static_cast<int64_t>(position) + count < length) {
    Mem_Move(text + position, text + position + count, length - position - count + 1);
    removed = count;
  } else {
    text[position] = 0;
    removed = length - position;
  }
  Mem_ResizeBuffer(buf, length - removed + 1);  // shrinking keeps the text
  return removed;
}

int32_t Str_BufRemoveByte(StrBuf buf, uint8_t byte) {
  if (!buf || byte == 0) return 0;
  char* text = static_cast<char*>(*buf);
  int32_t length = Str_Length(text);
  int32_t kept = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (static_cast<uint8_t>(text[i]) != byte) text[kept++] = text[i];
  }
  text[kept] = 0;
  Mem_ResizeBuffer(buf, kept + 1);
  return length - kept;
}

// ---- Builder ------------------------------------------------------------------

int32_t Str_BuilderBegin(StrBuf buf, StrBuilder* b) {
  b->data = static_cast<char*>(Mem_LockBuffer(buf));
  b->length = Str_Length(b->data);
  return b->length;
}

int32_t Str_BuilderEnd(StrBuf buf, StrBuilder* b) {
  b->data[b->length] = 0;
  Mem_UnlockBuffer(buf);
  Mem_ResizeBuffer(buf, b->length + 1);
  b->data = nullptr;
  return b->length;
}

int Str_BuilderReserve(StrBuf buf, StrBuilder* b, int32_t n) {
  if (n < 0) n = 0;
  int64_t needed = static_cast<int64_t>(b->length) + n + 1;
  int32_t capacity = Mem_BufferSize(buf);
  if (capacity >= needed) return 1;
  int64_t size = capacity + static_cast<int64_t>(kGrowth);
  if (size < needed) size = needed;
  if (size > INT32_MAX) return 0;
  Mem_UnlockBuffer(buf);
  int ok = Mem_ResizeBuffer(buf, static_cast<int32_t>(size));
  b->data = static_cast<char*>(Mem_LockBuffer(buf));
  return ok;
}

namespace {

// Appends what `put` (destination or null -> bytes) writes, reading from
// `source`. A source inside the buffer itself is found again after the
// reserve, which may move the block.
template <typename Put>
int AppendFrom(StrBuf buf, StrBuilder* b, const char* source, Put put) {
  int32_t n = put(nullptr, source);
  if (n <= 0) return 1;
  bool inside = source && InBlock(buf, source);
  int64_t offset = inside ? source - b->data : 0;
  if (!Str_BuilderReserve(buf, b, n)) return 0;
  if (inside) source = b->data + offset;
  b->length += put(b->data + b->length, source);
  return 1;
}

}  // namespace

int Str_BuilderAppendChar(StrBuf buf, StrBuilder* b, uint8_t byte) {
  if (!Str_BuilderReserve(buf, b, 1)) return 0;
  b->data[b->length++] = static_cast<char>(byte);
  return 1;
}

int Str_BuilderAppendDbcsChar(StrBuf buf, StrBuilder* b, uint32_t code) {
  int32_t n = Str_PutDbcsChar(nullptr, code);
  if (!Str_BuilderReserve(buf, b, n)) return 0;
  b->length += Str_PutDbcsChar(b->data + b->length, code);
  return 1;
}

int Str_BuilderAppendBytes(StrBuf buf, StrBuilder* b, const char* bytes, int32_t length) {
  return AppendFrom(buf, b, bytes, [length](char* dst, const char* src) {
    return Str_PutBytes(dst, src, length);
  });
}

int Str_BuilderAppendCStr(StrBuf buf, StrBuilder* b, const char* text) {
  if (!text) return 1;
  return Str_BuilderAppendBytes(buf, b, text, Str_Length(text));
}

namespace {

// Runs `append` (text, length) over the text of another buffer, locked so
// that the reserve's compaction cannot move it, or over what the builder has
// built so far when the buffer is the builder's own (not terminated yet).
template <typename Append>
int WithBufText(StrBuf buf, StrBuilder* b, StrBuf other, Append append) {
  if (!other) return 1;
  if (other == buf) return append(b->data, b->length);
  const char* text = static_cast<const char*>(Mem_LockBuffer(other));
  int ok = append(text, Str_Length(text));
  Mem_UnlockBuffer(other);
  return ok;
}

}  // namespace

int Str_BuilderAppendBuf(StrBuf buf, StrBuilder* b, StrBuf other) {
  return WithBufText(buf, b, other, [&](const char* text, int32_t length) {
    return Str_BuilderAppendBytes(buf, b, text, length);
  });
}

int Str_BuilderAppendAtom(StrBuf buf, StrBuilder* b, StrAtom atom) {
  if (!atom) return 1;
  // An atom's block is small and fixed or movable and unlocked: keep it in
  // place across the reserve.
  Mem_LockHandle(atom);
  int ok = Str_BuilderAppendBytes(buf, b, Str_AtomText(atom), Str_AtomLength(atom));
  Mem_UnlockHandle(atom);
  return ok;
}

int Str_BuilderAppendInt(StrBuf buf, StrBuilder* b, int32_t value) {
  if (!Str_BuilderReserve(buf, b, Num_FormatInt(nullptr, value))) return 0;
  b->length += Num_FormatInt(b->data + b->length, value);
  return 1;
}

int Str_BuilderAppendNumber(StrBuf buf, StrBuilder* b, uint32_t value, int radix, uint8_t pad,
                            int32_t width, int upper) {
  int32_t n = Num_FormatUIntPadded(nullptr, value, radix, pad, width, upper);
  if (!Str_BuilderReserve(buf, b, n)) return 0;
  b->length += Num_FormatUIntPadded(b->data + b->length, value, radix, pad, width, upper);
  return 1;
}

int Str_BuilderAppendHex(StrBuf buf, StrBuilder* b, const char* bytes, int32_t length, int upper) {
  if (length > INT32_MAX / 2) return 0;
  return AppendFrom(buf, b, bytes, [length, upper](char* dst, const char* src) {
    return Str_PutHex(dst, src, length, upper);
  });
}

int Str_BuilderAppendPercentEncoded(StrBuf buf, StrBuilder* b, const char* bytes, int32_t length,
                                    int upper) {
  if (length > INT32_MAX / 3) return 0;
  return AppendFrom(buf, b, bytes, [length, upper](char* dst, const char* src) {
    return Str_PercentEncode(dst, src, length, upper);
  });
}

int Str_BuilderAppendBufPercentEncoded(StrBuf buf, StrBuilder* b, StrBuf other, int upper) {
  return WithBufText(buf, b, other, [&](const char* text, int32_t length) {
    return Str_BuilderAppendPercentEncoded(buf, b, text, length, upper);
  });
}

int Str_BuilderAppendPercentDecoded(StrBuf buf, StrBuilder* b, const char* bytes, int32_t length) {
  return AppendFrom(buf, b, bytes, [length](char* dst, const char* src) {
    return Str_PercentDecode(dst, src, length);
  });
}

int Str_BuilderAppendBufPercentDecoded(StrBuf buf, StrBuilder* b, StrBuf other) {
  return WithBufText(buf, b, other, [&](const char* text, int32_t length) {
    return Str_BuilderAppendPercentDecoded(buf, b, text, length);
  });
}

int Str_BuilderAppendCollapsed(StrBuf buf, StrBuilder* b, const char* bytes, int32_t length,
                               int trim) {
  // The output is never longer than the input: reserve that, skip measuring.
  if (length < 1) return 1;
  bool inside = InBlock(buf, bytes);
  int64_t offset = inside ? bytes - b->data : 0;
  if (!Str_BuilderReserve(buf, b, length)) return 0;
  if (inside) bytes = b->data + offset;
  b->length += Str_CollapseSpace(b->data + b->length, bytes, length, trim);
  return 1;
}

int Str_BuilderAppendWith(StrBuf buf, StrBuilder* b, StrWriteFn write, void* context) {
  int32_t n = write(context, nullptr);
  if (n <= 0) return 1;
  if (!Str_BuilderReserve(buf, b, n)) return 0;
  b->length += write(context, b->data + b->length);
  return 1;
}
