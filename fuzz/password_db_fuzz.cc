// Password-store blobs as a file gives them: the load never faults or
// reads past the blob, and what it kept saves to a blob that loads whole
// and saves the same again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/net_fuzz_support.h"
#include "net/password_db.h"

namespace {

std::vector<uint8_t> Save(CredentialStore* store) {
  const int32_t size = Auth_SavePasswordDb(store, nullptr, 0);
  Require(size >= 16);
  std::vector<uint8_t> out(static_cast<size_t>(size));
  Require(Auth_SavePasswordDb(store, out.data(), size) == size);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536 || !SetUpNetFuzzHeap()) return 0;
  SetFuzzInput(data, size);
  // The input is the blob after its magic, so that the records are reached.
  std::vector<uint8_t> blob(kAuthDbMagic, kAuthDbMagic + 8);
  blob.insert(blob.end(), data, data + size);
  CredentialStore store, again;
  Auth_InitStore(&store, 5);
  Auth_InitStore(&again, 5);
  const int32_t rc = Auth_LoadPasswordDb(&store, blob.data(), int32_t(blob.size()));
  Require(rc == AUTH_DB_OK || rc == AUTH_DB_MALFORMED || rc == AUTH_DB_HEADER);
  Require(store.host_count <= 5);
  const std::vector<uint8_t> saved = Save(&store);
  Require(Auth_LoadPasswordDb(&again, saved.data(), int32_t(saved.size())) == AUTH_DB_OK);
  Require(Save(&again) == saved);
  Auth_TermStore(&store);
  Auth_TermStore(&again);
  return 0;
}
