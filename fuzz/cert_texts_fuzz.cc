// The texts the certificate dialogs show, from arbitrary DER and from a
// built-in root with the input's bytes written over it. Whatever parses
// must give the eight fixed rows and at most three more, and no name value
// may pass the length the texts keep. Any breach traps.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/root_certs.h"
#include "crypto/x509.h"
#include "fuzz/one_region_heap.h"
#include "shell/dialogs/cert_texts.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void Texts(const uint8_t* der, int32_t n) {
  Certificate* cert = X509_NewCert(0);
  if (cert == nullptr) return;
  if (X509_ParseCert(cert, der, n) == 0) {
    CertInfoRow rows[CERT_INFO_ROWS];
    const int32_t filled = Shell_CertInfoRows(cert, rows);
    Check(filled >= CERT_INFO_FIXED_ROWS && filled <= CERT_INFO_ROWS);
    for (int32_t i = filled; i < CERT_INFO_ROWS; ++i) Check(rows[i].value.empty());
    // Every value shown is cut; a name holds at most as many values as bytes.
    Check(Shell_CertDisplayName(cert).size() <= size_t(CERT_TEXT_VALUE_MAX));
    Check(rows[3].value.size() <= size_t(cert->issuer.length) * (CERT_TEXT_VALUE_MAX + 8));
    Check(rows[6].value.size() <= size_t(cert->subject.length) * (CERT_TEXT_VALUE_MAX + 8));
    Shell_CertLabel(cert);
  }
  X509_FreeCert(cert);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzHeapReady() || size > 1 << 16) return 0;
  // The input as a certificate (a copy, so that reads past it are caught).
  std::vector<uint8_t> whole(data, data + size);
  Texts(whole.data(), int32_t(whole.size()));
  // A root with the input written over it: pairs of (offset, byte).
  if (size >= 3) {
    const AddCertRecord* root = X509_RootTable[data[0] % 3];
    if (root == nullptr) return 0;
    std::vector<uint8_t> mutated(root->der, root->der + root->der_length);
    for (size_t i = 1; i + 1 < size; i += 2) {
      const size_t at = (size_t(data[i]) * 7 + i) % mutated.size();
      mutated[at] = data[i + 1];
    }
    Texts(mutated.data(), int32_t(mutated.size()));
  }
  return 0;
}
