// The SSL client: key derivation against values computed by python3's hmac
// and hashlib, the suite table, the session cache and the context, and full
// handshakes, data, resumption, client certificates, alerts and refusals
// against openssl s_server and gnutls-serv on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "base/strings.h"
#include "crypto/cert_list.h"
#include "crypto/cert_verify.h"
#include "crypto/ssl_conn.h"
#include "crypto/ssl_handshake.h"
#include "crypto/ssl_kdf.h"
#include "crypto/ssl_record.h"
#include "crypto/tests/ssl_peer.h"
#include "port/clock.h"

namespace {

using sslpeer::Bytes;

Bytes Hex(const char* text) {
  Bytes out;
  for (size_t i = 0; text[i] && text[i + 1]; i += 2)
    out.push_back(uint8_t(std::stoi(std::string(text + i, 2), nullptr, 16)));
  return out;
}

Bytes Range(int from, int count) {
  Bytes b;
  for (int i = 0; i < count; i++) b.push_back(uint8_t(from + i));
  return b;
}

// ---- Key derivation ----

TEST(SslKdf, PrfAndSsl3MixMatchTheOracle) {
  const Bytes secret = Range(0, 48), seed = Range(100, 64);
  Bytes out(104);
  ASSERT_TRUE(Ssl_TlsPrf(secret.data(), 48, "key expansion", 13, seed.data(), 64, 104, out.data()));
  EXPECT_EQ(out,
            Hex("7c2a8c1e1e7756ec8bc5c0448a030fe12d127c89b9eb1e0718f45abbfa9de22ebcadc4b01bdecd"
                "dbdc4a2db401ed44183c73e1d5eab2fd9c329d090d3f0d9a574c1c0a05f4d0273996c3c1f362a6"
                "a580a4ccefcb4cc6ee4a5482bafbe3099802b24beba0a87c0b36"));
  // An odd secret: the halves share the middle byte.
  const Bytes odd = {1, 2, 3, 4, 5};
  Bytes short_out(30);
  ASSERT_TRUE(Ssl_TlsPrf(odd.data(), 5, "test label", 10, reinterpret_cast<const uint8_t*>("seed"),
                         4, 30, short_out.data()));
  EXPECT_EQ(short_out, Hex("c03594476ef1d78a0b7707a93bc91f2dc0523b048bbb656b75f4c7db5875"));
  // RC4_128_MD5 under SSL 3.0: 64 bytes of key block, four blocks of the mix.
  const Bytes r1 = Range(0, 32), r2 = Range(200, 32);
  Bytes mix(64);
  Ssl_Ssl3Mix(4, secret.data(), r1.data(), r2.data(), mix.data());
  EXPECT_EQ(mix,
            Hex("2ed0cf3163ed86b07c8d790236f63e0e7a62d7ac94a6e124f7f17b8294da251d5fa8a4f29adadb"
                "8e0419d8171e30ba9dd4f2cb553b95bfd88771feb0f3f07d8a"));
  // Label and seed together are limited to 80 bytes.
  EXPECT_FALSE(Ssl_TlsPrf(secret.data(), 48, "key expansion", 13, seed.data(), 68, 10, out.data()));
}

TEST(SslKdf, FinishedHashesAndExportKeysMatchTheOracle) {
  // A connection record alone, holding the secrets and the running digests.
  SslConnection* c = new SslConnection();
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  const Bytes master = Range(0, 48), client = Range(0, 32), server = Range(100, 32);
  std::memcpy(c->master, master.data(), 48);
  std::memcpy(c->client_random, client.data(), 32);
  std::memcpy(c->server_random, server.data(), 32);
  Crypt_InitDigest(&c->md5.algorithm, CRYPT_DIGEST_MD5);
  Crypt_InitDigest(&c->sha1.algorithm, CRYPT_DIGEST_SHA1);
  Crypt_DigestInit(&c->md5);
  Crypt_DigestInit(&c->sha1);
  Ssl_HashHandshake(c, reinterpret_cast<const uint8_t*>("handshake messages"), 18);
  Bytes out(36);
  Ssl_Ssl3FinishHash(&c->md5, "CLNT", c->master, out.data());
  Ssl_Ssl3FinishHash(&c->sha1, "CLNT", c->master, out.data() + 16);
  EXPECT_EQ(out, Hex("c2f7d22bbd1e05bca832ac6b8be6320bdbd292db770a9de01b1e6e8ee09568ee51daf7f6"));
  Ssl_Ssl3FinishHash(&c->md5, nullptr, c->master, out.data());
  Ssl_Ssl3FinishHash(&c->sha1, nullptr, c->master, out.data() + 16);
  EXPECT_EQ(out, Hex("12dae453983bad0683df36e60bb08241aec7f46330262b0c5556238547db3eff7ef0c2ba"));
  Bytes finished(12);
  Ssl_TlsHandshakeHash(&c->md5, &c->sha1, "client finished", c->master, finished.data());
  EXPECT_EQ(finished, Hex("10ce7d36bb18db373c1ebe7e"));
  // RSA_EXPORT_WITH_DES40_CBC_SHA under TLS: 5 bytes of key material per
  // side grow to 8-byte keys; the IVs come from the "IV block".
  c->major = 3;
  c->minor = 1;
  c->options = SSL_OPT_RESUMING;  // the master secret is given
  c->specs[SSL_SPEC_PENDING_READ].suite = c->specs[SSL_SPEC_PENDING_WRITE].suite = 11;
  ASSERT_TRUE(Ssl_DeriveKeysTls(c));
  const SslCipherSpec& w = c->specs[SSL_SPEC_PENDING_WRITE];
  const SslCipherSpec& r = c->specs[SSL_SPEC_PENDING_READ];
  EXPECT_EQ(Bytes(w.mac_secret, w.mac_secret + w.mac_secret_length),
            Hex("7759785ec003f6371c44c6f7534d5aa9e531077a"));
  EXPECT_EQ(Bytes(r.mac_secret, r.mac_secret + r.mac_secret_length),
            Hex("963b8fb0ba9444c0b25657184e87ad1463466ce3"));
  EXPECT_EQ(Bytes(w.key, w.key + w.key_length), Hex("5317ec7ed8ee0d06"));
  EXPECT_EQ(Bytes(r.key, r.key + r.key_length), Hex("9bbe978e8af57e19"));
  EXPECT_EQ(Bytes(w.iv, w.iv + w.iv_length), Hex("4e24300dfcbb043e"));
  EXPECT_EQ(Bytes(r.iv, r.iv + r.iv_length), Hex("9dc0f1856f3560d6"));
  delete c;
}

// ---- Suites ----

TEST(SslSuites, TableLookupsAndPadding) {
  // 15 bytes of data and a SHA-1 MAC under AES: 15 + 20 + 1 + 12 = 48.
  EXPECT_EQ(Ssl_PadLength(8, 15 + 20 + 1), 12u);
  EXPECT_EQ(Ssl_PadLength(2, 37), 0u);  // RC4
  SslContext context;
  ASSERT_TRUE(Ssl_InitContext(&context, 1));
  const uint8_t aes[2] = {0x00, 0x2F}, des[2] = {0x00, 0x09}, export_rc4[2] = {0x00, 0x03};
  EXPECT_EQ(Ssl_FindSuite(&context.suites, aes), 16);
  // Single DES, export suites and SSL 2.0 are not offered by default.
  EXPECT_EQ(Ssl_FindSuite(&context.suites, des), -1);
  EXPECT_EQ(Ssl_FindSuite(&context.suites, export_rc4), -1);
  EXPECT_EQ(Ssl_TestContextFlags(&context, SSL_OPT_VERSIONS), SSL_OPT_SSL3 | SSL_OPT_TLS1);
  Bytes codes(64);
  EXPECT_EQ(Ssl_WriteSuites(&context.suites, 1, codes.data()), 10);
  EXPECT_EQ(Bytes(codes.begin(), codes.begin() + 4), (Bytes{0x00, 0x2F, 0x00, 0x04}));
  // A configuration may turn them on; one mixing the families is refused.
  SslSuiteConfig config;
  Ssl_GetSuiteConfig(&context, &config);
  config.v3[config.v3_count++] = 14;
  EXPECT_EQ(Ssl_SetSuiteConfig(&context, &config), 0);
  EXPECT_EQ(Ssl_FindSuite(&context.suites, des), 14);
  config.v3[config.v3_count++] = 3;
  EXPECT_EQ(Ssl_SetSuiteConfig(&context, &config), SSL_ERR_FAILED);
  Ssl_TermContext(&context);
}

// ---- Session cache and context ----

class SslContextTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Ssl_InitContext(&context_, 7)); }
  void TearDown() override { Ssl_TermContext(&context_); }

  int32_t Store(const char* host, uintptr_t word, uint8_t id) {
    SslSession s = {};
    s.major = 3;
    s.minor = 1;
    s.session_id_length = 1;
    s.session_id[0] = id;
    s.suite = 16;
    StrBuf h = Str_BufFromCStr(host);
    const SslCacheKey key = {h, word};
    const int32_t rc = Ssl_CacheStore(&context_.cache, &key, &s);
    Mem_FreeBuffer(h);
    return rc;
  }

  int32_t Lookup(const char* host, uintptr_t word, uint8_t* id) {
    SslSession s = {};
    StrBuf h = Str_BufFromCStr(host);
    const SslCacheKey key = {h, word};
    const int32_t rc = Ssl_CacheLookup(&context_.cache, &key, &s);
    Mem_FreeBuffer(h);
    if (s.chain) Mem_FreeHandle(s.chain);
    *id = s.session_id[0];
    return rc;
  }

  SslContext context_;
};

TEST_F(SslContextTest, CacheKeepsTheEightMostRecent) {
  const char* hosts[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  for (int i = 0; i < 8; i++) ASSERT_EQ(Store(hosts[i], 1, uint8_t(i)), 0);
  uint8_t id = 0;
  ASSERT_EQ(Lookup("a", 1, &id), 0);                   // "a" becomes the most recent
  EXPECT_EQ(Lookup("a", 2, &id), SSL_ERR_NO_SESSION);  // the word is part of the key
  ASSERT_EQ(Store("i", 1, 8), 0);                      // evicts "b"
  EXPECT_EQ(Lookup("b", 1, &id), SSL_ERR_NO_SESSION);
  EXPECT_EQ(Lookup("a", 1, &id), 0);
  EXPECT_EQ(id, 0);
  ASSERT_EQ(Store("a", 1, 42), 0);  // overwrites
  EXPECT_EQ(Lookup("a", 1, &id), 0);
  EXPECT_EQ(id, 42);
  Ssl_ClearSessionCache(&context_);
  EXPECT_EQ(Lookup("a", 1, &id), SSL_ERR_NO_SESSION);
}

int32_t NopStore(void*, const SslCacheKey*, const SslSession*) {
  return 0;
}
int32_t NopLookup(void*, const SslCacheKey*, SslSession*) {
  return SSL_ERR_NO_SESSION;
}
void NopRemove(void*, const SslCacheKey*) {}
void NopClear(void*) {}

TEST_F(SslContextTest, ExternalCacheTableReplacesTheBuiltIn) {
  SslSessionCacheOps partial = {nullptr, NopStore, NopLookup, NopRemove, nullptr, nullptr};
  EXPECT_EQ(Ssl_SetSessionCacheOps(&context_, &partial), SSL_ERR_CACHE_TABLE);
  EXPECT_EQ(Ssl_GetSessionCacheSize(&context_), 8);
  SslSessionCacheOps full = {nullptr, NopStore, NopLookup, NopRemove, NopClear, nullptr};
  EXPECT_EQ(Ssl_SetSessionCacheOps(&context_, &full), 0);
  EXPECT_EQ(Ssl_GetSessionCacheSize(&context_), 0);  // the built-in cache is gone
}

uint32_t g_ticks = 0;
uint32_t FakeTicks(void*) {
  return g_ticks;
}
int64_t FakeNow(void*) {
  return 1700000000;
}

// A socket pair: the client end for the connection, the other end for the test.
struct Pair {
  int client = -1, peer = -1;
  Pair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
      client = fds[0];
      peer = fds[1];
      fcntl(client, F_SETFL, O_NONBLOCK);
      fcntl(peer, F_SETFL, O_NONBLOCK);
    }
  }
  ~Pair() {
    if (client >= 0) close(client);
    if (peer >= 0) close(peer);
  }
  Bytes Take() {
    Bytes b(20000);
    const ssize_t n = recv(peer, b.data(), b.size(), 0);
    b.resize(n > 0 ? size_t(n) : 0);
    return b;
  }
};

// The cipher suites of a client hello record: after the record and
// handshake headers (9 bytes), the version (2), the random (32) and the
// session id. Searching the whole record would also find the suites' bytes
// in the random.
std::vector<uint16_t> CipherSuites(const Bytes& hello) {
  size_t at = 9 + 2 + 32;
  if (hello.size() <= at) return {};
  at += 1 + hello[at];
  if (hello.size() < at + 2) return {};
  const size_t length = size_t(hello[at]) << 8 | hello[at + 1];
  at += 2;
  std::vector<uint16_t> suites;
  for (size_t i = 0; i + 1 < length && at + i + 1 < hello.size(); i += 2)
    suites.push_back(uint16_t(hello[at + i] << 8 | hello[at + i + 1]));
  return suites;
}

bool HasSuite(const Bytes& hello, uint16_t suite) {
  const std::vector<uint16_t> suites = CipherSuites(hello);
  return std::find(suites.begin(), suites.end(), suite) != suites.end();
}

TEST_F(SslContextTest, TimersAndTheServiceTime) {
  EXPECT_EQ(Ssl_NextServiceTime(&context_), 0x7FFFFFFF);
  const PortClockSource source = {FakeTicks, FakeNow, nullptr, nullptr};
  g_ticks = 1000;
  Port_SetClockSource(&source);
  Pair pair;
  SslHandle c = Ssl_NewConnection(&context_, 0, "localhost", 0);
  Ssl_SetSocket(c, pair.client);
  // Up to the wait for the ServerHello.
  while (Ssl_GetState(c) != 6) ASSERT_EQ(Ssl_RunHandshake(c), SSL_ERR_AGAIN);
  EXPECT_FALSE(pair.Take().empty());
  EXPECT_EQ(Ssl_NextServiceTime(&context_), 20000);
  g_ticks += 25000;
  EXPECT_EQ(Ssl_NextServiceTime(&context_), 0);
  EXPECT_EQ(Ssl_RunHandshake(c), SSL_ERR_TIMEOUT);
  EXPECT_EQ(Ssl_RunHandshake(c), SSL_ERR_TIMEOUT);
  Ssl_FreeConnection(c);
  EXPECT_EQ(context_.first, nullptr);
  Port_SetClockSource(nullptr);
}

TEST_F(SslContextTest, NoVersionEnabled) {
  Ssl_SetContextFlags(&context_, SSL_OPT_VERSIONS, 0);
  SslHandle c = Ssl_NewConnection(&context_, 0, "localhost", 0);
  EXPECT_EQ(Ssl_RunHandshake(c), SSL_ERR_NO_VERSION);
  EXPECT_EQ(Ssl_RunHandshake(c), SSL_ERR_NO_VERSION);
  Ssl_FreeConnection(c);
}

TEST_F(SslContextTest, HelloSignalsRenegotiationAndFallback) {
  for (const uint32_t flags : {0u, uint32_t(SSL_OPT_SSL3)}) {
    Pair pair;
    SslHandle c = Ssl_NewConnection(&context_, flags, "localhost", 0);
    Ssl_SetSocket(c, pair.client);
    while (Ssl_GetState(c) != 6) ASSERT_EQ(Ssl_RunHandshake(c), SSL_ERR_AGAIN);
    const Bytes hello = pair.Take();
    ASSERT_GT(hello.size(), 50u);
    EXPECT_EQ(hello[0], 22);
    EXPECT_EQ(hello[10], flags ? 0 : 1);  // the hello's minor version
    EXPECT_TRUE(HasSuite(hello, 0x0035) && HasSuite(hello, 0x00FF));
    // A caller that lowered the version says it is falling back.
    EXPECT_EQ(HasSuite(hello, 0x5600), flags != 0);
    // A peer that closes on a TLS hello: -112 for the caller to decide.
    shutdown(pair.peer, SHUT_RDWR);
    int32_t rc;
    for (int i = 0; i < 10 && (rc = Ssl_RunHandshake(c)) == SSL_ERR_AGAIN; i++) {
    }
    EXPECT_EQ(rc, flags ? SSL_ERR_CLOSED : SSL_ERR_TLS_REFUSED);
    Ssl_FreeConnection(c);
  }
}

// A server flight written by hand: ServerHello for a suite, a certificate,
// then a ServerKeyExchange.
Bytes HandMessage(uint8_t type, const Bytes& body) {
  Bytes m;
  m.reserve(4 + body.size());
  m.insert(m.end(),
           {type, uint8_t(body.size() >> 16), uint8_t(body.size() >> 8), uint8_t(body.size())});
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

Bytes HandRecord(uint8_t type, const Bytes& body) {
  Bytes r;
  r.reserve(5 + body.size());
  r.insert(r.end(), {type, 3, 1, uint8_t(body.size() >> 8), uint8_t(body.size())});
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

// What the server's first answer to a TLS hello means: a close with nothing
// read refuses TLS (-112, the caller may retry lower); a close part way
// through the reply is only a close (-110); an alert is read and reported
// (-109), whatever version its record is marked with, and none is sent back.
TEST_F(SslContextTest, FirstAnswerToTheHello) {
  // A handshake record of 44 bytes holding a 40-byte ServerHello, cut after
  // its version.
  const Bytes hello_start = {22, 3, 1, 0, 44, 2, 0, 0, 40, 3, 1};
  struct Case {
    const char* what;
    Bytes reply;     // what the server writes before it closes
    int32_t result;  // what the handshake ends with
    int32_t alert;   // the alert received, -1 none
  };
  const Case cases[] = {
      {"close at once", {}, SSL_ERR_TLS_REFUSED, -1},
      {"close inside the record header", {22, 3, 1}, SSL_ERR_CLOSED, -1},
      {"close inside the ServerHello", hello_start, SSL_ERR_CLOSED, -1},
      {"protocol_version alert marked 3.3", {21, 3, 3, 0, 2, 2, 70}, SSL_ERR_ALERT, 70},
      {"protocol_version alert marked 3.1", {21, 3, 1, 0, 2, 2, 70}, SSL_ERR_ALERT, 70},
      {"handshake_failure alert marked 3.2", {21, 3, 2, 0, 2, 2, 40}, SSL_ERR_ALERT, 40},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Pair pair;
    SslHandle c = Ssl_NewConnection(&context_, 0, "localhost", 0);
    Ssl_SetSocket(c, pair.client);
    while (Ssl_GetState(c) != SSL_STATE_READ_SERVER_HELLO)
      ASSERT_EQ(Ssl_RunHandshake(c), SSL_ERR_AGAIN);
    EXPECT_FALSE(pair.Take().empty());
    if (!k.reply.empty()) {
      ASSERT_EQ(send(pair.peer, k.reply.data(), k.reply.size(), 0), ssize_t(k.reply.size()));
    }
    shutdown(pair.peer, SHUT_WR);
    int32_t rc;
    for (int i = 0; i < 10 && (rc = Ssl_RunHandshake(c)) == SSL_ERR_AGAIN; i++) {
    }
    EXPECT_EQ(rc, k.result);
    int32_t alert[3];
    EXPECT_EQ(Ssl_GetLastAlert(c, alert) != 0, k.alert >= 0);
    if (k.alert >= 0) {
      EXPECT_EQ(alert[0], 0);  // received, not sent
      EXPECT_EQ(alert[2], k.alert);
      EXPECT_TRUE(pair.Take().empty()) << "nothing answers a received alert";
    }
    Ssl_FreeConnection(c);
  }
}

TEST_F(SslContextTest, TemporaryKeyOnlyForExportSuites) {
  const Bytes cert =
      sslpeer::ReadFile(std::string(getenv("LARK_SOURCE_DIR") ? getenv("LARK_SOURCE_DIR") : ".") +
                        "/crypto/tests/data/v3_all.der");
  ASSERT_FALSE(cert.empty());
  SslSuiteConfig config;
  Ssl_GetSuiteConfig(&context_, &config);
  config.v3[config.v3_count++] = 9;  // RSA_EXPORT_WITH_RC4_40_MD5
  ASSERT_EQ(Ssl_SetSuiteConfig(&context_, &config), 0);
  struct Case {
    uint8_t code;    // the suite the server picks
    int32_t result;  // what the handshake ends with
    int32_t alert;   // the alert the client sends
  };
  // AES: a key exchange message is unexpected. Export: it is read, and its
  // signature (zeros) does not verify.
  for (const Case& k : {Case{0x2F, SSL_ERR_UNEXPECTED, 10}, Case{0x03, SSL_ERR_RSA, 51}}) {
    Pair pair;
    SslHandle c = Ssl_NewConnection(&context_, 0, "localhost", 0);
    Ssl_SetSocket(c, pair.client);
    Bytes hello = {3, 1};
    hello.resize(2 + 32);
    hello.push_back(0);
    hello.insert(hello.end(), {0x00, k.code, 0x00});
    Bytes list;
    list.reserve(3 + cert.size());
    list.insert(list.end(),
                {uint8_t(cert.size() >> 16), uint8_t(cert.size() >> 8), uint8_t(cert.size())});
    list.insert(list.end(), cert.begin(), cert.end());
    Bytes certificate;
    certificate.reserve(3 + list.size());
    certificate.insert(certificate.end(), {0, uint8_t(list.size() >> 8), uint8_t(list.size())});
    certificate.insert(certificate.end(), list.begin(), list.end());
    Bytes params = {0, 64};
    params.resize(2 + 64, 0xC5);
    params.insert(params.end(), {0, 1, 3, 0, 64});
    params.resize(params.size() + 64, 0);
    Bytes flight = HandMessage(2, hello);
    const Bytes cm = HandMessage(11, certificate), ske = HandMessage(12, params);
    flight.insert(flight.end(), cm.begin(), cm.end());
    flight.insert(flight.end(), ske.begin(), ske.end());
    const Bytes record = HandRecord(22, flight);
    ASSERT_EQ(send(pair.peer, record.data(), record.size(), 0), ssize_t(record.size()));
    int32_t rc;
    for (int i = 0; i < 100 && (rc = Ssl_RunHandshake(c)) == SSL_ERR_AGAIN; i++) {
    }
    EXPECT_EQ(rc, k.result);
    int32_t alert[3];
    ASSERT_TRUE(Ssl_GetLastAlert(c, alert));
    EXPECT_EQ(alert[2], k.alert);
    Ssl_FreeConnection(c);
  }
}

// An established connection over the null suite, for records written by hand.
SslHandle Established(SslContext* context, int socket, bool secure) {
  SslHandle h = Ssl_NewConnection(context, 0, "localhost", 0);
  Ssl_SetSocket(h, socket);
  auto* c = static_cast<SslConnection*>(Mem_LockHandle(h));
  c->state = SSL_STATE_ESTABLISHED;
  c->major = 3;
  c->minor = 1;
  c->alert_sender = Ssl_SendAlertTls;
  c->secure_renegotiation = secure ? 1 : 0;
  Mem_UnlockHandle(h);
  return h;
}

TEST_F(SslContextTest, HelloRequestNeedsSecureRenegotiation) {
  const Bytes hello_request = HandRecord(22, {0, 0, 0, 0});
  const Bytes data = HandRecord(23, {'o', 'k'});
  struct Case {
    bool allowed;    // option bit 9
    bool secure;     // the server signalled secure renegotiation
    int32_t result;  // Ssl_Read's answer
  };
  for (const Case& k : {Case{false, true, SSL_ERR_UNEXPECTED}, Case{true, false, 2},
                        Case{true, true, SSL_ERR_AGAIN}}) {
    Pair pair;
    SslHandle c = Established(&context_, pair.client, k.secure);
    Ssl_ChangeConnectionFlags(c, SSL_OPT_RENEGOTIATE, k.allowed);
    Bytes both = hello_request;
    both.insert(both.end(), data.begin(), data.end());
    ASSERT_EQ(send(pair.peer, both.data(), both.size(), 0), ssize_t(both.size()));
    char buffer[8];
    EXPECT_EQ(Ssl_Read(c, buffer, sizeof buffer), k.result);
    if (k.result == SSL_ERR_AGAIN) {
      EXPECT_EQ(Ssl_GetState(c), 1);  // a new handshake over the current ciphers
      EXPECT_TRUE(Ssl_GetStatus(c) & SSL_ST_RENEGOTIATING);
    }
    Ssl_FreeConnection(c);
  }
}

// ---- Live peers ----

// Flips one byte of the first server record of a chosen type that follows
// the server's ChangeCipherSpec, on its way to the client.
struct Tamper {
  int type = -1;           // content type of the record to change, -1 none
  bool middle = false;     // the middle byte of the body instead of the last
  bool after_ccs = false;  // a ChangeCipherSpec record went by
  bool hit = false;        // the record being read is the one to change
  bool done = false;       // a byte was changed
  int header = 0;          // header bytes of the current record seen
  uint8_t head[5] = {};
  int body_left = 0;  // body bytes still to come
  int body_length = 0;
} g_tamper;

int32_t TamperRecv(int32_t socket, void* buffer, int32_t count) {
  const int32_t n = Port_SocketRecv(socket, buffer, count);
  auto* b = static_cast<uint8_t*>(buffer);
  Tamper& t = g_tamper;
  for (int32_t i = 0; i < n; i++) {
    if (t.header < 5) {
      t.head[t.header++] = b[i];
      if (t.header == 5) {
        t.body_length = t.body_left = t.head[3] << 8 | t.head[4];
        t.hit = !t.done && t.after_ccs && t.head[0] == t.type;
        if (t.head[0] == 20) t.after_ccs = true;
      }
      continue;
    }
    const int at = t.body_length - t.body_left;
    if (t.hit && (t.middle ? at == t.body_length / 2 : t.body_left == 1)) {
      b[i] ^= 0x01;
      t.done = true;
    }
    if (--t.body_left == 0) t.header = 0;
  }
  return n;
}

class SslLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sslpeer::Certs::Made());
    ASSERT_TRUE(Ssl_InitContext(&context_, 3));
    ready_ = true;
    g_tamper = Tamper();
  }
  void TearDown() override {
    if (socket_ >= 0) Port_SocketClose(socket_);
    if (ready_) Ssl_TermContext(&context_);
  }

  // The test CA as a trusted root and the client certificate, with its key
  // in the store or (key_outside) for the host to sign with.
  void Trust(bool key_outside = false) {
    const sslpeer::Certs& certs = sslpeer::Certs::Get();
    ASSERT_EQ(X509_OpenLinkSet(&context_.links, STORE_READ_WRITE), 0);
    ASSERT_EQ(sslpeer::AddTestCaRoot(&context_.links), 0);
    int32_t index, ds, di;
    const AddCertRecord client = {1,
                                  STORE_TYPE_CLIENT,
                                  key_outside ? STORE_USE_CLIENT : STORE_USE_CLIENT | STORE_USE_KEY,
                                  "me",
                                  certs.client.data(),
                                  int32_t(certs.client.size()),
                                  key_outside ? nullptr : certs.client_key.data(),
                                  key_outside ? 0 : int32_t(certs.client_key.size())};
    ASSERT_EQ(X509_StoreAdd(&context_.links, &client, 0, &index, &ds, &di), 0);
    X509_CloseLinkSet(&context_.links);
  }

  SslHandle Open(int port, const char* host = "localhost", uint32_t flags = 0) {
    socket_ = sslpeer::Connect(port);
    EXPECT_GE(socket_, 0);
    SslHandle c = Ssl_NewConnection(&context_, flags, host, uintptr_t(port));
    Ssl_SetSocket(c, socket_);
    return c;
  }

  int32_t Handshake(SslHandle c) {
    return sslpeer::Drive(c, socket_, [&] { return Ssl_RunHandshake(c); });
  }

  // Sends a GET and reads until the peer closes; answers the text read.
  std::string Get(SslHandle c, int32_t* last = nullptr) {
    const char request[] = "GET / HTTP/1.0\r\n\r\n";
    int32_t rc = sslpeer::Drive(c, socket_, [&] { return Ssl_Write(c, request, 18); });
    EXPECT_EQ(rc, 18);
    std::string text;
    char buffer[4096];
    for (;;) {
      rc = sslpeer::Drive(c, socket_, [&] { return Ssl_Read(c, buffer, sizeof buffer); });
      if (rc <= 0) break;
      text.append(buffer, size_t(rc));
    }
    if (last) *last = rc;
    return text;
  }

  void Close(SslHandle c) {
    sslpeer::Drive(c, socket_, [&] { return Ssl_Write(c, nullptr, 0); });
    Ssl_FreeConnection(c);
    Port_SocketClose(socket_);
    socket_ = -1;
  }

  // Installs a host that is asked about certificate problems and answers
  // later; the bits it was asked about are kept here.
  const uint32_t& AskAboutCertificates() {
    asked_ = 0;
    Ssl_SetServerCertCallback(
        &context_,
        [](SslHandle, uint32_t bits, CertList*, void* user) {
          *static_cast<uint32_t*>(user) = bits;
          return 1;
        },
        &asked_);
    return asked_;
  }

  SslContext context_;
  bool ready_ = false;
  int32_t socket_ = -1;
  uint32_t asked_ = 0;  // the status bits the host was last asked about
};

struct SuiteCase {
  const char* server;  // "openssl" or "gnutls"
  const char* cipher;  // the server's cipher list or priority string
  int32_t row;         // the suite-table row expected
};
// Named in test output by its peer and ciphers (not by its bytes, padding
// included).
void PrintTo(const SuiteCase& c, std::ostream* out) {
  *out << c.server << " " << c.cipher;
}

class SslSuitesLive : public SslLive, public ::testing::WithParamInterface<SuiteCase> {};

TEST_P(SslSuitesLive, HandshakeAndGet) {
  const SuiteCase& s = GetParam();
  Trust();
  SslSuiteConfig config;
  Ssl_GetSuiteConfig(&context_, &config);
  config.v3_count = 1;
  config.v3[0] = s.row;
  ASSERT_EQ(Ssl_SetSuiteConfig(&context_, &config), 0);
  ASSERT_FALSE(std::string(s.server) == "gnutls" &&
               std::system("command -v gnutls-serv >/dev/null") != 0)
      << "gnutls-serv is not installed";
  sslpeer::Server server;
  const sslpeer::Certs& certs = sslpeer::Certs::Get();
  ASSERT_TRUE(server.Start(std::string(s.server) == "openssl"
                               ? sslpeer::OpenSslServer(certs, s.cipher)
                               : sslpeer::GnuTlsServer(certs, s.cipher)));
  SslHandle c = Open(server.port());
  ASSERT_EQ(Handshake(c), 0);
  int32_t suite = 0;
  Ssl_GetCipherSuite(c, &suite);
  EXPECT_EQ(suite, s.row);
  uint16_t version[2];
  Ssl_GetProtocolVersion(c, version);
  EXPECT_EQ(version[0], 3);
  EXPECT_EQ(version[1], 1);
  EXPECT_EQ(Ssl_ProbeIdle(c), SSL_ERR_AGAIN);  // nothing arrived: alive
  int32_t last = 0;
  const std::string page = Get(c, &last);
  EXPECT_EQ(page.rfind("HTTP/1.", 0), 0u) << page.substr(0, 80);
  EXPECT_NE(page.find("200"), std::string::npos);
  Close(c);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, SslSuitesLive,
    ::testing::Values(
        SuiteCase{"openssl", "AES128-SHA", 16}, SuiteCase{"openssl", "AES256-SHA", 17},
        SuiteCase{"openssl", "NULL-SHA", 8}, SuiteCase{"openssl", "NULL-MD5", 7},
        SuiteCase{"gnutls", "NONE:+VERS-TLS1.0:+3DES-CBC:+SHA1:+RSA:+COMP-NULL:%COMPAT", 15},
        SuiteCase{"gnutls", "NONE:+VERS-TLS1.0:+ARCFOUR-128:+SHA1:+RSA:+COMP-NULL:%COMPAT", 13},
        SuiteCase{"gnutls", "NONE:+VERS-TLS1.0:+ARCFOUR-128:+MD5:+RSA:+COMP-NULL:%COMPAT", 12}));

std::vector<int32_t> g_states;
void RecordState(SslHandle, int32_t, int32_t state, void*) {
  g_states.push_back(state);
}

TEST_F(SslLive, SessionResumption) {
  Trust();
  sslpeer::Server server;
  ASSERT_TRUE(server.Start(sslpeer::OpenSslServer(sslpeer::Certs::Get(), "AES128-SHA")));
  Ssl_SetStateCallback(&context_, RecordState, nullptr);
  for (int round = 0; round < 2; round++) {
    g_states.clear();
    SslHandle c = Open(server.port());
    ASSERT_EQ(Handshake(c), 0);
    const bool full = std::find(g_states.begin(), g_states.end(), 9) != g_states.end();
    EXPECT_EQ(full, round == 0) << "round " << round;
    CertList* chain = Ssl_GetPeerCertChain(c);
    ASSERT_NE(chain, nullptr);
    EXPECT_GE(X509_CertListCount(chain), 1);
    X509_FreeCertList(chain);
    EXPECT_NE(Get(c).find("200"), std::string::npos);
    Close(c);
  }
}

TEST_F(SslLive, RenegotiationOnHelloRequest) {
  Trust();
  sslpeer::Server server;
  std::vector<std::string> args = sslpeer::OpenSslServer(sslpeer::Certs::Get(), "AES128-SHA");
  args.erase(std::find(args.begin(), args.end(), "-www"));
  args.erase(std::find(args.begin(), args.end(), "-quiet"));
  ASSERT_TRUE(server.Start(args, true));
  Ssl_SetStateCallback(&context_, RecordState, nullptr);
  g_states.clear();
  SslHandle c = Open(server.port());
  ASSERT_EQ(Handshake(c), 0);
  EXPECT_EQ(std::count(g_states.begin(), g_states.end(), 9), 1);
  // The server asks for a new handshake; the client runs it inside its reads.
  server.Type("r\n");
  char buffer[64];
  int32_t rc = sslpeer::Drive(c, socket_, [&] {
    const int32_t r = Ssl_Read(c, buffer, sizeof buffer);
    return r == SSL_ERR_AGAIN && Ssl_GetState(c) == SSL_STATE_ESTABLISHED &&
                   std::count(g_states.begin(), g_states.end(), 9) == 2
               ? 1
               : r;
  });
  ASSERT_EQ(rc, 1);
  EXPECT_FALSE(Ssl_GetStatus(c) & SSL_ST_RENEGOTIATING);
  // Data flows under the new keys.
  server.Type("after\n");
  rc = sslpeer::Drive(c, socket_, [&] { return Ssl_Read(c, buffer, sizeof buffer); });
  ASSERT_GT(rc, 0);
  EXPECT_EQ(std::string(buffer, size_t(rc)), "after\n");
  Close(c);
}

TEST_F(SslLive, CompatibleHelloWhenSsl2IsEnabled) {
  Trust();
  sslpeer::Server server;
  ASSERT_TRUE(server.Start(sslpeer::OpenSslServer(sslpeer::Certs::Get(), "AES128-SHA")));
  // SSL 2.0 is off unless a setting turns it on; then the hello is framed
  // as SSL 2.0 and offers TLS as well, and a TLS answer carries on as TLS.
  Ssl_SetContextFlags(&context_, SSL_OPT_SSL2, 1);
  SslHandle c = Open(server.port());
  ASSERT_EQ(Handshake(c), 0);
  uint16_t version[2];
  Ssl_GetProtocolVersion(c, version);
  EXPECT_EQ(version[1], 1);
  EXPECT_NE(Get(c).find("200"), std::string::npos);
  Close(c);
}

TEST_F(SslLive, CertificateProblemsAreRefusedUnlessSomeoneIsAsked) {
  sslpeer::Server server;
  ASSERT_TRUE(server.Start(sslpeer::OpenSslServer(sslpeer::Certs::Get(), "AES128-SHA")));
  // No trust anchor and nobody to ask.
  SslHandle c = Open(server.port());
  EXPECT_EQ(Handshake(c), SSL_ERR_CERT_NO_ANCHOR);
  int32_t alert[3];
  ASSERT_TRUE(Ssl_GetLastAlert(c, alert));
  EXPECT_EQ(alert[0], 1);
  EXPECT_EQ(alert[2], 43);
  Ssl_FreeConnection(c);
  Port_SocketClose(socket_);
  // A trusted chain for another host name.
  Trust();
  c = Open(server.port(), "127.0.0.1");
  EXPECT_EQ(Handshake(c), SSL_ERR_CERT_REFUSED);
  ASSERT_TRUE(Ssl_GetLastAlert(c, alert));
  EXPECT_EQ(alert[2], 42);
  Ssl_FreeConnection(c);
  Port_SocketClose(socket_);
  // Asked, the user accepts the mismatch.
  const uint32_t& asked = AskAboutCertificates();
  c = Open(server.port(), "127.0.0.1");
  int32_t rc = Handshake(c);
  EXPECT_EQ(rc, SSL_ERR_AGAIN);
  EXPECT_EQ(asked, 2u);
  Ssl_AnswerServerCertPrompt(c, asked, 1);
  EXPECT_EQ(Handshake(c), 0);
  Close(c);
  // Asked, the user refuses: bits 4 and 2 give the host mismatch's alert.
  Ssl_ClearSessionCache(&context_);
  c = Open(server.port(), "127.0.0.1");
  EXPECT_EQ(Handshake(c), SSL_ERR_AGAIN);
  Ssl_AnswerServerCertPrompt(c, 6, 0);
  EXPECT_EQ(Handshake(c), SSL_ERR_CERT_REFUSED);
  ASSERT_TRUE(Ssl_GetLastAlert(c, alert));
  EXPECT_EQ(alert[2], 42);
  Ssl_FreeConnection(c);
}

// A server key shorter than 1024 bits is a certificate problem of its own:
// refused with nobody to ask; asked about otherwise, and the default answer
// for it is refusal.
TEST_F(SslLive, ShortServerKeyIsACertificateProblem) {
  const sslpeer::Certs& certs = sslpeer::Certs::Get();
  const std::string script =
      "cd " + certs.dir +
      " && openssl req -new -newkey rsa:512 -nodes -keyout weak.key -subj /CN=localhost"
      " -out weak.csr"
      " && openssl x509 -req -sha1 -in weak.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
      " -days 3650 -extfile server.ext -out weak.pem";
  ASSERT_EQ(std::system(("(" + script + ") >/dev/null 2>&1").c_str()), 0)
      << "openssl could not make a 512-bit certificate";
  Trust();
  std::vector<std::string> args = sslpeer::OpenSslServer(certs, "AES128-SHA");
  for (std::string& a : args) {
    if (a == certs.dir + "/server.pem") a = certs.dir + "/weak.pem";
    if (a == certs.dir + "/server.key") a = certs.dir + "/weak.key";
  }
  sslpeer::Server server;
  ASSERT_TRUE(server.Start(args));
  SslHandle c = Open(server.port());
  EXPECT_EQ(Handshake(c), SSL_ERR_CERT_REFUSED);
  int32_t alert[3];
  ASSERT_TRUE(Ssl_GetLastAlert(c, alert));
  EXPECT_EQ(alert[2], 43);
  Ssl_FreeConnection(c);
  Port_SocketClose(socket_);
  const uint32_t& asked = AskAboutCertificates();
  c = Open(server.port());
  EXPECT_EQ(Handshake(c), SSL_ERR_AGAIN);
  EXPECT_EQ(asked, X509_STATUS_WEAK_KEY);
  EXPECT_TRUE(X509_MustRefuse(asked));
  Ssl_AnswerServerCertPrompt(c, asked, 0);
  EXPECT_EQ(Handshake(c), SSL_ERR_CERT_REFUSED);
  Ssl_FreeConnection(c);
}

TEST_F(SslLive, ClientCertificateOnlyWhenChosen) {
  Trust();
  sslpeer::Server server;
  const sslpeer::Certs& certs = sslpeer::Certs::Get();
  ASSERT_TRUE(server.Start(sslpeer::OpenSslServer(
      certs, "AES128-SHA", {"-Verify", "1", "-CAfile", certs.dir + "/ca.pem"})));
  // No callback: nothing is sent and the server refuses.
  SslHandle c = Open(server.port());
  EXPECT_EQ(Handshake(c), SSL_ERR_ALERT);
  Ssl_FreeConnection(c);
  Port_SocketClose(socket_);
  // The callback sees the one candidate and chooses it.
  static int32_t candidates;
  candidates = -1;
  Ssl_SetClientCertCallback(
      &context_,
      [](SslHandle, CertListSet* set, void*) {
        candidates = X509_CertListSetCount(set);
        return 1;
      },
      nullptr);
  c = Open(server.port());
  EXPECT_EQ(Handshake(c), SSL_ERR_AGAIN);
  EXPECT_EQ(candidates, 1);
  Ssl_AnswerClientCertPrompt(c, 0);
  ASSERT_EQ(Handshake(c), 0);
  EXPECT_NE(Get(c).find("200"), std::string::npos);
  Close(c);
}

TEST_F(SslLive, ClientSignatureFromTheHost) {
  Trust(true);
  sslpeer::Server server;
  const sslpeer::Certs& certs = sslpeer::Certs::Get();
  ASSERT_TRUE(server.Start(sslpeer::OpenSslServer(
      certs, "AES128-SHA", {"-Verify", "1", "-CAfile", certs.dir + "/ca.pem"})));
  Ssl_SetClientCertCallback(
      &context_, [](SslHandle, CertListSet*, void*) { return 1; }, nullptr);
  static Bytes signed_hash;
  Ssl_SetClientSignCallback(
      &context_,
      [](SslHandle, const uint8_t*, int32_t, const uint8_t* bytes, int32_t length, void*) {
        const Bytes& der = sslpeer::Certs::Get().client_key;
        RsaKey key;
        Crypt_RsaKeyInit(&key, 0);
        signed_hash.assign(256, 0);
        uint32_t n = 0;
        const bool ok = Crypt_RsaKeyFromDer(&key, der.data(), uint32_t(der.size())) &&
                        Crypt_RsaPrivateEncrypt(&key, bytes, uint32_t(length), signed_hash.data(),
                                                &n) == RSA_OK;
        signed_hash.resize(ok ? n : 0);
        Crypt_RsaKeyTerm(&key);
        return ok ? 1 : 0;
      },
      nullptr);
  SslHandle c = Open(server.port());
  EXPECT_EQ(Handshake(c), SSL_ERR_AGAIN);  // the client certificate is chosen
  Ssl_AnswerClientCertPrompt(c, 0);
  EXPECT_EQ(Handshake(c), SSL_ERR_AGAIN);  // the host signs
  ASSERT_EQ(signed_hash.size(), 128u);
  EXPECT_EQ(Ssl_AnswerClientSign(c, signed_hash.data(), int32_t(signed_hash.size()), 0), 0);
  ASSERT_EQ(Handshake(c), 0);
  EXPECT_NE(Get(c).find("200"), std::string::npos);
  Close(c);
}

TEST_F(SslLive, BadMacAndBadPaddingGetTheSameAlert) {
  Trust();
  sslpeer::Server server;
  ASSERT_TRUE(server.Start(sslpeer::OpenSslServer(sslpeer::Certs::Get(), "AES128-SHA")));
  Ssl_SetSocketFunctions(&context_, TamperRecv, nullptr);
  // The Finished's last byte is padding; a middle byte is under the MAC.
  for (const bool middle : {false, true}) {
    g_tamper = Tamper();
    g_tamper.type = 22;
    g_tamper.middle = middle;
    SslHandle c = Open(server.port());
    EXPECT_EQ(Handshake(c), SSL_ERR_BAD_MAC) << "middle " << middle;
    int32_t alert[3];
    ASSERT_TRUE(Ssl_GetLastAlert(c, alert));
    EXPECT_EQ(alert[0], 1);
    EXPECT_EQ(alert[1], 2);
    EXPECT_EQ(alert[2], 20);
    Ssl_FreeConnection(c);
    Port_SocketClose(socket_);
    socket_ = -1;
  }
  // A bad MAC on data: the first read answers -2, the next sends the alert.
  g_tamper = Tamper();
  g_tamper.type = 23;
  g_tamper.middle = true;
  SslHandle c = Open(server.port());
  ASSERT_EQ(Handshake(c), 0);
  ASSERT_EQ(sslpeer::Drive(c, socket_, [&] { return Ssl_Write(c, "GET / HTTP/1.0\r\n\r\n", 18); }),
            18);
  char buffer[100];
  int32_t rc;
  while ((rc = Ssl_Read(c, buffer, sizeof buffer)) == SSL_ERR_AGAIN &&
         Ssl_GetState(c) == SSL_STATE_ESTABLISHED)
    Port_SocketWait(socket_, PORT_WAIT_READ);
  EXPECT_EQ(rc, SSL_ERR_AGAIN);
  EXPECT_EQ(Ssl_Read(c, buffer, sizeof buffer), SSL_ERR_BAD_MAC);
  EXPECT_EQ(Ssl_Read(c, buffer, sizeof buffer), SSL_ERR_BAD_MAC);
  Ssl_FreeConnection(c);
}

TEST_F(SslLive, WritesAndClose) {
  Trust();
  sslpeer::Server server;
  ASSERT_TRUE(server.Start(sslpeer::OpenSslServer(sslpeer::Certs::Get(), "AES256-SHA")));
  SslHandle c = Open(server.port());
  char buffer[16];
  EXPECT_EQ(Ssl_Read(c, buffer, 0), SSL_ERR_FAILED);
  EXPECT_EQ(Ssl_Read(c, buffer, sizeof buffer), SSL_ERR_AGAIN);  // the handshake runs
  ASSERT_EQ(Handshake(c), 0);
  // With the empty-record option a CBC connection sends an empty record first.
  Ssl_ChangeConnectionFlags(c, SSL_OPT_EMPTY_RECORD, 1);
  Bytes big(20000, 'x');
  std::memcpy(big.data(), "GET / HTTP/1.0\r\nX: ", 19);
  std::memcpy(big.data() + 16382, "\r\n", 2);
  EXPECT_EQ(sslpeer::Drive(c, socket_, [&] { return Ssl_Write(c, big.data(), 20000); }), 16384);
  EXPECT_EQ(Ssl_Write(c, nullptr, 0), 0);  // close_notify
  EXPECT_EQ(Ssl_Write(c, "x", 1), SSL_ERR_FAILED);
  Ssl_FreeConnection(c);
}

}  // namespace
