#include "net/content_reader.h"

#include <cstdint>
#include <cstring>

#include "base/cs_japanese.h"
#include "base/cs_names.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"

namespace {

constexpr uint8_t kEscape = 0x1B;

bool Failed(LoadHandle h) { return h->job && (h->job->flags & JOB_FAILED) != 0; }

// Complete, with no body write still open.
bool Ended(LoadHandle h) {
  return Load_IsComplete(h) && !(h->job && (h->job->flags & JOB_WRITE_OPEN));
}

uint32_t PumpBytes(ContentReader* r) {
  LoadHandle h = r->handle;
  int32_t received = Load_GetReceivedLength(h);
  int32_t consumed = h->job ? h->job->consumed : 0;
  int32_t start = r->offset - consumed;
  int32_t length = received - r->offset;
  int final = Ended(h);
  if (start < 0) return r->status |= READER_FAILED;  // someone removed unread bytes
  if (length <= 0 && !final) return r->status;
  MemHandle body = Load_GetDataBuffer(h);
  const char* bytes = body ? static_cast<const char*>(Mem_LockBuffer(body)) : nullptr;
  int32_t offered = bytes && length > 0 ? length : 0;
  int32_t taken = offered;
  uint32_t bits =
      r->consumer(h, bytes ? bytes + start : "", &taken, r->offset, -1, final, r->user);
  if (body) Mem_UnlockBuffer(body);
  if (taken < 0) taken = 0;
  if (taken > offered) taken = offered;
  r->offset += taken;
  r->status |= bits & (READER_FINISHED | READER_FAILED);
  if (final && taken == offered) r->status |= READER_FINISHED;
  if (Failed(h)) r->status |= READER_FAILED;
  return r->status;
}

// A group the storage table knows. Text of any other group (none known, or
// a group number from a bad setting) is decoded into UTF-8 rather than
// copied: a copy would stop at the first byte outside printable ASCII (the
// rest of the document never passed on) or hand on bytes of a charset the
// consumer is not told.
bool StoredByGroup(const TextCharset* tc) {
  return tc->group >= 0 && tc->group < CS_GROUP_COUNT;
}

// The charset decoded text is handed on in.
int32_t StorageOf(const TextCharset* tc) {
  return StoredByGroup(tc) ? Cs_StorageCharset(tc) : CS_UTF8;
}

// Decodes text as the document's charset state says (dst 0: measures), the
// consumed length stored back: an incomplete last character is left.
int32_t ConvertText(const TextCharset* tc, uint8_t* dst, CsText* text) {
  if (StoredByGroup(tc)) return Cs_ConvertDocumentText(tc, dst, text);
  return Cs_Convert(dst, text, CS_UTF8, tc->charset);
}

// The text waiting for the consumer may grow for a long time (a token that
// has not ended: a word of megabytes): it grows as a body does, by an eighth
// of what it holds, so that it is not moved whole for every piece.
bool Grow(ContentReader* r, int32_t size) {
  if (!r->text) {
    r->text = Mem_NewBuffer(size);
    return r->text != nullptr;
  }
  const int32_t have = Mem_BufferSize(r->text);
  if (have >= size) return true;
  return Mem_ResizeBuffer(r->text, Load_GrownBufferSize(r->text_length, size - r->text_length));
}

void FreeText(ContentReader* r) {
  if (r->text) Mem_FreeBuffer(r->text);
  r->text = nullptr;
  r->text_length = 0;
  if (r->pushed) Mem_FreeBuffer(r->pushed);
  r->pushed = nullptr;
  r->pushed_length = 0;
}

// Puts bytes in front of the text not yet taken.
bool InsertInFront(ContentReader* r, const char* text, int32_t length) {
  if (!Grow(r, r->text_length + length)) return false;
  char* p = static_cast<char*>(Mem_LockBuffer(r->text));
  std::memmove(p + length, p, r->text_length);
  std::memcpy(p, text, length);
  Mem_UnlockBuffer(r->text);
  r->text_length += length;
  r->inserted += length;
  return true;
}

// Text written while the consumer ran goes in front of what it left.
bool TakePushed(ContentReader* r) {
  if (!r->pushed_length) return true;
  const char* p = static_cast<const char*>(Mem_LockBuffer(r->pushed));
  bool ok = InsertInFront(r, p, r->pushed_length);
  Mem_UnlockBuffer(r->pushed);
  Mem_FreeBuffer(r->pushed);
  r->pushed = nullptr;
  r->pushed_length = 0;
  return ok;
}

// Remembers the last designation sequence in bytes that were decoded, so
// that the next chunk starts in the same shift state. Only a sequence the
// decoder reads as a G0 designation counts: any other escape would be
// decoded again, as text, at the front of every later chunk.
void KeepShift(ContentReader* r, const uint8_t* bytes, int32_t n) {
  for (int32_t i = n - 1; i >= 0; i--) {
    if (bytes[i] != kEscape) continue;
    CharInfo token;
    int32_t length = Cs_Iso2022ReadToken(bytes + i, n - i, &token);
    if (token.klass != CS_CLASS_ISO2022_ESCAPE || token.aux == CS_JIS_KEEP || length < 3 ||
        length > READER_SHIFT_MAX)
      continue;
    std::memcpy(r->shift, bytes + i, length);
    r->shift_length = length;
    return;
  }
}

// Decodes raw bytes [from, to) onto the end of the text. False when out of
// memory or the charset cannot be decoded.
bool Decode(ContentReader* r, const uint8_t* bytes, int32_t from, int32_t to) {
  if (from >= to) return true;
  const TextCharset* tc = r->text_charset;
  int32_t target = StorageOf(tc);
  bool stateful = (Cs_Info(tc->charset)->flags & CS_FLAG_STATEFUL) != 0;
  const uint8_t* input = bytes + from;
  int32_t length = to - from;
  MemHandle joined = nullptr;
  int32_t prefix = 0;
  if (stateful && r->shift_length > 0) {
    prefix = r->shift_length;
    joined = Mem_NewBuffer(prefix + length);
    if (!joined) return false;
    auto* p = static_cast<uint8_t*>(Mem_LockBuffer(joined));
    std::memcpy(p, r->shift, prefix);
    std::memcpy(p + prefix, input, length);
    input = p;
    length += prefix;
  }
  // No charset takes more than three UTF-8 bytes per byte it reads, so text
  // bound for UTF-8 needs no measuring pass.
  int32_t bound = 0;
  if (target == CS_UTF8 && length < (INT32_MAX - 8) / 3) {
    bound = 3 * length + 8;
  } else {
    CsText measure{input, length};
    bound = ConvertText(tc, nullptr, &measure);
  }
  bool ok = bound >= 0 && Grow(r, r->text_length + bound + 1);
  if (ok) {
    auto* dst = static_cast<uint8_t*>(Mem_LockBuffer(r->text)) + r->text_length;
    CsText text{input, length};
    int32_t written = ConvertText(tc, dst, &text);
    Mem_UnlockBuffer(r->text);
    ok = written >= 0;
    if (ok) {
      int32_t used = text.length - prefix;
      if (used > 0) {
        r->text_length += written;
        if (stateful) KeepShift(r, input, text.length);
        r->converted += used;
      }
    }
  }
  if (joined) {
    Mem_UnlockBuffer(joined);
    Mem_FreeBuffer(joined);
  }
  return ok;
}

// Bytes of a byte-order mark of the charset at the start; -1 while a mark
// may still be arriving.
int32_t MarkLength(int32_t charset, const uint8_t* b, int32_t n, bool ended) {
  static const uint8_t kUtf8[] = {0xEF, 0xBB, 0xBF};
  static const uint8_t kBe[] = {0xFE, 0xFF};
  static const uint8_t kLe[] = {0xFF, 0xFE};
  const uint8_t* mark = nullptr;
  int32_t size = 0;
  if (charset == CS_UTF8) mark = kUtf8, size = 3;
  else if (charset == CS_UTF16_BE) mark = kBe, size = 2;
  else if (charset == CS_UTF16_LE) mark = kLe, size = 2;
  if (!mark) return 0;
  int32_t have = n < size ? n : size;
  if (std::memcmp(b, mark, have) != 0) return 0;
  if (have < size) return ended ? 0 : -1;
  return size;
}

uint32_t Fail(ContentReader* r) { return r->status |= READER_FINISHED | READER_FAILED; }

uint32_t PumpText(ContentReader* r) {
  LoadHandle h = r->handle;
  if (h->job && h->job->consumed > 0) return Fail(r);  // the text reader reads from the start
  TextCharset* tc = r->text_charset;
  if (tc->charset < 0) {
    int32_t result = Load_RunTypeResolver(r->resolver);
    if (result == RESOLVE_FAILED) return Fail(r);
    if (result != RESOLVE_DONE) return r->status;
    Load_GetResolvedCharset(r->resolver, tc);
    if (tc->charset < 0) return Fail(r);
  }
  int32_t received = Load_GetReceivedLength(h);
  bool ended = Ended(h);
  MemHandle body = Load_GetDataBuffer(h);
  if (body && received > r->converted) {
    const auto* bytes = static_cast<const uint8_t*>(Mem_LockBuffer(body));
    bool ok = true;
    bool wait = false;
    if (r->converted == 0) {
      int32_t mark = MarkLength(tc->charset, bytes, received, ended);
      if (mark < 0) wait = true;
      else r->converted = mark;
    }
    if (!wait) ok = Decode(r, bytes, r->converted, received);
    Mem_UnlockBuffer(body);
    if (!ok) {
      FreeText(r);
      return Fail(r);
    }
  }
  // An incomplete last character of an ended load is dropped.
  int final = ended;
  if (r->text_length == 0 && !final) return r->status;
  char* text = r->text ? static_cast<char*>(Mem_LockBuffer(r->text)) : nullptr;
  int32_t taken = r->text_length;
  r->busy = 1;
  uint32_t bits = r->consumer ? r->consumer(h, text ? text : "", &taken, r->offset, StorageOf(tc),
                                            final, r->user)
                              : READER_FINISHED;
  r->busy = 0;
  if (text) Mem_UnlockBuffer(r->text);
  if (bits & READER_RESTART) {
    FreeText(r);
    r->offset = r->converted = r->inserted = r->shift_length = 0;
    return r->status;
  }
  r->status |= bits & (READER_FINISHED | READER_FAILED);
  if (bits & READER_FINISHED) {
    FreeText(r);
    return r->status;
  }
  if (taken < 0) taken = 0;
  if (taken > r->text_length) taken = r->text_length;
  if (taken > 0) {
    char* p = static_cast<char*>(Mem_LockBuffer(r->text));
    std::memmove(p, p + taken, r->text_length - taken);
    Mem_UnlockBuffer(r->text);
    r->text_length -= taken;
    int32_t from_inserted = taken < r->inserted ? taken : r->inserted;
    r->inserted -= from_inserted;
    r->offset += taken - from_inserted;
  }
  if (!TakePushed(r)) {
    FreeText(r);
    return Fail(r);
  }
  if (final && r->text_length == 0) {
    r->status |= READER_FINISHED;
    FreeText(r);
  }
  if (Failed(h)) r->status |= READER_FAILED;
  return r->status;
}

int WriteText(ContentReader* r, const char* text, int32_t length) {
  if (length <= 0) return 1;
  if (r->busy) {
    // The consumer is reading the text buffer: keep the bytes aside.
    int32_t size = r->pushed_length + length;
    if (!r->pushed ? !(r->pushed = Mem_NewBuffer(size))
                   : Mem_BufferSize(r->pushed) < size && !Mem_ResizeBuffer(r->pushed, size)) {
      Fail(r);
      return 0;
    }
    char* p = static_cast<char*>(Mem_LockBuffer(r->pushed));
    std::memcpy(p + r->pushed_length, text, length);
    Mem_UnlockBuffer(r->pushed);
    r->pushed_length = size;
    return 1;
  }
  if (!InsertInFront(r, text, length)) {
    Fail(r);
    return 0;
  }
  return 1;
}

}  // namespace

int Load_InitByteReader(ContentReader* r, LoadHandle handle, ReaderConsumer consumer,
                        intptr_t user) {
  *r = ContentReader{};
  r->handle = handle;
  r->consumer = consumer;
  r->user = user;
  r->pump = PumpBytes;
  return 1;
}

int Load_InitTextReader(ContentReader* r, LoadHandle handle, ReaderConsumer consumer,
                        intptr_t user, TextCharset* charset, ContentTypeResolver* resolver) {
  Load_InitByteReader(r, handle, consumer, user);
  r->pump = PumpText;
  r->finish = FreeText;
  r->write = WriteText;
  r->text_charset = charset;
  r->resolver = resolver;
  Load_ResolverTakeHeaderType(resolver);
  if (handle && handle->forced_charset >= 0) resolver->preset_charset = handle->forced_charset;
  return 1;
}

void Load_SetReaderConsumer(ContentReader* r, ReaderConsumer consumer, intptr_t user) {
  r->consumer = consumer;
  r->user = user;
}

uint32_t Load_PumpReader(ContentReader* r) {
  if (!r->consumer) return READER_FINISHED;
  if (r->status & (READER_FINISHED | READER_FAILED)) return r->status;
  LoadHandle h = r->handle;
  if (h && h->job && (h->job->flags & JOB_HAS_DATA)) return r->pump(r);
  if (h && Load_IsComplete(h)) {
    r->status |= READER_FINISHED;
    if (Failed(h)) r->status |= READER_FAILED;
  }
  return r->status;
}

// The longest part of a character a decode can leave for more bytes.
constexpr int32_t kHeldTailMax = 8;

int Load_ReaderWaitsForBytes(const ContentReader* r) {
  if (!r->consumer || (r->status & (READER_FINISHED | READER_FAILED))) return 0;
  LoadHandle h = r->handle;
  if (!h || Load_IsComplete(h)) return 0;
  if (r->text_length > 0 || r->pushed_length > 0) return 0;
  if (!h->job || !(h->job->flags & JOB_HAS_DATA)) return 1;  // nothing came yet
  const int32_t received = Load_GetReceivedLength(h);
  if (r->pump == PumpBytes) return r->offset >= received ? 1 : 0;
  const TextCharset* tc = r->text_charset;
  if (tc->charset < 0) {
    // A resolver without a budget that did not settle waits for its read
    // sizes to arrive; one that ran out of its budget goes on at the next
    // pump.
    const ContentTypeResolver* resolver = r->resolver;
    if (!resolver || (resolver->status & (RESOLVER_STATUS_DONE | RESOLVER_STATUS_FAILED)) ||
        (resolver->budget != RESOLVE_NO_BUDGET && resolver->budget >= 0))
      return 0;
    // A resolver that has not run since the first bytes came may settle at
    // once (a preset or the header's charset).
    if (resolver->state == RESOLVER_DECIDE_TYPE) return 0;
    int32_t wanted = 0;
    for (int32_t size : resolver->read_sizes) wanted = size > wanted ? size : wanted;
    return received < wanted ? 1 : 0;
  }
  if (r->converted >= received) return 1;
  // What the last pump left undecoded: a byte-order mark or a character
  // still arriving waits; anything the decoder takes is work.
  MemHandle body = Load_GetDataBuffer(h);
  if (!body || r->shift_length > 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(Mem_LockBuffer(body));
  int waits = 0;
  if (r->converted == 0 && MarkLength(tc->charset, bytes, received, false) < 0) {
    waits = 1;
  } else if (received - r->converted <= kHeldTailMax) {
    // Only the tail of a character can be left: decode it aside to see.
    uint8_t aside[3 * kHeldTailMax + 8];
    CsText rest{bytes + r->converted, received - r->converted};
    waits = ConvertText(tc, aside, &rest) >= 0 && rest.length == 0;
  }
  Mem_UnlockBuffer(body);
  return waits;
}

int Load_ReaderWrite(ContentReader* r, const char* text, int32_t length) {
  return r->write ? r->write(r, text, length) : 1;
}

void Load_CloseReader(ContentReader* r) {
  if (r->finish) r->finish(r);
}
