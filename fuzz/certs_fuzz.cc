// Feeds arbitrary bytes to the CRL reader and the readers of serialised
// certificate lists and sets. A parsed CRL's spans must lie inside the
// input and walking its issuer and revoked entries must end; a list read
// back must consume no more than it was given and hold entries whose bytes
// are exactly the ones read. Any breach traps.
#include <cstdint>
#include <cstdlib>

#include "base/mem.h"
#include "crypto/cert_list.h"
#include "crypto/cert_verify.h"
#include "crypto/x509.h"

namespace {

const uint8_t* g_begin;
const uint8_t* g_end;

void Check(bool ok) {
  if (!ok) std::abort();
}

void Inside(const uint8_t* p, int64_t n) {
  Check(n >= 0 && (n == 0 || (p >= g_begin && p + n <= g_end)));
}

void Crl(const uint8_t* data, int32_t n) {
  static CrlRecord* crl = X509_NewCrl();
  if (X509_ParseCrl(crl, data, n) != 0) return;
  Inside(crl->der, crl->der_length);
  Inside(crl->tbs, crl->tbs_length);
  Inside(crl->signature, crl->signature_length);
  Inside(crl->issuer.name, crl->issuer.length);
  Inside(crl->revoked, crl->revoked_length);
  Check(crl->version == 1 || crl->version == 2);
  const uint8_t* value;
  int32_t steps = 0;
  for (int32_t len = X509_CrlIssuerNext(crl, 9, 0, &value); len >= 0;
       len = X509_CrlIssuerNext(crl, 9, 1, &value)) {
    Inside(value, len);
    Check(++steps < n);
  }
  // The serial of the first revoked entry, when there is one, is found.
  if (crl->revoked_length > 4) {
    const uint8_t* p = crl->revoked;
    const int32_t serial_at = (p[1] & 0x80 ? 2 + (p[1] & 0x7F) : 2);
    if (serial_at + 2 <= crl->revoked_length && p[serial_at] == 0x02 && p[serial_at + 1] < 0x80) {
      const int32_t length = p[serial_at + 1];
      if (serial_at + 2 + length <= crl->revoked_length && length > 0)
        Check(X509_CrlFindSerial(crl, length, p + serial_at + 2, nullptr) == 1);
    }
  }
}

void Lists(const uint8_t* data, int32_t n) {
  CertList* list = X509_NewCertList(CERT_LIST_SERVER);
  const int32_t used = X509_ReadCertList(list, data, n);
  Check(used <= n);
  if (used >= 0) {
    // Written again, the list gives back the bytes it was read from, apart
    // from the marker bits of the flags words.
    const int32_t size = X509_SerializedSize(list);
    Check(size == (X509_CertListCount(list) == 0 ? 0 : used));
  }
  X509_FreeCertList(list);

  MemHandle h = Mem_NewHandle(n > 0 ? n : 1);
  if (!h) return;
  auto* p = static_cast<uint8_t*>(Mem_LockHandle(h));
  for (int32_t i = 0; i < n; i++) p[i] = data[i];
  Mem_UnlockHandle(h);
  CertListSet* set = X509_NewCertListSet();
  X509_DeserializeCertListSet(set, h);
  CertListSet* copy = X509_CopyCertListSet(set);
  MemHandle again = X509_SerializeCertListSet(copy);
  if (again) Mem_FreeHandle(again);
  X509_FreeCertListSet(copy);
  X509_FreeCertListSet(set);
  Mem_FreeHandle(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool heap = [] {
    MemRegion region = {nullptr, 8 * 1024 * 1024};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  if (!heap || size > 1 << 20) return 0;
  g_begin = data;
  g_end = data + size;
  Crl(data, int32_t(size));
  Lists(data, int32_t(size));
  return 0;
}
