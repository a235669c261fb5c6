// A small scripted SSL 2.0 server for the tests, written from the
// protocol's public description with its own record framing, so that the
// client's framing is checked against an independent one. It lives in
// memory: the client's bytes go in with Receive, the server's answers pile
// up in `out`. The script decides what the server answers at each step.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto/cipher.h"
#include "crypto/digest.h"
#include "crypto/rsa.h"

struct Ssl2ServerScript {
  std::vector<uint8_t> kinds;        // cipher kinds offered, 3 bytes each, server order
  std::vector<uint8_t> certificate;  // DER of the server certificate
  const RsaKey* key = nullptr;       // its private key
  int hello_error = 0;               // nonzero: answer CLIENT-HELLO with this ERROR
  int certificate_type = 1;          // type in SERVER-HELLO
  int version = 2;                   // version in SERVER-HELLO
  bool session_hit = false;          // answer with a session-id hit
  std::vector<uint8_t> hit_master;   // the cached master key a hit uses
  std::vector<uint8_t> hit_key_arg;  // and its key argument
  std::vector<uint8_t> hit_kind;     // and its cipher kind
  bool bad_verify = false;           // SERVER-VERIFY with one challenge byte changed
  bool request_certificate = false;  // REQUEST-CERTIFICATE after SERVER-VERIFY
  int request_auth_type = 1;         // its authentication type
  int certificate_answer = 0;        // nonzero: answer the client's certificate with this ERROR
  std::vector<uint8_t> session_id = {0x5E, 0x55, 0x10, 0x4E};  // sent in SERVER-FINISHED
};

class Ssl2Server {
 public:
  explicit Ssl2Server(Ssl2ServerScript script) : script_(std::move(script)) {
    for (int i = 0; i < 16; i++) connection_id_.push_back(uint8_t(0xC0 + i));
  }

  std::vector<uint8_t> out;  // bytes for the client, taken from the front

  // What the server saw.
  std::vector<uint8_t> hello;         // CLIENT-HELLO
  std::vector<uint8_t> clear_key;     // clear part of the master key
  std::vector<uint8_t> secret_key;    // decrypted part of the master key
  std::vector<uint8_t> key_arg;       // key argument
  std::vector<uint8_t> finished;      // CLIENT-FINISHED after decryption
  std::vector<uint8_t> client_cert;   // CLIENT-CERTIFICATE after decryption
  bool client_cert_verified = false;  // its response verified with the script's key
  std::vector<int> errors;            // ERROR codes received
  std::vector<uint8_t> last_padding;  // padding bytes of the last record read
  bool failed = false;                // the client broke the protocol
  int records_in = 0;                 // records read

  const std::vector<uint8_t>& ConnectionId() const { return connection_id_; }

  void Receive(const uint8_t* bytes, size_t n) {
    in_.insert(in_.end(), bytes, bytes + n);
    while (!failed && TakeRecord()) {
    }
  }

  // Sends application data back to the client.
  void SendData(const std::vector<uint8_t>& data) { Send(data); }
  std::vector<uint8_t> data_in;  // application data received

 private:
  struct Kind {
    uint8_t code[3];
    uint32_t spec, key, clear, iv, block;
  };
  static const Kind* FindKind(const uint8_t* code) {
    static const Kind kinds[] = {
        {{1, 0, 0x80}, Crypt_StreamSpec(CRYPT_STREAM_RC4), 16, 0, 0, 1},
        {{2, 0, 0x80}, Crypt_StreamSpec(CRYPT_STREAM_RC4), 16, 11, 0, 1},
        {{3, 0, 0x80}, Crypt_CbcSpec(CRYPT_BLOCK_RC2), 16, 0, 8, 8},
        {{4, 0, 0x80}, Crypt_CbcSpec(CRYPT_BLOCK_RC2), 16, 11, 8, 8},
        {{6, 0, 0x40}, Crypt_CbcSpec(CRYPT_BLOCK_DES), 8, 0, 8, 8},
        {{7, 0, 0xC0}, Crypt_CbcSpec(CRYPT_BLOCK_DES3), 24, 0, 8, 8},
    };
    for (const Kind& k : kinds)
      if (!memcmp(k.code, code, 3)) return &k;
    return nullptr;
  }

  static uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

  void Mac(const std::vector<uint8_t>& secret, uint32_t seq, const uint8_t* data, size_t n,
           uint8_t* out) {
    Md5State st;
    Crypt_Md5Init(&st);
    Crypt_Md5Update(&st, secret.data(), uint32_t(secret.size()));
    Crypt_Md5Update(&st, data, uint32_t(n));
    const uint8_t s[4] = {uint8_t(seq >> 24), uint8_t(seq >> 16), uint8_t(seq >> 8), uint8_t(seq)};
    Crypt_Md5Update(&st, s, 4);
    Crypt_Md5Final(&st, out);
  }

  // One whole record from the input, handled; false when none is complete.
  bool TakeRecord() {
    if (in_.size() < 2) return false;
    size_t header = 2, length = 0, padding = 0;
    if (in_[0] & 0x80) {
      length = Get16(in_.data()) & 0x7FFF;
    } else {
      if (in_.size() < 3) return false;
      header = 3;
      length = Get16(in_.data()) & 0x3FFF;
      padding = in_[2];
    }
    if (in_.size() < header + length) return false;
    std::vector<uint8_t> body(in_.begin() + long(header), in_.begin() + long(header + length));
    in_.erase(in_.begin(), in_.begin() + long(header + length));
    records_in++;
    if (keyed_) {
      if (length % block_ != 0 || length < 16 + padding) return Fail();
      Crypt_CipherUpdate(&read_, body.data(), uint32_t(length), body.data());
      uint8_t mac[16];
      Mac(read_key_, read_seq_, body.data() + 16, length - 16, mac);
      if (memcmp(mac, body.data(), 16) != 0) return Fail();
      last_padding.assign(body.end() - long(padding), body.end());
      body.erase(body.end() - long(padding), body.end());
      body.erase(body.begin(), body.begin() + 16);
    }
    read_seq_++;
    Handle(body);
    return true;
  }

  bool Fail() {
    failed = true;
    return false;
  }

  void Send(const std::vector<uint8_t>& message) {
    const uint32_t seq = write_seq_++;
    if (!keyed_) {
      out.push_back(uint8_t(0x80 | message.size() >> 8));
      out.push_back(uint8_t(message.size()));
      out.insert(out.end(), message.begin(), message.end());
      return;
    }
    const size_t p = (block_ - (16 + message.size()) % block_) % block_;
    std::vector<uint8_t> body(16);
    body.insert(body.end(), message.begin(), message.end());
    body.resize(body.size() + p, 0xEE);
    Mac(write_key_, seq, body.data() + 16, body.size() - 16, body.data());
    Crypt_CipherUpdate(&write_, body.data(), uint32_t(body.size()), body.data());
    if (p) {
      out.push_back(uint8_t(body.size() >> 8));
      out.push_back(uint8_t(body.size()));
      out.push_back(uint8_t(p));
    } else {
      out.push_back(uint8_t(0x80 | body.size() >> 8));
      out.push_back(uint8_t(body.size()));
    }
    out.insert(out.end(), body.begin(), body.end());
  }

  void SendError(int code) { Send({0, uint8_t(code >> 8), uint8_t(code)}); }

  void Handle(const std::vector<uint8_t>& m) {
    if (m.empty()) return (void)Fail();
    if (m[0] == 0 && m.size() == 3) {
      errors.push_back(Get16(m.data() + 1));
      if (errors.back() == 2) SendFinished();
      return;
    }
    switch (step_) {
      case 0:
        if (m[0] != 1 || m.size() < 9) return (void)Fail();
        hello = m;
        OnHello();
        return;
      case 1:
        if (m[0] != 2 || m.size() < 10) return (void)Fail();
        OnMasterKey(m);
        return;
      case 2:
        if (m[0] != 3) return (void)Fail();
        finished = m;
        if (!script_.request_certificate) return SendFinished();
        {
          std::vector<uint8_t> r = {7, uint8_t(script_.request_auth_type)};
          for (int i = 0; i < 16; i++) r.push_back(uint8_t(0x90 + i));
          Send(r);
        }
        step_ = 3;
        return;
      case 3:
        if (m[0] != 8) return (void)Fail();
        client_cert = m;
        client_cert_verified = VerifyResponse(m);
        if (script_.certificate_answer) SendError(script_.certificate_answer);
        SendFinished();
        return;
      case 4:
        data_in.insert(data_in.end(), m.begin(), m.end());
        return;
      default:
        Fail();
    }
  }

  // The response signs MD5 (client read key || client write key ||
  // challenge || server certificate); the client's certificate carries the
  // script's own key.
  bool VerifyResponse(const std::vector<uint8_t>& m) {
    if (m.size() < 6 || m[1] != 1) return false;
    const size_t cert = Get16(&m[2]), response = Get16(&m[4]);
    if (m.size() != 6 + cert + response) return false;
    std::vector<uint8_t> data = write_key_;
    data.insert(data.end(), read_key_.begin(), read_key_.end());
    for (int i = 0; i < 16; i++) data.push_back(uint8_t(0x90 + i));
    data.insert(data.end(), script_.certificate.begin(), script_.certificate.end());
    return Crypt_RsaVerify(script_.key, RSA_SIG_PKCS1 << 16 | CRYPT_DIGEST_MD5, data.data(),
                           uint32_t(data.size()), &m[6 + cert], uint32_t(response)) == 1;
  }

  void SendFinished() {
    std::vector<uint8_t> f = {6};
    f.insert(f.end(), script_.session_id.begin(), script_.session_id.end());
    Send(f);
    step_ = 4;
  }

  void OnHello() {
    if (script_.hello_error) return SendError(script_.hello_error);
    const size_t specs = Get16(&hello[3]), sid = Get16(&hello[5]), ch = Get16(&hello[7]);
    if (hello.size() != 9 + specs + sid + ch) return (void)Fail();
    challenge_.assign(hello.begin() + long(9 + specs + sid), hello.end());
    std::vector<uint8_t> h = {4, uint8_t(script_.session_hit), uint8_t(script_.certificate_type),
                              uint8_t(script_.version >> 8), uint8_t(script_.version)};
    const std::vector<uint8_t>& cert = script_.session_hit ? empty_ : script_.certificate;
    const std::vector<uint8_t>& kinds = script_.session_hit ? empty_ : script_.kinds;
    for (size_t n : {cert.size(), kinds.size(), connection_id_.size()}) {
      h.push_back(uint8_t(n >> 8));
      h.push_back(uint8_t(n));
    }
    h.insert(h.end(), cert.begin(), cert.end());
    h.insert(h.end(), kinds.begin(), kinds.end());
    h.insert(h.end(), connection_id_.begin(), connection_id_.end());
    Send(h);
    if (script_.session_hit) {
      master_ = script_.hit_master;
      key_arg = script_.hit_key_arg;
      kind_ = FindKind(script_.hit_kind.data());
      StartCiphers();
      step_ = 2;
      return;
    }
    step_ = 1;
  }

  void OnMasterKey(const std::vector<uint8_t>& m) {
    kind_ = FindKind(&m[1]);
    const size_t clear = Get16(&m[4]), enc = Get16(&m[6]), arg = Get16(&m[8]);
    if (!kind_ || m.size() != 10 + clear + enc + arg) return (void)Fail();
    clear_key.assign(m.begin() + 10, m.begin() + long(10 + clear));
    key_arg.assign(m.begin() + long(10 + clear + enc), m.end());
    std::vector<uint8_t> plain(256);
    uint32_t got = 0;
    if (Crypt_RsaPrivateDecrypt(script_.key, &m[10 + clear], uint32_t(enc), plain.data(),
                                uint32_t(plain.size()), &got) != RSA_OK)
      return (void)Fail();
    secret_key.assign(plain.begin(), plain.begin() + got);
    master_ = clear_key;
    master_.insert(master_.end(), secret_key.begin(), secret_key.end());
    if (master_.size() != kind_->key || clear != kind_->clear || arg != kind_->iv)
      return (void)Fail();
    StartCiphers();
    step_ = 2;
  }

  void StartCiphers() {
    const uint32_t k = kind_->key;
    std::vector<uint8_t> material;
    for (uint32_t i = 0; material.size() < 2 * k; i++) {
      std::vector<uint8_t> in = master_;
      in.push_back(uint8_t('0' + i));
      in.insert(in.end(), challenge_.begin(), challenge_.end());
      in.insert(in.end(), connection_id_.begin(), connection_id_.end());
      uint8_t d[16];
      Md5State st;
      Crypt_Md5Init(&st);
      Crypt_Md5Update(&st, in.data(), uint32_t(in.size()));
      Crypt_Md5Final(&st, d);
      material.insert(material.end(), d, d + 16);
    }
    // The client's read key is the server's write key.
    write_key_.assign(material.begin(), material.begin() + k);
    read_key_.assign(material.begin() + k, material.begin() + 2 * k);
    block_ = kind_->block;
    CipherSpec spec = {kind_->spec, 1, write_key_.data(), k, key_arg.data(), kind_->iv};
    CipherSpec rspec = {kind_->spec, 0, read_key_.data(), k, key_arg.data(), kind_->iv};
    if (!Crypt_InitCipherContext(&write_, &spec) || !Crypt_InitCipherContext(&read_, &rspec))
      return (void)Fail();
    keyed_ = true;
    std::vector<uint8_t> v = {5};
    v.insert(v.end(), challenge_.begin(), challenge_.end());
    if (script_.bad_verify) v.back() ^= 1;
    Send(v);
  }

  Ssl2ServerScript script_;
  std::vector<uint8_t> in_, empty_, challenge_, connection_id_, master_;
  std::vector<uint8_t> read_key_, write_key_;
  const Kind* kind_ = nullptr;
  CipherContext read_, write_;
  uint32_t block_ = 1;
  bool keyed_ = false;
  uint32_t read_seq_ = 0, write_seq_ = 0;
  int step_ = 0;
};
