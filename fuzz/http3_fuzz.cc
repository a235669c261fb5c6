// The HTTP client's body and response readers, one source, two targets
// chosen at build time:
//   HTTP3_FUZZ_DECODER: a content decoder (the first byte picks the kind and
//     the caller's buffer size) fed the rest in pieces of varying size.
//   HTTP3_FUZZ_RESPONSE: the response machine fed server bytes in pieces
//     through a fake connection that closes at the end (the first byte picks
//     the options and the buffer size): status line, fields, chunked framing
//     and content decoding.
// Either must finish once its input is used up: no crash, no hang, never
// more bytes than the buffer holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/mem.h"
#include "fuzz/net_fuzz_support.h"
#include "net/http_decoder.h"
#include "net/http_response.h"

namespace {

bool SetUp() {
  return SetUpNetFuzzHeap();
}

const int64_t kOutputCeiling = 8 * 1024 * 1024;  // stop a decompression bomb here
const int kIdleCalls = 64;                       // calls without progress once the input is used up

// Serves the input in pieces whose sizes come from the input's own bytes,
// with a wait after each piece.
struct Pieces {
  const uint8_t* data;
  int32_t size;
  int32_t at = 0;
  int32_t piece_end = 0;
  bool waited = true;

  int32_t Available() {
    if (at == piece_end) {
      if (at == size) return 0;
      if (!waited) {
        waited = true;
        return -1;  // wait once
      }
      waited = false;
      int32_t step = 1 + data[at] % 97;
      piece_end = at + step < size ? at + step : size;
    }
    return piece_end - at;
  }
  bool Done() const { return at == size; }
};

#if defined(HTTP3_FUZZ_DECODER)

int32_t ReadPieces(void* context, uint8_t* buffer, int32_t capacity, int32_t* count) {
  auto* p = static_cast<Pieces*>(context);
  *count = 0;
  int32_t n = p->Available();
  if (n < 0) return HTTP_BODY_MORE;
  if (n == 0) return HTTP_BODY_DONE;
  if (n > capacity) n = capacity;
  std::memcpy(buffer, p->data + p->at, size_t(n));
  p->at += n;
  *count = n;
  return HTTP_BODY_MORE;
}

void Run(const uint8_t* data, int32_t size) {
  if (size < 1) return;
  auto kind = HttpDecoderKind(data[0] % 3);
  int32_t capacity = 1 + (data[0] >> 2) * 61;
  Pieces pieces{data + 1, size - 1};
  HttpDecoder* d = Http_NewDecoder(kind, {ReadPieces, &pieces});
  if (!d) return;
  std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
  int64_t total = 0;
  int idle = 0;
  for (;;) {
    int32_t count = -1;
    int32_t result = Http_DecoderRead(d, (data[0] & 2) ? buffer.data() : nullptr, capacity, &count);
    Require(count >= 0 && count <= capacity);
    total += count;
    if (result != HTTP_BODY_MORE || total > kOutputCeiling) break;
    idle = count == 0 && pieces.Done() ? idle + 1 : 0;
    Require(idle < kIdleCalls);
  }
  Http_FreeDecoder(d);
}

#elif defined(HTTP3_FUZZ_RESPONSE)

struct Connection {
  Pieces pieces;
  int32_t buffered = 0;  // bytes of the current piece shown by peek

  static int32_t Peek(void* context, const uint8_t** bytes) {
    auto* c = static_cast<Connection*>(context);
    int32_t n = c->pieces.Available();
    if (n < 0) return HTTP_BODY_MORE;
    *bytes = c->pieces.data + c->pieces.at;
    c->buffered = n;
    return n;
  }
  static void Consume(void* context, int32_t count) {
    auto* c = static_cast<Connection*>(context);
    Require(count >= 0 && count <= c->buffered);
    c->pieces.at += count;
    c->buffered -= count;
  }
};

int32_t SetCookie(void*, const char*, int32_t length) {
  return length > 200 ? -1 : 0;
}
void KeepAlive(void*, int32_t, int32_t, int32_t) {}

void Run(const uint8_t* data, int32_t size) {
  if (size < 1) return;
  uint8_t choice = data[0];
  HttpResponseOptions options = {(choice & 1) ? 1 : -1, (choice & 2) ? 512 : 0, (choice & 4) != 0,
                                 (choice & 8) != 0, (choice & 16) != 0};
  int32_t capacity = 1 + (choice >> 5) * 700;
  Connection connection{Pieces{data + 1, size - 1}};
  auto* r = static_cast<HttpResponse*>(Mem_Alloc(int32_t(sizeof(HttpResponse))));
  if (!r) return;
  Http_ResponseInit(r, {&connection, Connection::Peek, Connection::Consume},
                    {nullptr, SetCookie, KeepAlive}, options);
  std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
  int64_t total = 0;
  int idle = 0;
  for (;;) {
    int32_t delivered = -1;
    int32_t result = Http_ReadResponse(r, buffer.data(), capacity, &delivered);
    Require(delivered >= 0 && delivered <= capacity);
    Require(r->head_bytes >= 0 && (r->head_bytes == 0 || r->head_bytes < r->head_capacity));
    total += delivered;
    if (result != HTTP_BODY_MORE || total > kOutputCeiling) break;
    idle = delivered == 0 && connection.pieces.Done() ? idle + 1 : 0;
    Require(idle < kIdleCalls);
  }
  Http_ResponseFree(r);
  Mem_Free(r);
}

#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!SetUp() || size > 65536) return 0;
  Run(data, int32_t(size));
  return 0;
}
