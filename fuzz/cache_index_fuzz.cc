// The HTTP cache's files as they are found on disk: an index file and one
// entry file, read by a cache store that then serves, refreshes and writes
// back what it accepted. Traps when a record the store kept does not
// survive its own write and read, when the usage figures go negative, when
// an entry read from disk is longer than its file, or when a certificate
// chain read back is not the chain of the recorded length or does not
// serialise to the same bytes again.
//
// Input: byte 0 bit 0 seals the index (so the records are parsed past the
// digest), bit 1 gives the entry file; bytes 1-2 the index length
// (little-endian); then the index bytes (after a 24-byte header that the
// sealing fills) and the rest is the entry file 00000001.dcf.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crypto/cert_list.h"
#include "device/device.h"
#include "fuzz/net_fuzz_support.h"
#include "net/cache_index.h"
#include "net/cache_store.h"
#include "net/load_requests.h"
#include "net/post_body.h"

namespace {

std::string g_root;

void RemoveRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(g_root, ignored);
}

bool SetUpRoot() {
  static bool ready = [] {
    char pattern[] = "/tmp/larkspan-cache-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    g_root = pattern;
    atexit(RemoveRoot);
    return Dev_SetRoot(g_root) == 1;
  }();
  return ready;
}

void WriteHost(const std::string& name, const uint8_t* bytes, size_t size) {
  std::ofstream out(g_root + "/files/cache/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
}

int32_t CountEntries(const CacheStore& store) {
  int32_t n = 0;
  for (CacheEntry* e = store.disk.part.first; e; e = e->next) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!SetUpNetFuzzHeap() || !SetUpRoot() || size < 3 || size > 1 << 16) return 0;
  SetFuzzInput(data, size);
  const bool seal = data[0] & 1;
  const bool entry_file = data[0] & 2;
  size_t index_length = size_t(data[1] | data[2] << 8);
  if (index_length > size - 3) index_length = size - 3;
  std::vector<uint8_t> index(CACHE_INDEX_HEADER);
  index.insert(index.end(), data + 3, data + 3 + index_length);
  if (seal) Cache_SealIndex(index.data(), int32_t(index.size()));

  std::error_code ignored;
  std::filesystem::remove_all(g_root + "/files/cache", ignored);
  std::filesystem::create_directories(g_root + "/files/cache");
  WriteHost("cache.fat", index.data(), index.size());
  if (entry_file) WriteHost("00000001.dcf", data + 3 + index_length, size - 3 - index_length);

  CacheStore store;
  Require(Cache_Init(&store) == 1);
  int32_t memory = 4, memory_total = 1 << 16, memory_body = 1 << 16;
  int32_t disk = 64, disk_total = 1 << 20, disk_body = 1 << 20;
  Cache_SetLimits(&store, &memory, &memory_total, &memory_body, &disk, &disk_total, &disk_body);
  if (Cache_SetDirectory(&store, "/cache", 6) != CACHE_OK) {
    Cache_Term(&store);
    return 0;
  }
  const int32_t kept = CountEntries(store);
  Require(kept == store.disk.part.count);
  Require(Cache_GetDiskUsage(&store, 0, 0) >= 0 && Cache_GetDiskUsage(&store, 1, 0) >= 0);

  // Serve every entry once: a read is either refused or no longer than
  // the entry file.
  const auto file_size = std::filesystem::exists(g_root + "/files/cache/00000001.dcf")
                             ? std::filesystem::file_size(g_root + "/files/cache/00000001.dcf")
                             : 0;
  std::vector<CacheKey> keys;
  for (CacheEntry* e = store.disk.part.first; e; e = e->next)
    keys.push_back({Str_AtomAddRef(e->key.url), e->key.method, Http_RetainPostBody(e->key.body)});
  for (CacheKey& key : keys) {
    CacheKey k = key;
    // R of the disk entry the load reads (-1: served from memory, read before).
    uint32_t kind = 0;
    const intptr_t id = Cache_FindEntry(&store, 0, &k, &kind);
    const int32_t recorded =
        kind == CACHE_KIND_DISK ? reinterpret_cast<CacheEntry*>(id)->cert_length : -1;
    Cache_AdjustUseByKey(&store, &k, 1, 0);
    intptr_t held = 0;
    if (Cache_LoadEntry(&store, &k, &held, nullptr, 0) == CACHE_OK) {
      const ResponseInfo* r = Cache_HeldResponse(held);
      Require(r->received >= 0 && uint64_t(r->received) <= file_size);
      Require(uint64_t(Str_BufLength(r->header_block)) + uint64_t(r->received) +
                  uint64_t(r->peer_certs_size) <= file_size);
      if (r->peer_certs) {
        // The chain is exactly the recorded bytes and writes back alike.
        Require((recorded < 0 || r->peer_certs_size == recorded) &&
                X509_CertListCount(r->peer_certs) > 0);
        std::vector<uint8_t> bytes(size_t(r->peer_certs_size));
        Require(X509_WriteCertList(r->peer_certs, bytes.data()) == r->peer_certs_size);
        CertList* again = X509_NewCertList(CERT_LIST_SERVER);
        Require(again && X509_ReadCertList(again, bytes.data(), int32_t(bytes.size())) ==
                             r->peer_certs_size);
        Require(X509_SerializedSize(again) == r->peer_certs_size);
        X509_FreeCertList(again);
      } else {
        Require(recorded <= 0 && r->peer_certs_size == 0);
      }
      Cache_RefreshDiskEntry(&store, held);
      Cache_AdjustEntryUse(&store, held, -1);
    }
  }
  Require(Cache_GetMemoryUsage(&store, 0, 0) >= 0 && Cache_GetDiskUsage(&store, 1, 1) == 0);

  // What was kept is written back and read again alike (entries flagged
  // no-cache or expired, and bodies that hold files, are left out).
  store.disk.changed = 1;
  Cache_WriteIndex(&store);
  int32_t written = 0;
  for (CacheEntry* e = store.disk.part.first; e; e = e->next)
    if (!(e->meta.flags & (uint32_t(RESP_NO_CACHE) | CACHE_RESP_EXPIRED)) &&
        !(e->key.body && (e->key.body->kind & POST_KIND_FILE)))
      ++written;
  CacheStore again;
  Require(Cache_Init(&again) == 1);
  Cache_SetLimits(&again, &memory, &memory_total, &memory_body, &disk, &disk_total, &disk_body);
  Require(Cache_SetDirectory(&again, "/cache", 6) == CACHE_OK);
  Require(CountEntries(again) == written);
  Cache_Term(&again);
  for (CacheKey& key : keys) {
    Str_AtomRelease(key.url);
    Http_ReleasePostBody(key.body);
  }
  Cache_Term(&store);
  return 0;
}
