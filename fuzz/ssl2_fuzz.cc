// Feeds arbitrary bytes to the SSL 2.0 message parsers and the record
// opener, and as a server's answers to an SSL 2.0 client connection. Every
// span a parser reports must lie inside the input, opening a record must stay
// inside its body, and the handshake must end with a result; any breach
// traps.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/mem.h"
#include "crypto/cipher.h"
#include "crypto/ssl2.h"
#include "crypto/ssl_conn.h"
#include "crypto/ssl_context.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void Inside(const uint8_t* begin, const uint8_t* end, const uint8_t* p, uint32_t n) {
  Check(n == 0 || (p >= begin && p + n <= end));
}

const uint8_t* g_server;  // the server's bytes not yet read
size_t g_left;

int32_t Recv(int32_t, void* buffer, int32_t count) {
  if (g_left == 0) return 0;  // the server closed
  const size_t n = size_t(count) < g_left ? size_t(count) : g_left;
  memcpy(buffer, g_server, n);
  g_server += n;
  g_left -= n;
  return int32_t(n);
}

int32_t Send(int32_t, const void*, int32_t count) {
  return count;
}

int Accept(SslHandle, uint32_t, CertList*, void*) {
  return 1;
}

// The bytes as everything an SSL 2.0 server says to a new connection.
void Handshake(const uint8_t* data, size_t size) {
  static SslContext* context = [] {
    static SslContext c;
    if (!Ssl_InitContext(&c, 1)) return static_cast<SslContext*>(nullptr);
    Ssl_SetContextFlags(&c, SSL_OPT_VERSIONS, 0);
    Ssl_SetContextFlags(&c, SSL_OPT_SSL2, 1);
    Ssl_SetSocketFunctions(&c, Recv, Send);
    Ssl_SetServerCertCallback(&c, Accept, nullptr);
    return &c;
  }();
  Check(context != nullptr);
  g_server = data;
  g_left = size;
  SslHandle h = Ssl_NewConnection(context, 0, "fuzz", 0);
  Check(h != nullptr);
  Ssl_SetSocket(h, 1);
  int32_t rc = SSL_ERR_AGAIN;
  for (int i = 0; i < 64 && rc == SSL_ERR_AGAIN; i++) {
    if (Ssl_GetStatus(h) & SSL_ST_WAITING) Ssl_AnswerServerCertPrompt(h, 0, 1);
    rc = Ssl_RunHandshake(h);
  }
  Check(rc != SSL_ERR_AGAIN);
  uint8_t buffer[64];
  if (rc == 0) Ssl_Read(h, buffer, sizeof buffer);
  Ssl_FreeConnection(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool heap = [] {
    MemRegion region = {nullptr, 16 * 1024 * 1024};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  if (!heap || size > 1 << 17) return 0;
  const int32_t n = int32_t(size);
  const uint8_t* end = data + size;
  Ssl2ServerHello h;
  if (Ssl2_ParseServerHello(data, n, &h) == 0) {
    Inside(data, end, h.certificate, h.certificate_length);
    Inside(data, end, h.specs, h.specs_length);
    Inside(data, end, h.connection_id, h.connection_id_length);
    Check(h.specs_length % 3 == 0);
  }
  int32_t code;
  if (Ssl2_ParseError(data, n, &code) == 0) Check(code >= 0 && code <= 0xFFFF);
  uint32_t auth, length;
  const uint8_t* p;
  if (Ssl2_ParseRequestCertificate(data, n, &auth, &p, &length) == 0)
    Inside(data, end, p, length), Check(length <= 32);
  if (Ssl2_ParseServerFinished(data, n, &p, &length) == 0)
    Inside(data, end, p, length), Check(length <= 32);
  static const uint8_t challenge[16] = {};
  Ssl2_CheckServerVerify(data, n, challenge, 16);

  // A record: the header from the input, the body copied out so that the
  // opener works in place on exactly the bytes the header claims.
  int32_t header, record, padding;
  if (Ssl2_ParseHeader(data, n, &header, &record, &padding) == 0 && header + record <= n) {
    std::vector<uint8_t> body(data + header, data + header + record);
    static const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CipherSpec spec = {Crypt_CbcSpec(CRYPT_BLOCK_DES), 0, key, 8, key, 8};
    CipherContext des;
    Check(Crypt_InitCipherContext(&des, &spec) == 1);
    uint64_t seq = 0;
    for (const Ssl2Direction& d :
         {Ssl2Direction{nullptr, 1, nullptr, 0, &seq}, Ssl2Direction{&des, 8, key, 8, &seq}}) {
      std::vector<uint8_t> copy = body;
      int32_t off, content;
      if (Ssl2_OpenRecord(&d, copy.data(), record, padding, &off, &content) == 0)
        Check(off >= 0 && content >= 1 && off + content <= record);
    }
  }
  Handshake(data, size);
  return 0;
}
