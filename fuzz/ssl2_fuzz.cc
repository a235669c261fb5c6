// Feeds arbitrary bytes to the SSL 2.0 message parsers and the record
// opener. Every span a parser reports must lie inside the input, and opening
// a record must stay inside its body; any breach traps.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/cipher.h"
#include "crypto/ssl2.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void Inside(const uint8_t* begin, const uint8_t* end, const uint8_t* p, uint32_t n) {
  Check(n == 0 || (p >= begin && p + n <= end));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 17) return 0;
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
  return 0;
}
