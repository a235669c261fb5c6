/*
 * Runs the SSL 2.0 client against a scripted server in the same process, with no real socket. The
 * connection's send function passes bytes straight to the server object and its receive function
 * takes from the server's output queue, so everything happens on one thread in a fixed order. A
 * test adjusts script_ and the context, calls Run, then looks at what the server recorded. Run
 * drives the handshake and answers whatever question it stops at: the trust in the server
 * certificate, the choice of a client certificate or a signature made outside. Derived fixtures
 * add a client certificate and an outside signer.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "crypto/cert_list.h"
#include "crypto/cert_store.h"
#include "crypto/rsa.h"
#include "crypto/ssl2.h"
#include "crypto/ssl_conn.h"
#include "crypto/ssl_context.h"
#include "crypto/ssl_suites.h"
#include "crypto/tests/ssl2_server.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Looks under LARK_SOURCE_DIR, or the current directory when that is not set. A missing file gives
// an empty result, which for the key makes the setup fail when it is parsed.
Bytes Load(const std::string& name) {
  const char* source = getenv("LARK_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/crypto/tests/data/" + name,
                   std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The socket functions get only a socket number and no user pointer, so they find the server here.
// It must be set before the handshake starts, and only one server can be active at a time.
Ssl2Server* g_server;

int32_t ServerRecv(int32_t, void* buffer, int32_t count) {
  // With nothing queued the connection is told to try again, which the callers see as
  // SSL_ERR_AGAIN.
  if (g_server->out.empty()) return -2;
  // Hands over no more than is queued, so the connection must cope with reads shorter than it
  // asked for.
  const int32_t n = std::min<int32_t>(count, int32_t(g_server->out.size()));
  memcpy(buffer, g_server->out.data(), size_t(n));
  g_server->out.erase(g_server->out.begin(), g_server->out.begin() + n);
  return n;
}

int32_t ServerSend(int32_t, const void* buffer, int32_t count) {
  // The server handles the bytes inside the client's send call, so no thread or waiting is needed
  // for it to react.
  g_server->Receive(static_cast<const uint8_t*>(buffer), size_t(count));
  return count;
}

int AskUser(SslHandle, uint32_t, CertList*, void* user) {
  *static_cast<int*>(user) += 1;
  // Returns 1 without having answered. The connection then stays in the waiting state until Run
  // gives the answer.
  return 1;
}

// A host that answers the trust question inside the callback itself.
int AnswerAtOnce(SslHandle connection, uint32_t status, CertList*, void* user) {
  *static_cast<int*>(user) += 1;
  return Ssl_AnswerServerCertPrompt(connection, status, 1) >= 0;
}

// The same, saying no.
int RefuseAtOnce(SslHandle connection, uint32_t status, CertList*, void* user) {
  *static_cast<int*>(user) += 1;
  // This too returns 1 when the answer was taken: the refusal is the 0 passed in the call, not the
  // result of the callback.
  return Ssl_AnswerServerCertPrompt(connection, status, 0) >= 0;
}

struct Choice {
  int asked = 0;        // times the callback ran
  int32_t offered = 0;  // candidates it was shown
};

// Records what was offered but chooses nothing. The choice is the index that Run passes on later.
int ChooseCertificate(SslHandle, CertListSet* candidates, void* user) {
  auto* choice = static_cast<Choice*>(user);
  choice->asked++;
  choice->offered = X509_CertListSetCount(candidates);
  return 1;
}

// Holds a context that speaks only SSL 2.0 and a script for a server that accepts it. Some tests
// call SetUp and TearDown themselves to get a fresh pair for each case.
class Ssl2Handshake : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Ssl_InitContext(&context_, 5));
    // Clears every version before switching SSL 2.0 on. In the opposite order no version would be
    // left.
    Ssl_SetContextFlags(&context_, SSL_OPT_VERSIONS, 0);
    Ssl_SetContextFlags(&context_, SSL_OPT_SSL2, 1);
    Ssl_SetSocketFunctions(&context_, ServerRecv, ServerSend);
    Ssl_SetServerCertCallback(&context_, AskUser, &asked_);
    // Triple DES first, then RC4.
    const SslSuiteConfig config = {2, 0, {6, 3}, {}};
    // The counts say two SSL 2.0 suites and no later ones. Suites 6 and 3 appear in the hello as
    // 07 00 C0 and 01 00 80.
    ASSERT_EQ(Ssl_SetSuiteConfig(&context_, &config), 0);
    script_ = Ssl2ServerScript();
    der_ = Load("k1024.der");
    Crypt_RsaKeyInit(&key_, 0);
    ASSERT_EQ(Crypt_RsaKeyFromDer(&key_, der_.data(), uint32_t(der_.size())), 1);
    script_.certificate = Load("v1_sha1.der");
    // The server uses the same key to open the master key, so key_ must live as long as the server
    // does.
    script_.key = &key_;
    // Three bytes for each cipher kind, here the same two that the client is configured to offer.
    script_.kinds = {7, 0, 0xC0, 1, 0, 0x80};
  }
  void TearDown() override {
    // The connection goes before the context it was made from. A test that frees h_ itself must
    // set it to null, or it would be freed again here.
    if (h_) Ssl_FreeConnection(h_);
    Ssl_TermContext(&context_);
    Crypt_RsaKeyTerm(&key_);
  }

  // Runs the handshake against a server following the script, answering
  // the trust question with `accept` and the client-certificate question
  // with `index`.
  int32_t Run(int accept = 1, int32_t index = 0) {
    // Each run gets a new server, so script changes must come before the call, and records of an
    // earlier run have to be saved first.
    server_ = std::make_unique<Ssl2Server>(script_);
    g_server = server_.get();
    h_ = Ssl_NewConnection(&context_, 0, "ssl2.test", 1);
    EXPECT_NE(h_, nullptr);
    // Just a number to pass along; ServerRecv and ServerSend ignore it.
    Ssl_SetSocket(h_, 3);
    int32_t rc = SSL_ERR_AGAIN;
    // The limit turns a handshake that makes no progress into a failed test with SSL_ERR_AGAIN
    // instead of an endless loop.
    for (int i = 0; i < 200 && rc == SSL_ERR_AGAIN; i++) {
      // One waiting flag serves several questions, so the state tells them apart: below 47 it is
      // the server certificate that waits for an answer.
      if ((Ssl_GetStatus(h_) & SSL_ST_WAITING) && Ssl_GetState(h_) < 47) {
        Ssl_AnswerServerCertPrompt(h_, 1, accept);
      } else if (!signature_.empty()) {
        Ssl_AnswerClientSign(h_, signature_.data(), int32_t(signature_.size()), 0);
        // Emptied so that the signature is handed over once and a later wait is not taken for this
        // one.
        signature_.clear();
      } else if (Ssl_GetStatus(h_) & SSL_ST_WAITING) {
        Ssl_AnswerClientCertPrompt(h_, index);
      }
      // Runs after the answer, since a waiting connection can't move on until it has one.
      rc = Ssl_RunHandshake(h_);
    }
    return rc;
  }

  SslContext context_;
  Bytes signature_;  // made by an outside signer, waiting to be handed over
  Bytes der_;        // the key refers to these bytes
  RsaKey key_;
  Ssl2ServerScript script_;
  std::unique_ptr<Ssl2Server> server_;
  SslHandle h_ = nullptr;
  int asked_ = 0;
};

TEST_F(Ssl2Handshake, FullHandshakeThenSessionHit) {
  ASSERT_EQ(Run(), 0);
  EXPECT_FALSE(server_->failed);
  EXPECT_EQ(asked_, 1);
  EXPECT_EQ(Ssl_GetState(h_), SSL_STATE_ESTABLISHED);
  uint16_t version[2];
  Ssl_GetProtocolVersion(h_, version);
  EXPECT_EQ(version[0], 2);
  // The hello offers the configured kinds in their order.
  EXPECT_EQ(server_->hello[3] << 8 | server_->hello[4], 6);
  // The kinds begin at byte 9, after the message type and four 2-byte fields: the version and the
  // lengths of the kinds, the session id and the challenge.
  EXPECT_EQ(Bytes(server_->hello.begin() + 9, server_->hello.begin() + 15),
            Bytes({7, 0, 0xC0, 1, 0, 0x80}));
  // A full-strength cipher sends no part of the key in clear. Triple DES needs 24 secret bytes,
  // and the 8 bytes of key argument are its initial vector.
  EXPECT_TRUE(server_->clear_key.empty());
  EXPECT_EQ(server_->secret_key.size(), 24u);
  EXPECT_EQ(server_->key_arg.size(), 8u);
  // The client's finished message is the type byte 3 followed by the connection id the server
  // gave.
  Bytes id = {3};
  id.insert(id.end(), server_->ConnectionId().begin(), server_->ConnectionId().end());
  EXPECT_EQ(server_->finished, id);
  // A second connection resumes: no CLIENT-MASTER-KEY, the cached master key.
  Bytes master = server_->clear_key;
  // The master key is the clear part followed by the secret part. It is saved now because the next
  // Run replaces the server that holds them.
  master.insert(master.end(), server_->secret_key.begin(), server_->secret_key.end());
  script_.session_hit = true;
  script_.hit_master = master;
  script_.hit_key_arg = server_->key_arg;
  script_.hit_kind = {7, 0, 0xC0};
  // Only the connection is freed. The context stays, and with it the session that the second run
  // resumes.
  Ssl_FreeConnection(h_);
  h_ = nullptr;
  ASSERT_EQ(Run(), 0);
  EXPECT_FALSE(server_->failed);
  EXPECT_EQ(server_->records_in, 2);  // CLIENT-HELLO and CLIENT-FINISHED only
  EXPECT_EQ(server_->hello[5] << 8 | server_->hello[6], 4);  // the cached session id
}

TEST_F(Ssl2Handshake, ExportKeySendsElevenClearBytes) {
  SslSuiteConfig config = {1, 0, {1}, {}};
  ASSERT_EQ(Ssl_SetSuiteConfig(&context_, &config), 0);
  // The server must offer the export kind too, or the two sides would have no cipher in common.
  script_.kinds = {2, 0, 0x80};
  ASSERT_EQ(Run(), 0);
  EXPECT_FALSE(server_->failed);
  // The 16-byte master key is split: 11 bytes travel in clear and only the last 5 are encrypted.
  EXPECT_EQ(server_->clear_key.size(), 11u);
  EXPECT_EQ(server_->secret_key.size(), 5u);
}

// Each row spoils one thing in the script and names both the client's result and the error message
// the server should have received, if there is one.
TEST_F(Ssl2Handshake, FailuresAndErrors) {
  struct Case {
    const char* what;
    void (*change)(Ssl2ServerScript*);
    int32_t result;
    int sent_error;  // what the server heard, 0 nothing
  } cases[] = {
      {"no cipher in common",
       [](Ssl2ServerScript* s) {
         // A well-formed kind that the client did not offer, so nothing matches.
         s->kinds = {6, 0, 0x40};
       },
       SSL_ERR_NO_SUITE, 1},
      {"no cipher at all", [](Ssl2ServerScript* s) { s->kinds.clear(); }, SSL_ERR_UNEXPECTED, 1},
      {"bad server verify", [](Ssl2ServerScript* s) { s->bad_verify = true; }, SSL_ERR_UNEXPECTED,
       0},
      {"certificate type", [](Ssl2ServerScript* s) { s->certificate_type = 2; }, SSL_ERR_UNEXPECTED,
       6},
      {"no certificate", [](Ssl2ServerScript* s) { s->certificate.clear(); }, SSL_ERR_UNEXPECTED,
       0},
      {"version 3", [](Ssl2ServerScript* s) { s->version = 3; }, SSL_ERR_UNEXPECTED, 0},
      {"server error", [](Ssl2ServerScript* s) { s->hello_error = 1; }, SSL_ERR_ALERT, 0},
  };
  for (const Case& c : cases) {
    // Restores the default script, so that the change made for one row does not carry over to the
    // next.
    SetUp();
    c.change(&script_);
    EXPECT_EQ(Run(), c.result) << c.what;
    if (c.sent_error)
      EXPECT_EQ(server_->errors, std::vector<int>({c.sent_error})) << c.what;
    else
      EXPECT_EQ(server_->errors, std::vector<int>()) << c.what;
    TearDown();
    // TearDown frees the connection but leaves the pointer, which must not be freed a second time.
    h_ = nullptr;
  }
  // Leaves a live context and key for the TearDown that the test framework will still call.
  SetUp();
}

// Client authentication is not enabled here, so the client answers the request with an error
// message. The server accepts that and the handshake completes.
TEST_F(Ssl2Handshake, CertificateRequestWithoutCertificate) {
  script_.request_certificate = true;
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(server_->errors, std::vector<int>({SSL2_PE_NO_CERTIFICATE}));
  // The connection still remembers that a certificate was asked for.
  EXPECT_NE(Ssl_GetStatus(h_) & SSL_ST_CERT_REQUESTED, 0u);
}

class Ssl2ClientAuth : public Ssl2Handshake {
 protected:
  void SetUp() override {
    Ssl2Handshake::SetUp();
    // The server's own certificate and key double as the client's, so that
    // its issuer matches the server certificate's issuer.
    ASSERT_EQ(X509_OpenLinkSet(&context_.links, STORE_READ_WRITE), 0);
    // The record points at the bytes of script_ and der_ and copies nothing itself, so both must
    // be filled before this.
    const AddCertRecord mine = {
        1,           STORE_TYPE_CLIENT,          KeyUse(),
        "me",        script_.certificate.data(), int32_t(script_.certificate.size()),
        der_.data(), int32_t(der_.size())};
    int32_t index, ds, di;
    ASSERT_EQ(X509_StoreAdd(&context_.links, &mine, 0, &index, &ds, &di), 0);
    // The store is open only while the record is added; the handshake starts with the link set
    // closed.
    X509_CloseLinkSet(&context_.links);
    Ssl_SetContextFlags(&context_, SSL_OPT_CLIENT_AUTH_V2, 1);
    Ssl_SetClientCertCallback(&context_, ChooseCertificate, &choice_);
    script_.request_certificate = true;
  }

  // With STORE_USE_KEY the client signs with the stored key itself.
  virtual uint32_t KeyUse() { return STORE_USE_CLIENT | STORE_USE_KEY; }

  Choice choice_;
};

// The key is held outside: the host signs through the client-signature
// callback and hands the signature over later.
class Ssl2OutsideSigner : public Ssl2ClientAuth {
 protected:
  void SetUp() override {
    // Comes first because it initializes the context on which the callback is set.
    Ssl2ClientAuth::SetUp();
    Ssl_SetClientSignCallback(
        &context_,
        [](SslHandle, const uint8_t*, int32_t, const uint8_t* bytes, int32_t length, void* user) {
          // The lambda captures nothing, so that it can serve as a plain function pointer; the
          // fixture arrives through the user argument.
          auto* self = static_cast<Ssl2OutsideSigner*>(user);
          // The client's key has 1024 bits, so its signature takes 128 bytes.
          self->signature_.assign(128, 0);
          uint32_t n = 0;
          const bool ok = Crypt_RsaPrivateEncrypt(&self->key_, bytes, uint32_t(length),
                                                  self->signature_.data(), &n) == RSA_OK;
          // A failed signature becomes an empty one, which Run treats as nothing to hand over.
          self->signature_.resize(ok ? n : 0);
          return ok ? 1 : 0;
        },
        this);
  }
  // Without STORE_USE_KEY the stored key is not used for signing and the callback is asked. SetUp
  // of the base class makes the call, so this override already decides how the record is stored.
  uint32_t KeyUse() override { return STORE_USE_CLIENT; }
};

TEST_F(Ssl2OutsideSigner, SignatureHandedOverLater) {
  // Run first answers with certificate 0. When it then finds signature_ filled by the callback, it
  // hands that over in a later round.
  ASSERT_EQ(Run(1, 0), 0);
  EXPECT_TRUE(server_->client_cert_verified);
  EXPECT_TRUE(server_->errors.empty());
}

TEST_F(Ssl2ClientAuth, ChosenCertificateIsSignedForTheServer) {
  ASSERT_EQ(Run(1, 0), 0);
  EXPECT_EQ(choice_.asked, 1);
  // The store holds one client certificate, and its issuer matches that of the server's
  // certificate.
  EXPECT_EQ(choice_.offered, 1);
  EXPECT_TRUE(server_->client_cert_verified);
  EXPECT_TRUE(server_->errors.empty());
}

TEST_F(Ssl2ClientAuth, BadCertificateAnswerIsTolerated) {
  // The server complains about the certificate, yet the client carries on and the signature it
  // sent still verifies.
  script_.certificate_answer = SSL2_PE_BAD_CERTIFICATE;
  ASSERT_EQ(Run(1, 0), 0);
  EXPECT_TRUE(server_->client_cert_verified);
}

TEST_F(Ssl2ClientAuth, NoneChosenOrRefused) {
  // -1: no certificate, the server hears NO-CERTIFICATE and goes on.
  ASSERT_EQ(Run(1, -1), 0);
  EXPECT_EQ(server_->errors, std::vector<int>({SSL2_PE_NO_CERTIFICATE}));
  EXPECT_TRUE(server_->client_cert.empty());
  // Run stores a new connection in h_, so the old one has to be freed before each further run.
  Ssl_FreeConnection(h_);
  h_ = nullptr;
  // Any other answer refuses the handshake.
  EXPECT_EQ(Run(1, 7), SSL_ERR_FAILED);
  EXPECT_TRUE(server_->client_cert.empty());
  Ssl_FreeConnection(h_);
  h_ = nullptr;
  // Without client authentication enabled nobody is asked.
  Ssl_SetContextFlags(&context_, SSL_OPT_CLIENT_AUTH_V2, 0);
  // Reset so that the count below covers the last run only.
  choice_ = Choice();
  ASSERT_EQ(Run(1, 0), 0);
  EXPECT_EQ(choice_.asked, 0);
  EXPECT_EQ(server_->errors, std::vector<int>({SSL2_PE_NO_CERTIFICATE}));
}

TEST_F(Ssl2Handshake, ApplicationDataBothWays) {
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Ssl_Write(h_, "GET /", 5), 5);
  EXPECT_EQ(server_->data_in, Bytes({'G', 'E', 'T', ' ', '/'}));
  // A long write goes in records the 3-byte header can carry.
  const Bytes big(20000, 0x5A);
  // One call writes one record, and the caller must send the rest. The 3-byte header allows 16383
  // bytes; the largest multiple of the 8-byte cipher block below that is 16376, and 16 of those
  // are the MAC, leaving 16360.
  EXPECT_EQ(Ssl_Write(h_, big.data(), 20000), 16360);
  EXPECT_FALSE(server_->failed);
  EXPECT_EQ(server_->data_in.size(), 5u + 16360u);
  EXPECT_EQ(Ssl_Write(h_, nullptr, 0), 0);
  char buffer[8];
  EXPECT_EQ(Ssl_Read(h_, buffer, 8), SSL_ERR_AGAIN);
  // Nothing has arrived, so the idle connection is still good and the probe reports the same as a
  // read would.
  EXPECT_EQ(Ssl_ProbeIdle(h_), SSL_ERR_AGAIN);
  server_->SendData({'h', 'e', 'l', 'l', 'o', ' ', 'y', 'o', 'u'});
  ASSERT_EQ(Ssl_Read(h_, buffer, 8), 8);
  EXPECT_EQ(std::string(buffer, 8), "hello yo");
  // The ninth byte was kept by the connection from the record already decrypted; the server sent
  // nothing more.
  ASSERT_EQ(Ssl_Read(h_, buffer, 8), 1);
  EXPECT_EQ(buffer[0], 'u');
  // Two records arriving together come out one after the other.
  server_->SendData({'a', 'b'});
  server_->SendData({'c'});
  // A read stops at the end of a record, even though there is room for the next one and it is
  // already queued.
  ASSERT_EQ(Ssl_Read(h_, buffer, 8), 2);
  ASSERT_EQ(Ssl_Read(h_, buffer + 2, 8), 1);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  server_->SendData({1});
  EXPECT_EQ(Ssl_ProbeIdle(h_), SSL_ERR_FAILED);  // data on an idle connection
}

TEST_F(Ssl2Handshake, LongRecordFromTheServer) {
  script_.kinds = {1, 0, 0x80};  // RC4: a 2-byte header carries up to 32767 bytes
  ASSERT_EQ(Run(), 0);
  // The 32767 bytes of the header's limit less the 16 of the MAC. RC4 is a stream cipher and needs
  // no padding.
  Bytes data(32751);
  // The value changes at each step and repeats only after 256 bytes, so lost or shifted pieces
  // show in the comparison.
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7);
  server_->SendData(data);
  Bytes got(40000);
  ASSERT_EQ(Ssl_Read(h_, got.data(), 40000), 32751);
  got.resize(32751);
  EXPECT_EQ(got, data);
}

TEST_F(Ssl2Handshake, RefusedCertificateSendsBadCertificate) {
  // Without anyone to ask, the self-signed certificate is refused.
  Ssl_SetServerCertCallback(&context_, nullptr, nullptr);
  EXPECT_EQ(Run(), SSL_ERR_CERT_NO_ANCHOR);
  EXPECT_EQ(server_->errors, std::vector<int>({SSL2_PE_BAD_CERTIFICATE}));
  Ssl_FreeConnection(h_);
  h_ = nullptr;
  // The user says no.
  Ssl_SetServerCertCallback(&context_, AskUser, &asked_);
  // The callback postpones the question and Run then answers it with 0, which must end as if
  // nobody had been there to ask.
  EXPECT_EQ(Run(0), SSL_ERR_CERT_NO_ANCHOR);
  EXPECT_EQ(server_->errors, std::vector<int>({SSL2_PE_BAD_CERTIFICATE}));
  int32_t alert[3];
  ASSERT_EQ(Ssl_GetLastAlert(h_, alert), 1);
  // Checks two entries in one comparison: the first must be 1 and the third the error code.
  EXPECT_EQ(alert[0] * 100 + alert[2], 100 + SSL2_PE_BAD_CERTIFICATE);
}

// An answer given inside the callback is heard: the handshake goes on
// without waiting for a second answer, and a refusal ends it with the
// error message instead of going on with the refused certificate.
TEST_F(Ssl2Handshake, AnAnswerInsideTheCallbackIsHeard) {
  struct Case {
    const char* what;
    SslServerCertFn answer;
    int32_t result;
    std::vector<int> errors;  // what the server heard
  } cases[] = {
      {"accepted", AnswerAtOnce, 0, {}},
      {"refused", RefuseAtOnce, SSL_ERR_CERT_NO_ANCHOR, {SSL2_PE_BAD_CERTIFICATE}},
  };
  for (const Case& c : cases) {
    SetUp();
    // Replaces the AskUser callback that SetUp has just installed, so it must follow it.
    Ssl_SetServerCertCallback(&context_, c.answer, &asked_);
    server_ = std::make_unique<Ssl2Server>(script_);
    g_server = server_.get();
    h_ = Ssl_NewConnection(&context_, 0, "ssl2.test", 1);
    ASSERT_NE(h_, nullptr);
    Ssl_SetSocket(h_, 3);
    int32_t rc = SSL_ERR_AGAIN;
    // Drives the handshake here and not through Run, which would answer a waiting connection and
    // so hide a lost answer.
    for (int i = 0; i < 200 && rc == SSL_ERR_AGAIN; i++) {
      ASSERT_FALSE(Ssl_GetStatus(h_) & SSL_ST_WAITING) << c.what << ": stalled after an answer";
      rc = Ssl_RunHandshake(h_);
    }
    EXPECT_EQ(rc, c.result) << c.what;
    EXPECT_EQ(asked_, 1) << c.what;
    EXPECT_EQ(server_->errors, c.errors) << c.what;
    if (c.result != 0) {
      EXPECT_NE(Ssl_GetState(h_), SSL_STATE_ESTABLISHED) << c.what;
      EXPECT_TRUE(server_->secret_key.empty()) << c.what << ": a master key was sent";
    }
    TearDown();
    h_ = nullptr;
    // SetUp does not reset the counter, and each case expects exactly one question.
    asked_ = 0;
  }
  SetUp();
}

TEST_F(Ssl2Handshake, ServerAnswersTheCompatibleHello) {
  // Added to the SSL 2.0 flag from SetUp, so the client offers all three versions in a hello that
  // an SSL 2.0 server can read.
  Ssl_SetContextFlags(&context_, SSL_OPT_SSL3 | SSL_OPT_TLS1, 1);
  const SslSuiteConfig config = {2, 1, {6, 3}, {12}};
  ASSERT_EQ(Ssl_SetSuiteConfig(&context_, &config), 0);
  ASSERT_EQ(Run(), 0);
  EXPECT_FALSE(server_->failed);
  // The hello offered TLS 1.0 with the SSL 2.0 kinds and the suite 00 00 04.
  EXPECT_EQ(Bytes(server_->hello.begin() + 1, server_->hello.begin() + 3), Bytes({3, 1}));
  // Suite 12 of the later protocols goes out as 00 00 04. Its leading zero byte sets it apart from
  // the SSL 2.0 kinds before it.
  EXPECT_EQ(Bytes(server_->hello.begin() + 9, server_->hello.begin() + 18),
            Bytes({7, 0, 0xC0, 1, 0, 0x80, 0, 0, 4}));
  uint16_t version[2];
  Ssl_GetProtocolVersion(h_, version);
  // Major and minor in one number: 2 * 10 + 0 is version 2.0.
  EXPECT_EQ(version[0] * 10 + version[1], 20);
  // Once the server has answered in SSL 2.0, the other versions are no longer set on the
  // connection.
  EXPECT_EQ(Ssl_GetConnectionFlags(h_) & SSL_OPT_VERSIONS, uint32_t(SSL_OPT_SSL2));
  EXPECT_EQ(Ssl_Write(h_, "x", 1), 1);
  EXPECT_EQ(server_->data_in, Bytes({'x'}));
}

TEST_F(Ssl2Handshake, ClientPaddingIsZeros) {
  ASSERT_EQ(Run(), 0);
  // CLIENT-FINISHED under 3DES: 16 + 17 bytes padded with 7 zero bytes.
  EXPECT_EQ(server_->last_padding, Bytes(7, 0));
}

}  // namespace
