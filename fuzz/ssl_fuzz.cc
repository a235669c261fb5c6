// Feeds arbitrary bytes to the SSL client as the server's side of the
// connection. The first byte picks the mode: even values run a handshake from
// its start (the server certificate accepted when asked, no client
// certificate), odd values start on an established connection whose read
// cipher is keyed with fixed bytes, so that record opening, padding and MAC
// checks, alerts and HelloRequests see arbitrary input. The second byte sets
// how many bytes each socket read may deliver. Any crash or out-of-bounds
// access is a finding.
#include <cstdint>
#include <cstring>

#include "base/mem.h"
#include "crypto/ssl_conn.h"
#include "crypto/ssl_handshake.h"
#include "crypto/ssl_record.h"

namespace {

const uint8_t* g_data;
size_t g_left;
size_t g_chunk;

int32_t FeedRecv(int32_t, void* buffer, int32_t count) {
  if (g_left == 0) return -2;
  size_t n = size_t(count) < g_chunk ? size_t(count) : g_chunk;
  if (n > g_left) n = g_left;
  memcpy(buffer, g_data, n);
  g_data += n;
  g_left -= n;
  return int32_t(n);
}

int32_t SinkSend(int32_t, const void*, int32_t count) {
  return count;
}

int AcceptCert(SslHandle, uint32_t, CertList*, void*) {
  return 1;
}

int ChooseNone(SslHandle, CertListSet*, void*) {
  return 1;
}

// Keys the read side of an established connection with fixed bytes.
void Establish(SslHandle h, uint8_t selector) {
  auto* c = static_cast<SslConnection*>(Mem_LockHandle(h));
  c->state = SSL_STATE_ESTABLISHED;
  c->major = 3;
  c->minor = selector & 0x10 ? 0 : 1;
  c->alert_sender = c->minor ? Ssl_SendAlertTls : Ssl_SendAlertSsl3;
  c->options |= SSL_OPT_RENEGOTIATE;
  c->secure_renegotiation = selector & 0x20 ? 1 : 0;
  SslCipherSpec* spec = &c->specs[SSL_SPEC_PENDING_READ];
  spec->suite = 7 + (selector >> 1 & 7) % 11;
  const SslCipher* cipher = Ssl_SuiteCipher(spec->suite);
  spec->mac_secret_length = Ssl_SuiteMac(spec->suite)->length;
  memset(spec->mac_secret, 0x11, sizeof spec->mac_secret);
  spec->key_length = cipher->key_length;
  memset(spec->key, 0x22, sizeof spec->key);
  spec->iv_length = cipher->iv_length;
  memset(spec->iv, 0x33, sizeof spec->iv);
  Ssl_ActivateReadCipher(c);
  Mem_UnlockHandle(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    MemRegion region = {nullptr, 26214400};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  static SslContext context;
  static bool made = ready && Ssl_InitContext(&context, 1);
  if (!made || size < 2 || size > 1 << 18) return 0;
  const uint8_t mode = data[0];
  g_chunk = data[1] % 64 ? data[1] % 64 : 16665;
  g_data = data + 2;
  g_left = size - 2;
  Ssl_SetSocketFunctions(&context, FeedRecv, SinkSend);
  Ssl_SetServerCertCallback(&context, AcceptCert, nullptr);
  Ssl_SetClientCertCallback(&context, ChooseNone, nullptr);
  Ssl_SetContextFlags(&context, SSL_OPT_TEMP_RSA | SSL_OPT_CLIENT_AUTH_TLS, 1);
  SslHandle h = Ssl_NewConnection(&context, 0, "localhost", 0);
  if (!h) return 0;
  Ssl_SetSocket(h, 3);
  if (mode & 1) Establish(h, mode);
  uint8_t buffer[512];
  for (int steps = 0; steps < 4000; steps++) {
    const size_t before = g_left;
    const int32_t state = Ssl_GetState(h);
    int32_t rc;
    if (Ssl_GetStatus(h) & SSL_ST_WAITING) {
      if (state == 16)
        Ssl_AnswerClientCertPrompt(h, -1);
      else
        Ssl_AnswerServerCertPrompt(h, 0, 1);
      continue;
    }
    if (state == SSL_STATE_ESTABLISHED)
      rc = Ssl_Read(h, buffer, sizeof buffer);
    else
      rc = Ssl_RunHandshake(h);
    if (rc != SSL_ERR_AGAIN && rc <= 0) break;
    if (rc == SSL_ERR_AGAIN && g_left == before && Ssl_GetState(h) == state) break;
  }
  Ssl_ProbeIdle(h);
  Ssl_Write(h, "x", 1);
  Ssl_FreeConnection(h);
  Ssl_ClearSessionCache(&context);
  return 0;
}
