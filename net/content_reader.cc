#include "net/content_reader.h"

#include <cstring>

#include "base/charset.h"
#include "base/cs_names.h"

namespace {

bool Failed(LoadHandle h) { return h->job && (h->job->flags & JOB_FAILED) != 0; }

// Offers `length` bytes to the consumer; answers the bytes it took.
int32_t Offer(ContentReader* r, const char* data, int32_t length, int32_t charset, int final) {
  int32_t taken = length;
  uint32_t bits = r->consumer(r->handle, data, &taken, r->offset, charset, final, r->user);
  if (taken < 0) taken = 0;
  if (taken > length) taken = length;
  r->offset += taken;
  r->status |= bits & (READER_FINISHED | READER_FAILED);
  return taken;
}

uint32_t PumpBytes(ContentReader* r) {
  LoadHandle h = r->handle;
  int32_t received = Load_GetReceivedLength(h);
  int32_t consumed = h->job ? h->job->consumed : 0;
  int32_t start = r->offset - consumed;
  int32_t length = received - r->offset;
  int complete = Load_IsComplete(h);
  MemHandle body = Load_GetDataBuffer(h);
  if (start < 0) return r->status |= READER_FAILED;  // someone removed unread bytes
  if (length > 0 && body) {
    const char* bytes = static_cast<const char*>(Mem_LockBuffer(body));
    int32_t taken = Offer(r, bytes + start, length, -1, complete);
    Mem_UnlockBuffer(body);
    if (complete && taken == length) r->status |= READER_FINISHED;
  } else if (complete) {
    Offer(r, "", 0, -1, 1);
    r->status |= READER_FINISHED;
  }
  if (Failed(h)) r->status |= READER_FAILED;
  return r->status;
}

// Decodes what has arrived since the last call onto the pending text.
bool Decode(ContentReader* r, const uint8_t* bytes, int32_t from, int32_t to) {
  if (from >= to) return true;
  CsText measure{bytes + from, to - from};
  int32_t bound = Cs_Convert(nullptr, &measure, r->to, r->charset);
  if (bound < 0) return false;
  int32_t size = r->pending_length + bound + 1;
  if (!r->pending) {
    r->pending = Mem_NewBuffer(size);
    if (!r->pending) return false;
  } else if (Mem_BufferSize(r->pending) < size && !Mem_ResizeBuffer(r->pending, size)) {
    return false;
  }
  auto* dst = static_cast<uint8_t*>(Mem_LockBuffer(r->pending)) + r->pending_length;
  CsText text{bytes + from, to - from};
  int32_t written = Cs_Convert(dst, &text, r->to, r->charset);
  Mem_UnlockBuffer(r->pending);
  if (written < 0) return false;
  r->pending_length += written;
  r->converted += text.length;
  return true;
}

int32_t MarkLength(int32_t charset, const uint8_t* b, int32_t n) {
  if (charset == CS_UTF8 && n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return 3;
  if ((charset == CS_UTF16_LE && n >= 2 && b[0] == 0xFF && b[1] == 0xFE) ||
      (charset == CS_UTF16_BE && n >= 2 && b[0] == 0xFE && b[1] == 0xFF))
    return 2;
  return 0;
}

uint32_t PumpText(ContentReader* r) {
  LoadHandle h = r->handle;
  int32_t received = Load_GetReceivedLength(h);
  int32_t consumed = h->job ? h->job->consumed : 0;
  int complete = Load_IsComplete(h);
  MemHandle body = Load_GetDataBuffer(h);
  if (consumed > 0) return r->status |= READER_FAILED;  // the text reader reads from the start
  const uint8_t* bytes = body ? static_cast<const uint8_t*>(Mem_LockBuffer(body)) : nullptr;
  bool ok = true;
  if (r->charset < 0) {
    CharsetQuery q{bytes, bytes ? received : 0, complete, Load_GetContentType(h),
                   h->forced_charset, r->header_charset, r->fallback};
    int32_t charset = -1;
    if (Load_ResolveCharset(&q, r->hooks, &charset) == CHARSET_DONE) {
      r->charset = charset;
      r->converted = bytes ? MarkLength(charset, bytes, received) : 0;
    }
  }
  if (r->charset >= 0 && bytes) ok = Decode(r, bytes, r->converted, received);
  if (body) Mem_UnlockBuffer(body);
  if (!ok) return r->status |= READER_FAILED;
  if (r->charset < 0) return r->status;
  // An incomplete last character of a finished load is dropped.
  int final = complete;
  if (r->pending_length > 0 || final) {
    char* text = r->pending ? static_cast<char*>(Mem_LockBuffer(r->pending)) : nullptr;
    int32_t taken = Offer(r, text ? text : "", r->pending_length, r->to, final);
    if (text) {
      std::memmove(text, text + taken, r->pending_length - taken);
      Mem_UnlockBuffer(r->pending);
    }
    r->pending_length -= taken;
    if (final && r->pending_length == 0) r->status |= READER_FINISHED;
  }
  if (Failed(h)) r->status |= READER_FAILED;
  return r->status;
}

}  // namespace

void Load_InitByteReader(ContentReader* r, LoadHandle handle, ReaderConsumer consumer,
                         intptr_t user) {
  *r = ContentReader{};
  r->handle = handle;
  r->consumer = consumer;
  r->user = user;
  r->charset = -1;
  r->header_charset = -1;
}

void Load_InitTextReader(ContentReader* r, LoadHandle handle, ReaderConsumer consumer,
                         intptr_t user, const ResolverHooks* hooks, int32_t header_charset,
                         int32_t fallback, int32_t to) {
  Load_InitByteReader(r, handle, consumer, user);
  r->text = 1;
  r->hooks = hooks;
  r->header_charset = header_charset;
  r->fallback = fallback;
  r->to = to;
}

uint32_t Load_PumpReader(ContentReader* r) {
  if (r->status & (READER_FINISHED | READER_FAILED)) return r->status;
  return r->text ? PumpText(r) : PumpBytes(r);
}

void Load_CloseReader(ContentReader* r) {
  if (r->pending) Mem_FreeBuffer(r->pending);
  r->pending = nullptr;
  r->pending_length = 0;
}
