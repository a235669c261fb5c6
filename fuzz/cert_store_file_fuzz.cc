// The user-certificate file as the install folder gives it: the load never
// faults, adds only to the user's store, and never more records than the
// file announces.
//
// Input: byte 0 bit 0 enciphers the rest's records (each a 4-byte length
// and that many plain bytes, after a 4-byte count) with the installation's
// key first, so that the record parser is reached; without it the rest is
// the file as it stands.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "crypto/cert_list.h"
#include "crypto/cipher.h"
#include "device/files.h"
#include "engine/cert_lists.h"
#include "engine/instance.h"
#include "fuzz/device_root_support.h"
#include "fuzz/net_fuzz_support.h"
#include "shell/data_files.h"
#include "shell/dialogs/common/platform.h"
#include "shell/storage_cipher.h"

namespace {

uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Enciphers each record's block in one chain (blocks that are no multiple
// of 8 are cut to one).
std::vector<uint8_t> Sealed(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(data, data + size);
  if (size < 4) return out;
  BlockModeCipher* cipher = Shell_OpenCertCipher(1);
  Require(cipher != nullptr);
  size_t at = 4;
  while (size - at >= 4) {
    const uint32_t length = Word(&out[at]) & ~7u;
    at += 4;
    const size_t n = length < size - at ? length : (size - at) & ~size_t(7);
    Crypt_BlockModeUpdate(cipher, &out[at], uint32_t(n), &out[at]);
    at += n;
  }
  Shell_CloseCertCipher(cipher);
  return out;
}

int32_t StoreCount(EngineInstance* engine, int32_t slot) {
  CertList* list = nullptr;
  Require(Eng_GetCertList(engine, &list) == 0);
  int32_t n = 0;
  for (int32_t i = 0; i < X509_CertListCount(list); ++i) {
    CertListEntry e;
    X509_GetEntry(list, i, &e);
    if ((e.flags & CERT_ENTRY_STORE) && !(e.flags & CERT_ENTRY_DELETED) &&
        e.first == uintptr_t(slot))
      ++n;
  }
  Eng_SetCertList(engine, list);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536 || !SetUpNetFuzzHeap() ||
      FuzzDeviceRoot("/tmp/larkspan-certfile-fuzz-XXXXXX").empty())
    return 0;
  SetFuzzInput(data, size);
  static const bool ready = [] {
    Eng_InitLibrary();
    const CString install = Shell_GetInstallDir();
    const std::u16string folder = static_cast<const char16_t*>(install);
    for (size_t at = folder.find(u'\\', 1);; at = folder.find(u'\\', at + 1)) {
      CreateDirectoryW(folder.substr(0, at).c_str());
      if (at == std::u16string::npos) break;
    }
    return true;
  }();
  Require(ready);
  const std::vector<uint8_t> file =
      (data[0] & 1) ? Sealed(data + 1, size - 1) : std::vector<uint8_t>(data + 1, data + size);
  Require(Shell_WriteInstallFile(kShellCertFile, nullptr, file.data(), int32_t(file.size())) == 1);
  auto engine = std::make_unique<EngineInstance>();
  Require(Eng_InitInstance(engine.get()) == 1);
  const int32_t roots = StoreCount(engine.get(), 0);
  const int32_t added = Shell_LoadCertStore(engine.get());
  Require(added >= 0);
  Require(file.size() < 4 || uint32_t(added) <= Word(file.data()));
  Require(StoreCount(engine.get(), 0) == roots);
  Require(StoreCount(engine.get(), 1) <= added);
  Eng_TermInstance(engine.get());
  return 0;
}
