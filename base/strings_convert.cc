/*
 * Converts text in two passes: Cs_Convert with a null destination gives the byte count, room is
 * made, and a second call writes. One path fills a new buffer, the other appends at the end of an
 * open builder, piece by piece when the text is long. The append path takes care of two things:
 * its source may lie in the buffer that grows, and a failure in a late piece must undo the earlier
 * ones.
 */
#include "base/strings_convert.h"

#include "base/charset.h"
#include "base/cs_text.h"

StrBuf Str_BufToStorageCharset(const char* bytes, int32_t length, int32_t id, int32_t* out_id) {
  if (length < 0) length = 0;
  int32_t group = Cs_Group(id);
  int32_t storage = group >= 0 && group < CS_GROUP_COUNT ? kCsStorageCharsets[group] : -1;
  if (out_id) *out_id = storage;
  // A null source must not reach Str_BufFromBytes as null here, since there it asks for zero
  // bytes, not for empty text.
  if (storage < 0) return Str_BufFromBytes(bytes ? bytes : "", bytes ? length : 0);
  const auto* source = reinterpret_cast<const uint8_t*>(bytes ? bytes : "");
  if (!bytes) length = 0;
  CsText text = {source, length};
  int32_t measured = Cs_Convert(nullptr, &text, storage, id);
  // The NUL needs one byte more than the measure, and INT32_MAX + 1 would overflow.
  if (measured < 0 || measured == INT32_MAX) return nullptr;
  StrBuf buf = Str_BufFromBytes(nullptr, measured);
  if (!buf) return nullptr;
  char* out = static_cast<char*>(Mem_LockBuffer(buf));
  // Cs_Convert takes the text by pointer, so it is set up again and the writing pass does not
  // depend on what measuring left in it.
  text = {source, length};
  int32_t written = Cs_Convert(reinterpret_cast<uint8_t*>(out), &text, storage, id);
  if (written >= 0) out[written] = 0;
  Mem_UnlockBuffer(buf);
  if (written < 0) {
    Mem_FreeBuffer(buf);
    return nullptr;
  }
  return buf;
}

namespace {

// Converts one piece at the end of the builder; the source may lie in the
// buffer itself, so it is found again after the reserve by its offset.
int AppendPiece(StrBuf buf, StrBuilder* b, const uint8_t* source, int32_t n, int32_t to,
                int32_t from) {
  CsText text = {source, n};
  int32_t measured = Cs_Convert(nullptr, &text, to, from);
  if (measured < 0) return 0;
  if (measured == 0) return 1;
  const auto* data = reinterpret_cast<const uint8_t*>(b->data);
  // Tested before the reserve, while b->data is still the address that source was taken from.
  bool inside = source >= data && source < data + b->length;
  int64_t offset = source - data;
  if (!Str_BuilderReserve(buf, b, measured)) return 0;
  if (inside) source = reinterpret_cast<const uint8_t*>(b->data) + offset;
  text = {source, n};
  int32_t written = Cs_Convert(reinterpret_cast<uint8_t*>(b->data + b->length), &text, to, from);
  if (written < 0) return 0;
  // The length moves only after a successful write, so bytes left by a failed one stay outside the
  // text.
  b->length += written;
  return 1;
}

}  // namespace

int Str_BuilderAppendConverted(StrBuf buf, StrBuilder* b, const char* bytes, int32_t length,
                               int32_t to, int32_t from, int32_t* out_appended) {
  if (out_appended) *out_appended = 0;
  if (!bytes || length < 1) return 1;
  int32_t start_length = b->length;
  const auto* data = reinterpret_cast<const uint8_t*>(b->data);
  const auto* source = reinterpret_cast<const uint8_t*>(bytes);
  // Offsets, not addresses: a reserve may move the buffer the text is in.
  bool inside = source >= data && source < data + b->length;
  int64_t base = source - data;
  auto at = [&](int32_t position) {
    return inside ? reinterpret_cast<const uint8_t*>(b->data) + base + position : source + position;
  };
  int32_t max = Cs_Info(to)->max_bytes;
  bool chunked = Cs_Group(to) >= 0 && Cs_Group(from) >= 0 && to != from && max != 0 &&
                 !(Cs_Info(from)->flags & CS_FLAG_STATEFUL);
  int32_t position = 0;
  int ok = 1;
  if (chunked) {
    // The limit is on output, so the source chunk shrinks as the target's characters widen. With 4
    // bytes at most, a chunk is 25600 bytes, and 60000 bytes go as two pieces of about that size
    // and a rest, which the call after the loop converts.
    int32_t chunk = 102400 / max;
    while (ok && length - position > chunk) {
      int32_t prefix = Cs_WholeCharPrefix(at(position), chunk, nullptr, from);
      // No whole character fits in the chunk; without this exit the position would never advance.
      // The rest then goes as one piece.
      if (prefix == 0) break;
      ok = AppendPiece(buf, b, at(position), prefix, to, from);
      position += prefix;
    }
  }
  if (ok) ok = AppendPiece(buf, b, at(position), length - position, to, from);
  if (!ok) {
    // Drops the pieces already appended by length alone; the buffer may stay larger than it was.
    b->length = start_length;
    return 0;
  }
  if (out_appended) *out_appended = b->length - start_length;
  return 1;
}
