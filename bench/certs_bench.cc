// Verifying a server chain against the stores, finding an anchor among a
// full store of the built-in roots and test certificates, and reading a CRL.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/mem.h"
#include "crypto/cert_list.h"
#include "crypto/cert_store.h"
#include "crypto/cert_verify.h"
#include "crypto/root_certs.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Times three jobs on DER files from the source tree: verifying a server chain, looking up an
// intermediate's issuer, and parsing a revocation list. A static object sets up the heap ahead of
// the first library call. The two store benchmarks each keep their own static pair of stores,
// filled on first entry, so the timed loops leave out the cost of filling them.
struct HeapSetUp {
  HeapSetUp() {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
  }
} heap_set_up;

// A file that cannot be opened gives an empty vector rather than an error.
Bytes Chain(const char* name) {
  std::ifstream in(std::string(LARK_SOURCE_DIR) + "/crypto/tests/data/chains/" + name + ".der",
                   std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The reference store holds the built-in roots, the copy store the test root.
struct Stores {
  MemCertStore ref, copy;
  StoreSlots slots;
  StoreLinkSet links;
  // Read before the constructor body runs, so the bytes are ready when rec points at them.
  Bytes root = Chain("root");
  Stores() {
    X509_InitRefStore(&ref, 32);
    X509_InitCopyStore(&copy, 32);
    X509_ClearStoreSlots(&slots);
    X509_SetStoreSlot(&slots, 0, &ref.base);
    X509_SetStoreSlot(&slots, 1, &copy.base);
    X509_InitLinkSet(&links, &slots);
    X509_OpenLinkSet(&links, STORE_READ_WRITE);
    int32_t index, ds, di;
    // The table ends at a null pointer.
    for (const AddCertRecord* const* r = X509_RootTable; *r; r++)
      X509_StoreAdd(&links, *r, 0, &index, &ds, &di);
    const AddCertRecord rec = {1, 0, 7, "Test Root", root.data(), int32_t(root.size()), nullptr, 0};
    X509_StoreAdd(&links, &rec, 0, &index, &ds, &di);
  }
};

void BM_VerifyChain(benchmark::State& state) {
  static Stores stores;
  const Bytes leaf = Chain("leaf"), inter = Chain("inter");
  // A fixed date, so the outcome does not depend on the day of the run.
  const TimeValue now = {X509_DaysFromCivil(2030, 6, 1), 0};
  for (auto _ : state) {
    // The list is new in each pass, leaf first, so the time includes building and freeing it.
    CertList* list = X509_NewCertList(CERT_LIST_SERVER);
    X509_AddCertCopy(list, leaf.data(), int32_t(leaf.size()), 0);
    X509_AddCertCopy(list, inter.data(), int32_t(inter.size()), 0);
    benchmark::DoNotOptimize(
        X509_VerifyChain(&stores.links, list, X509_CHECK_DEFAULT, "www.example.com", -1, &now));
    X509_FreeCertList(list);
  }
}
BENCHMARK(BM_VerifyChain);

void BM_FindAnchor(benchmark::State& state) {
  static Stores stores;
  const Bytes inter = Chain("inter");
  Certificate* c = X509_NewCert(0);
  X509_ParseCert(c, inter.data(), int32_t(inter.size()));
  // The subject sought is the intermediate's issuer name. m points into c, so c must stay alive
  // until the loop ends.
  const CertMatch m = {1, STORE_MATCH_SUBJECT, &c->issuer, 0};
  for (auto _ : state) {
    int32_t slot, index;
    benchmark::DoNotOptimize(X509_StoreFind(&stores.links, &m, &slot, &index));
  }
  X509_FreeCert(c);
}
BENCHMARK(BM_FindAnchor);

void BM_ParseCrl(benchmark::State& state) {
  const Bytes der = Chain("crl_revoking");
  CrlRecord* crl = X509_NewCrl();
  // One record is reused, which keeps its creation and release out of the timing.
  for (auto _ : state)
    benchmark::DoNotOptimize(X509_ParseCrl(crl, der.data(), int32_t(der.size())));
  X509_FreeCrl(crl);
}
BENCHMARK(BM_ParseCrl);

}  // namespace
