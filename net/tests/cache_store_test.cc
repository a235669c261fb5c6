// The HTTP cache store over a temporary device root: the held pool and the
// memory part with their limits, entry files and the index on disk, what
// survives a bad or cut index, file numbering and aliases.
#include "net/cache_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/mem.h"
#include "crypto/cert_list.h"
#include "net/cache_index.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/post_body.h"
#include "port/tests/device_root.h"

namespace {

// Drives the store with ready-made responses instead of a network and checks both its answers and
// the files it leaves on the host, where a missing file reads as empty. A FakeJob is stored as a
// held entry with one use; giving that use back moves it to memory, drops it, or leaves only the
// disk entry if it was committed first. Loading goes the other way: take a use by key, load to get
// a held handle, then give the use back through that handle. Restart closes and reopens the store
// over the same folder, so what is found afterwards came from the index and the entry files.
std::string HostFile(const std::string& root, const std::string& name) {
  std::ifstream in(root + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes the length from received, not from the buffer, because an empty body still has a one-byte
// buffer. A missing response or body also gives an empty string.
std::string BodyOf(const ResponseInfo* r) {
  if (!r || !r->body) return "";
  std::string text(static_cast<const char*>(Mem_LockBuffer(r->body)), size_t(r->received));
  Mem_UnlockBuffer(r->body);
  return text;
}

// A job that is only a record: URL, method and a finished response.
struct FakeJob {
  LoadJob job{};
  // The job owns its URL atom, its response and any POST body a test adds, and the destructor
  // releases them. A copy would release them twice, so tests pass FakeJobs by reference or
  // pointer.
  FakeJob(const std::string& url, const std::string& body, const std::string& head,
          int32_t method = LOAD_METHOD_GET) {
    job.url = Str_AtomFromBytes(url.data(), int32_t(url.size()));
    job.method = method;
    ResponseInfo* r = Load_NewResponse();
    // An empty body gets one byte, so the response still has a body buffer, with received at 0.
    // Having no body at all is a separate case that a test sets up by hand.
    r->body = Mem_NewBuffer(body.empty() ? 1 : int32_t(body.size()));
    if (!body.empty()) {
      memcpy(Mem_LockBuffer(r->body), body.data(), body.size());
      Mem_UnlockBuffer(r->body);
    }
    // Received equals the total, which is what marks the load as finished. content_length is not
    // set here; tests that check it fill it in.
    r->received = r->total_length = int32_t(body.size());
    r->type_id = 10;
    if (!head.empty()) r->header_block = Str_BufFromBytes(head.data(), int32_t(head.size()));
    r->etag = Str_BufFromCStr("\"v1\"");
    r->date = {20000, 0};
    job.response = r;
  }
  ~FakeJob() {
    Load_ReleaseResponse(job.response);
    if (job.url) Str_AtomRelease(job.url);
    if (job.body) Http_ReleasePostBody(job.body);
  }
  // Borrows the job's atom and POST body without adding references, so use the key only while the
  // job lives.
  CacheKey Key() { return {job.url, job.method, job.body}; }
};

class CacheStoreTest : public PortDeviceTest {
 protected:
  void SetUp() override {
    // The base fixture goes first because it prepares the device root that the store's files live
    // under.
    PortDeviceTest::SetUp();
    ASSERT_EQ(Cache_Init(&store_), 1);
    // The hook takes a plain function pointer, so the lambda captures nothing and reaches the
    // counter through the context pointer.
    store_.disk.index_rejected = [](void* c) { ++*static_cast<int*>(c); };
    store_.disk.rejected_context = &rejected_;
    Limits(10, 1 << 20, 1 << 20, 10, 1 << 20, 1 << 20);
  }
  void TearDown() override {
    // The store is closed while the device root still exists; the base fixture is torn down after
    // it.
    Cache_Term(&store_);
    PortDeviceTest::TearDown();
  }
  // The first three values are the memory part's limits and the last three the disk part's. Tests
  // pass -1 for a limit that should stay as it is and 0 to switch a part off. The store gets the
  // addresses of these local copies, so nothing it writes there reaches the caller.
  void Limits(int32_t me, int32_t mt, int32_t mb, int32_t de, int32_t dt, int32_t db) {
    Cache_SetLimits(&store_, &me, &mt, &mb, &de, &dt, &db);
  }
  // The disk part alone: released responses are not kept in memory.
  void UseFolder() {
    Limits(0, 0, 0, -1, -1, -1);
    ASSERT_EQ(Cache_SetDirectory(&store_, "/cache", 6), 0);
  }
  // Stores a finished load and gives its use back: it lands in memory.
  void Release(FakeJob& j) {
    // The handle comes with one use, and 0 means nothing was stored. A failed ASSERT leaves only
    // this helper, not the test that called it.
    intptr_t held = Cache_StoreHeld(&store_, &j.job);
    ASSERT_NE(held, 0);
    Cache_AdjustEntryUse(&store_, held, -1);
  }
  // Stores a finished load and writes it to disk.
  void Commit(FakeJob& j) {
    // The commit needs the held entry, so it comes before the use is given back. Tests that expect
    // a refused commit do these steps by hand, since this helper expects 1.
    intptr_t held = Cache_StoreHeld(&store_, &j.job);
    ASSERT_NE(held, 0);
    EXPECT_EQ(Cache_CommitHeld(&store_, held), 1);
    Cache_AdjustEntryUse(&store_, held, -1);
  }
  // Returns 0 when nothing matches, because kind starts at 0. The 0 argument means aliases are not
  // followed, so an entry reachable only through an alias counts as missing here.
  uint32_t KindOf(FakeJob& j) {
    CacheKey key = j.Key();
    uint32_t kind = 0;
    Cache_FindEntry(&store_, 0, &key, &kind);
    return kind;
  }
  // Reopens the store over the same folder, as at the next start.
  void Restart() {
    Cache_Term(&store_);
    ASSERT_EQ(Cache_Init(&store_), 1);
    // Set again after the init and before UseFolder, since opening the folder is what reads the
    // index and may reject it.
    store_.disk.index_rejected = [](void* c) { ++*static_cast<int*>(c); };
    store_.disk.rejected_context = &rejected_;
    // The disk limits have to be given here, because UseFolder passes -1 for them.
    Limits(0, 0, 0, 10, 1 << 20, 1 << 20);
    UseFolder();
  }

  // The host folder that is the device's file system.
  std::string Files() const { return root_ + "/files"; }

  CacheStore store_;
  // Counts calls of the rejected hook over the whole test; Restart does not reset it.
  int rejected_ = 0;
};

TEST_F(CacheStoreTest, ReleasedResponsesMoveToMemoryWithinTheirLimits) {
  FakeJob a("http://h/a", "aaaa", "HTTP/1.1 200 OK\r\n\r\n");
  Release(a);
  EXPECT_EQ(KindOf(a), CACHE_KIND_MEMORY);
  EXPECT_EQ(store_.memory.count, 1);
  EXPECT_GT(Cache_GetMemoryUsage(&store_, 0, 0), CACHE_MEMORY_OVERHEAD);
  // The use was given back in Release, so the figure for entries in use is zero.
  EXPECT_EQ(Cache_GetMemoryUsage(&store_, 1, 1), 0);

  // What is never kept in memory.
  FakeJob untyped("http://h/untyped", "x", "");
  untyped.job.response->type_id = -2;
  FakeJob bodiless("http://h/none", "", "");
  // Freed and cleared together, or the FakeJob's destructor would release the same buffer again.
  Mem_FreeBuffer(bodiless.job.response->body);
  bodiless.job.response->body = nullptr;
  FakeJob flagged("http://h/flagged", "x", "");
  flagged.job.response->flags |= CACHE_RESP_NOT_IN_MEMORY;
  for (FakeJob* j : {&untyped, &bodiless, &flagged}) {
    Release(*j);
    EXPECT_EQ(KindOf(*j), 0u) << Str_AtomText(j->job.url);
  }

  // Off: released responses are dropped at once.
  Limits(0, -1, -1, -1, -1, -1);
  // Lowering the limit also drops what is already kept: a was in memory until now.
  EXPECT_EQ(store_.memory.count, 0);
  FakeJob b("http://h/b", "b", "");
  Release(b);
  EXPECT_EQ(KindOf(b), 0u);
}

TEST_F(CacheStoreTest, EvictionTakesTheOldestEntryNobodyUses) {
  // Two entries at most, so the third release has to push one out.
  Limits(2, -1, -1, -1, -1, -1);
  FakeJob a("http://h/a", "a", ""), b("http://h/b", "b", ""), c("http://h/c", "c", "");
  Release(a);
  Release(b);
  CacheKey key = a.Key();
  // a is the oldest and would go first; the extra use protects it, so b goes instead.
  ASSERT_EQ(Cache_AdjustUseByKey(&store_, &key, 1, 0), 1);  // a load is about to take it
  Release(c);
  EXPECT_EQ(KindOf(a), CACHE_KIND_MEMORY);
  EXPECT_EQ(KindOf(b), 0u);
  EXPECT_EQ(KindOf(c), CACHE_KIND_MEMORY);
  EXPECT_GT(Cache_GetMemoryUsage(&store_, 0, 1), 0);

  // Every entry in use: one that does not fit is not kept.
  key = c.Key();
  // Now both entries in memory, a and c, are in use.
  Cache_AdjustUseByKey(&store_, &key, 1, 0);
  const int32_t used = Cache_GetMemoryUsage(&store_, 0, 0);
  // The room is set to exactly what a and c occupy, and the count limit of 2 is reached as well,
  // so d could stay only if one of them were evicted.
  Limits(-1, used, -1, -1, -1, -1);
  FakeJob d("http://h/d", "dddd", "");
  Release(d);
  EXPECT_EQ(KindOf(d), 0u);
  EXPECT_EQ(Cache_EvictOne(&store_), 0);
  key = a.Key();
  // With its use returned, a is the one entry that may go, and EvictOne answers 1 instead of 0.
  Cache_AdjustUseByKey(&store_, &key, -1, 0);
  EXPECT_EQ(Cache_EvictOne(&store_), 1);
  EXPECT_EQ(KindOf(a), 0u);
}

TEST_F(CacheStoreTest, LoadingAMemoryEntryHoldsItAndGivesItBackLater) {
  FakeJob a("http://h/a", "body of a", "HTTP/1.1 200 OK\r\n\r\n");
  Release(a);
  CacheKey key = a.Key();
  // The use is taken by key before the load, so the entry cannot be evicted in between. The load
  // carries that use over to the held handle, which is why a single -1 ends it.
  Cache_AdjustUseByKey(&store_, &key, 1, 0);
  LoadJob reader{};
  // The reader needs its own reference, since it is released separately from a's.
  reader.url = Str_AtomAddRef(a.job.url);
  intptr_t held = 0;
  ASSERT_EQ(Cache_LoadEntry(&store_, &key, &held, &reader, 0), 0);
  // While it is loaded, the entry is found in the held pool and no longer in memory.
  EXPECT_EQ(KindOf(a), CACHE_KIND_HELD);
  EXPECT_EQ(BodyOf(reader.response), "body of a");
  EXPECT_TRUE(reader.flags & JOB_HAS_DATA);
  Cache_AdjustEntryUse(&store_, held, -1);
  EXPECT_EQ(KindOf(a), CACHE_KIND_MEMORY);
  // The reader's response is released on its own, after the entry has already gone back to memory.
  Load_ReleaseResponse(reader.response);
  Str_AtomRelease(reader.url);

  FakeJob missing("http://h/missing", "", "");
  key = missing.Key();
  EXPECT_EQ(Cache_LoadEntry(&store_, &key, &held, nullptr, 0), CACHE_ERR_NOT_FOUND);
}

TEST_F(CacheStoreTest, EntryFilesHoldTheHeadThenTheBodyAndSurviveARestart) {
  UseFolder();
  const std::string head = "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\n\r\n";
  FakeJob a("http://h/a", "hello, cache", head);
  // Set by hand to the body's 12 bytes, so the value read after the restart can be checked.
  a.job.response->content_length = 12;
  a.job.response->expiry_kind = CACHE_EXPIRY_REVALIDATE;
  Commit(a);
  EXPECT_EQ(HostFile(Files(), "cache/00000001.dcf"), head + "hello, cache");
  EXPECT_EQ(Cache_GetDiskUsage(&store_, 0, 0), 2 * CACHE_BLOCK);  // one file block, one index block
  // Counts body bytes only: 12, although the file also holds the 31 bytes of head.
  EXPECT_EQ(Cache_GetDiskUsage(&store_, 1, 0), 12);

  Restart();
  // A sound index must not trigger the hook.
  EXPECT_EQ(rejected_, 0);
  ASSERT_EQ(KindOf(a), CACHE_KIND_DISK);
  CacheKey key = a.Key();
  uint32_t kind = 0;
  intptr_t id = Cache_FindEntry(&store_, 0, &key, &kind);
  CacheMeta meta;
  // The details are checked before any load, while the entry is still only a disk entry.
  Cache_GetInfo(&store_, kind, id, &meta);
  EXPECT_EQ(meta.expiry_kind, CACHE_EXPIRY_REVALIDATE);
  EXPECT_EQ(meta.content_length, 12);
  EXPECT_TRUE(Str_BufEqualsCStr(meta.etag, "\"v1\""));
  Cache_AdjustUseByKey(&store_, &key, 1, 0);
  intptr_t held = 0;
  // Without a job to fill, the response is reached through the held handle.
  ASSERT_EQ(Cache_LoadEntry(&store_, &key, &held, nullptr, 0), 0);
  const ResponseInfo* r = Cache_HeldResponse(held);
  // Read before the use is given back, while the handle still holds the response.
  EXPECT_EQ(BodyOf(r), "hello, cache");
  EXPECT_TRUE(Str_BufEqualsSpan(r->header_block, head.data(), int32_t(head.size())));
  EXPECT_EQ(r->type_id, 10);
  Cache_AdjustEntryUse(&store_, held, -1);
  EXPECT_EQ(KindOf(a), CACHE_KIND_DISK);  // memory is off; the disk entry stays

  // A missing entry file sends the load to the network.
  std::filesystem::remove(Files() + "/cache/00000001.dcf");
  // The index still lists the entry, so taking a use works; only the load discovers that the file
  // is gone.
  Cache_AdjustUseByKey(&store_, &key, 1, 0);
  EXPECT_EQ(Cache_LoadEntry(&store_, &key, &held, nullptr, 0), CACHE_ERR_NOT_FOUND);
}

// A folder named with or without a closing separator holds its files the
// same way, and finds them again at the next start.
TEST_F(CacheStoreTest, AFolderWithAClosingSeparatorHoldsTheSameFiles) {
  struct Case {
    const char* folder;
    const char* file;  // on the host, under the device's files
  } cases[] = {
      {"/plain", "plain/00000001.dcf"},
      {"/closed/", "closed/00000001.dcf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // Replaces the store from SetUp or from the previous case, so each folder starts with file
    // number 1.
    Cache_Term(&store_);
    ASSERT_EQ(Cache_Init(&store_), 1);
    Limits(0, 0, 0, 10, 1 << 20, 1 << 20);
    // Counts the closing separator when there is one: 8 for "/closed/", 6 for "/plain".
    const int32_t length = int32_t(std::strlen(c.folder));
    ASSERT_EQ(Cache_SetDirectory(&store_, c.folder, length), 0);
    FakeJob a("http://h/sep", "body", "HTTP/1.1 200 OK\r\n\r\n");
    Commit(a);
    EXPECT_EQ(HostFile(Files(), c.file), "HTTP/1.1 200 OK\r\n\r\nbody");
    Cache_Term(&store_);
    ASSERT_EQ(Cache_Init(&store_), 1);
    Limits(0, 0, 0, 10, 1 << 20, 1 << 20);
    ASSERT_EQ(Cache_SetDirectory(&store_, c.folder, length), 0);
    // The entry is found again only if the reopened store builds the same path to the index.
    EXPECT_EQ(KindOf(a), CACHE_KIND_DISK);
  }
}

// A refreshed disk entry (a revalidation the server confirmed) becomes the
// most recent, loses its expired mark, and the index is written again even
// when nothing else changed.
TEST_F(CacheStoreTest, ARefreshedEntryMovesToTheFrontAndMarksTheIndex) {
  // Used here to open the folder with memory off and the disk limits set.
  Restart();
  FakeJob a("http://h/a", "alpha", "HTTP/1.1 200 OK\r\n\r\n");
  FakeJob b("http://h/b", "bravo", "HTTP/1.1 200 OK\r\n\r\n");
  Commit(a);
  Commit(b);
  CacheKey key = a.Key();
  ASSERT_NE(store_.disk.part.first, nullptr);
  // The list runs from the most recent to the oldest, so b with file 2 is first and a with file 1
  // is last.
  ASSERT_NE(store_.disk.part.first->file_number, 1) << "b is the most recent";
  store_.disk.part.last->meta.flags |= CACHE_RESP_EXPIRED;
  // The first round moves a from the back to the front. In the second it is already in front, and
  // the index must still be marked.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Cleared by hand, so the 1 checked below can only come from this round.
    store_.disk.changed = 0;
    Cache_AdjustUseByKey(&store_, &key, 1, 0);
    intptr_t held = 0;
    ASSERT_EQ(Cache_LoadEntry(&store_, &key, &held, nullptr, 0), 0);
    // Takes the held handle, so it has to run before the use is given back.
    Cache_RefreshDiskEntry(&store_, held);
    Cache_AdjustEntryUse(&store_, held, -1);
    EXPECT_EQ(store_.disk.part.first->file_number, 1);
    EXPECT_EQ(store_.disk.part.first->meta.flags & CACHE_RESP_EXPIRED, 0u);
    EXPECT_EQ(store_.disk.changed, 1);
  }
}

// A server chain of two entries whose bytes the cache treats as opaque.
CertList* TwoCertChain() {
  CertList* chain = X509_NewCertList(CERT_LIST_SERVER);
  const std::string der[2] = {"leaf certificate bytes", "issuer"};
  for (int i = 0; i < 2; ++i) {
    int32_t at = X509_AddCertCopy(chain, reinterpret_cast<const uint8_t*>(der[i].data()),
                                  int32_t(der[i].size()), 0);
    // The statuses are 0x40 and 0x80, different for each entry, so a swapped or lost status would
    // show after the round trip.
    X509_OrEntryStatus(chain, at, 0x40u << i);
  }
  return chain;
}

// The buffer is sized by X509_SerializedSize beforehand, so that size and the bytes written have
// to agree.
std::string Serialised(const CertList* chain) {
  std::string bytes(size_t(X509_SerializedSize(chain)), '\0');
  X509_WriteCertList(chain, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

uint32_t Le32(const std::string& bytes, size_t at) {
  // Each char becomes uint8_t first; where char is signed, a byte of 0x80 or more would otherwise
  // fill the upper bits with ones.
  return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
         uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

TEST_F(CacheStoreTest, AnHttpsEntryKeepsItsChainAfterTheBody) {
  UseFolder();
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  FakeJob a("https://h/a", "secure body", head);
  // The chain is handed to the response, and the test does not release it itself.
  Load_SetPeerCertChain(a.job.response, TwoCertChain());
  const std::string chain = Serialised(a.job.response->peer_certs);
  // Setting the chain also recorded its serialised size, which must match the bytes actually
  // written.
  ASSERT_EQ(int32_t(chain.size()), a.job.response->peer_certs_size);
  Commit(a);
  EXPECT_EQ(HostFile(Files(), "cache/00000001.dcf"), head + "secure body" + chain);
  ASSERT_NE(store_.disk.part.first, nullptr);
  EXPECT_EQ(store_.disk.part.first->cert_length, int32_t(chain.size()));

  Restart();
  const std::string index = HostFile(Files(), "cache/cache.fat");
  ASSERT_GT(index.size(), size_t(CACHE_INDEX_HEADER + CACHE_RECORD_FIXED));
  // The chain length is the word at offset 76 of the first record, which starts right after the
  // header.
  EXPECT_EQ(Le32(index, CACHE_INDEX_HEADER + 76), chain.size()) << "R in the record";
  CacheKey key = a.Key();
  Cache_AdjustUseByKey(&store_, &key, 1, 0);
  intptr_t held = 0;
  // The body and the chain come from one file, so the recorded lengths have to split it at the
  // right place.
  ASSERT_EQ(Cache_LoadEntry(&store_, &key, &held, nullptr, 0), 0);
  const ResponseInfo* r = Cache_HeldResponse(held);
  EXPECT_EQ(BodyOf(r), "secure body");
  ASSERT_NE(r->peer_certs, nullptr);
  EXPECT_EQ(X509_CertListCount(r->peer_certs), 2);
  EXPECT_EQ(X509_GetEntryStatus(r->peer_certs, 0), 0x40u);
  EXPECT_EQ(X509_GetEntryStatus(r->peer_certs, 1), 0x80u);
  // Serialising the chain again compares certificates, statuses and order in one step.
  EXPECT_EQ(Serialised(r->peer_certs), chain);
  EXPECT_EQ(r->peer_certs_size, int32_t(chain.size()));
  Cache_AdjustEntryUse(&store_, held, -1);

  // A response without a chain writes none: R is 0 and the file ends with
  // the body.
  FakeJob plain("http://h/plain", "plain body", head);
  Commit(plain);
  // The entry just committed is at the front of the list.
  EXPECT_EQ(store_.disk.part.first->cert_length, 0);
  EXPECT_EQ(HostFile(Files(), "cache/00000002.dcf"), head + "plain body");
}

// A chain that is not exactly one serialised chain of the recorded length
// fails the read; the entry and its file go, so the next load of the URL
// is fetched again.
TEST_F(CacheStoreTest, ABrokenChainFailsTheReadAndDropsTheEntry) {
  UseFolder();
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  const std::string body = "body";
  // Each spoil function gets the file's bytes, the offset where the chain starts and the live
  // entry. The edits show the layout: the count at the start, the first entry at +4 beginning with
  // its flags word, and its DER length 16 bytes further on. Writing 1 to that length's second byte
  // turns 22 into 278, far past the end.
  struct Case {
    const char* name;
    void (*spoil)(std::string& file, size_t chain_at, CacheEntry* entry);
  } cases[] = {
      {"cut inside the chain",
       [](std::string& f, size_t at, CacheEntry*) { f.resize(at + 10); }},
      {"flags word without its marker",
       [](std::string& f, size_t at, CacheEntry*) { f[at + 4 + 2] = f[at + 4 + 3] = 0; }},
      {"count beyond the entries",
       [](std::string& f, size_t at, CacheEntry*) { f[at] = 3; }},
      {"a DER length past the end",
       [](std::string& f, size_t at, CacheEntry*) { f[at + 4 + 16 + 1] = 1; }},
      {"recorded length longer than the chain",
       [](std::string& f, size_t, CacheEntry* e) {
         // The file and the recorded length grow by the same 4 bytes, so the lengths agree and
         // only the leftover after the chain gives it away.
         f += "junk";
         e->cert_length += 4;
       }},
      {"recorded length shorter than the chain",
       [](std::string&, size_t, CacheEntry* e) { e->cert_length -= 1; }},
  };
  for (const Case& c : cases) {
    FakeJob j("https://h/spoilt", body, head);
    Load_SetPeerCertChain(j.job.response, TwoCertChain());
    Commit(j);
    CacheEntry* e = store_.disk.part.first;
    ASSERT_NE(e, nullptr) << c.name;
    char digits[16];
    // The name is built from the entry's own number, padded to eight digits as the store does, so
    // no case relies on a particular number.
    snprintf(digits, sizeof digits, "%08d", int(e->file_number));
    const std::string name = Files() + "/cache/" + digits + ".dcf";
    std::string file = HostFile(Files(), std::string("cache/") + digits + ".dcf");
    c.spoil(file, head.size() + body.size(), e);
    // The temporary stream is closed at the end of the statement, so the spoilt bytes are on disk
    // before the load reads them.
    std::ofstream(name, std::ios::binary | std::ios::trunc) << file;
    CacheKey key = j.Key();
    Cache_AdjustUseByKey(&store_, &key, 1, 0);
    intptr_t held = 0;
    // A broken file is a generic error, unlike a missing file, which is reported as not found.
    EXPECT_EQ(Cache_LoadEntry(&store_, &key, &held, nullptr, 0), CACHE_ERR_GENERIC) << c.name;
    // No handle is returned, so there is no use to give back.
    EXPECT_EQ(held, 0) << c.name;
    EXPECT_EQ(KindOf(j), 0u) << c.name;
    EXPECT_FALSE(std::filesystem::exists(name)) << c.name;
    // With the entry gone no body bytes are counted, and the next case starts from an empty disk
    // part.
    EXPECT_EQ(Cache_GetDiskUsage(&store_, 1, 0), 0) << c.name;
  }
}

TEST_F(CacheStoreTest, PostEntriesKeepTheirBodyInTheKey) {
  UseFolder();
  FakeJob post("http://h/form", "answer", "", 3);
  // The FakeJob's destructor releases this body together with the job.
  post.job.body = Http_NewPostBody(POST_KIND_RAW, POST_URL_ENCODED);
  ASSERT_EQ(Http_SetPostData(post.job.body, "q=1", 3), 0);
  Commit(post);
  Restart();
  EXPECT_EQ(KindOf(post), CACHE_KIND_DISK);
  FakeJob other("http://h/form", "", "", 3);
  other.job.body = Http_NewPostBody(POST_KIND_RAW, POST_URL_ENCODED);
  // Same URL, method and kind; only the last byte of the body differs, and that is enough to miss.
  ASSERT_EQ(Http_SetPostData(other.job.body, "q=2", 3), 0);
  EXPECT_EQ(KindOf(other), 0u);
  // The same URL as a plain GET must not find the stored POST answer.
  FakeJob get("http://h/form", "", "");
  EXPECT_EQ(KindOf(get), 0u);
}

TEST_F(CacheStoreTest, NoStoreCountsAsWrittenWithoutAFileAndProtectedIsNeverWritten) {
  UseFolder();
  FakeJob secret("http://h/secret", "s", "H");
  secret.job.response->flags |= RESP_NO_STORE;
  Commit(secret);
  // The entry is listed as a disk entry although no file was created.
  EXPECT_EQ(KindOf(secret), CACHE_KIND_DISK);
  EXPECT_FALSE(std::filesystem::exists(Files() + "/cache/00000001.dcf"));
  FakeJob guarded("http://h/guarded", "g", "H");
  guarded.job.response->flags |= CACHE_RESP_PROTECTED;
  // Done by hand because this commit must answer 0. With memory off, giving the use back then
  // leaves nothing behind.
  intptr_t held = Cache_StoreHeld(&store_, &guarded.job);
  EXPECT_EQ(Cache_CommitHeld(&store_, held), 0);
  Cache_AdjustEntryUse(&store_, held, -1);
  EXPECT_EQ(KindOf(guarded), 0u);
}

TEST_F(CacheStoreTest, FileNumbersFillFromOneOrFollowTheHighest) {
  UseFolder();
  struct Case {
    // The file numbers in the order of commit. When 1 is free the answer is 1, as for {5, 7};
    // otherwise it is one above the highest, so {1, 5} gives 6 and the gap from 2 to 4 stays
    // unfilled. The order of the list makes no difference: {1, 2, 3} and {3, 2, 1} both give 4.
    std::vector<int32_t> present;
    int32_t expected;
  } cases[] = {{{}, 1}, {{1, 2, 3}, 4}, {{3, 2, 1}, 4}, {{5, 7}, 1}, {{1, 5}, 6}};
  for (const Case& c : cases) {
    Cache_ClearDisk(&store_, 0);
    // Pointers, because a vector of FakeJobs would copy them when it grows, and each copy would
    // release the same references.
    std::vector<FakeJob*> jobs;
    for (int32_t n : c.present) {
      jobs.push_back(new FakeJob("http://h/" + std::to_string(n), "x", ""));
      Commit(*jobs.back());
    }
    // Renumber the entries to the case's numbers (the first committed is last in the list).
    size_t i = c.present.size();
    // The list starts with the newest entry, so the numbers are handed out from the back: for {5,
    // 7} the first entry gets 7 and the second 5.
    for (CacheEntry* e = store_.disk.part.first; e; e = e->next) e->file_number = c.present[--i];
    EXPECT_EQ(Cache_NewEntryFileNumber(&store_), c.expected);
    // Takes the invented numbers away again before the next round clears the part.
    for (CacheEntry* e = store_.disk.part.first; e; e = e->next) e->file_number = -1;
    for (FakeJob* j : jobs) delete j;
  }
  // The path is worked out from the number alone; no such entry exists. The caller frees the
  // returned buffer.
  StrBuf path = Cache_EntryFilePath(&store_, 42);
  EXPECT_TRUE(Str_BufEqualsCStr(path, "/cache/00000042.dcf"));
  Mem_FreeBuffer(path);
}

TEST_F(CacheStoreTest, DiskLimitsEvictTheOldestFiles) {
  UseFolder();
  Limits(-1, -1, -1, 2, -1, -1);
  FakeJob a("http://h/a", "a", ""), b("http://h/b", "b", ""), c("http://h/c", "c", "");
  Commit(a);
  Commit(b);
  // The third commit exceeds the limit of 2, so the oldest entry goes together with its file.
  Commit(c);
  EXPECT_EQ(KindOf(a), 0u);
  EXPECT_FALSE(std::filesystem::exists(Files() + "/cache/00000001.dcf"));
  EXPECT_EQ(store_.disk.part.count, 2);
  // The bytes limit: a body larger than the room is not written.
  Limits(-1, -1, -1, 10, 3 * CACHE_BLOCK, -1);
  FakeJob big("http://h/big", std::string(5000, 'z'), "");
  intptr_t held = Cache_StoreHeld(&store_, &big.job);
  EXPECT_EQ(Cache_CommitHeld(&store_, held), 0);
  Cache_AdjustEntryUse(&store_, held, -1);
  // Whatever the refused commit evicted while looking for room, the total must end within the
  // limit.
  EXPECT_LE(Cache_GetDiskUsage(&store_, 0, 0), 3 * CACHE_BLOCK);
}

TEST_F(CacheStoreTest, DirectoryChangeWaitsWhileADiskEntryIsUsed) {
  UseFolder();
  FakeJob a("http://h/a", "a", "");
  Commit(a);
  Limits(0, 0, 0, -1, -1, -1);
  CacheKey key = a.Key();
  // This use is what blocks the change of folder; once it is given back, the same call succeeds.
  ASSERT_EQ(Cache_AdjustUseByKey(&store_, &key, 1, 0), 1);
  EXPECT_EQ(Cache_SetDirectory(&store_, "/other", 6), CACHE_ERR_IN_USE);
  Cache_AdjustUseByKey(&store_, &key, -1, 0);
  EXPECT_EQ(Cache_SetDirectory(&store_, "/other", 6), 0);
  // The new folder has its own contents, so the entry from the old one is no longer found.
  EXPECT_EQ(KindOf(a), 0u);
  EXPECT_EQ(Cache_SetDirectory(&store_, "", 0), CACHE_ERR_GENERIC);
}

TEST_F(CacheStoreTest, ARejectedIndexStartsEmptyAndRemovesItsOrphanFiles) {
  UseFolder();
  FakeJob a("http://h/a", "a", ""), b("http://h/b", "b", "");
  Commit(a);
  Commit(b);
  // Written now, so that nothing is pending when Restart closes the store and the damaged bytes
  // stay in place.
  ASSERT_EQ(Cache_WriteIndex(&store_), 1);
  const std::string index = Files() + "/cache/cache.fat";
  std::string bytes = HostFile(Files(), "cache/cache.fat");
  ASSERT_GT(bytes.size(), size_t(CACHE_INDEX_HEADER) + 2 * CACHE_RECORD_FIXED);
  // Offset 40 lies past the 24-byte header, inside the first record, so the magic still matches
  // and the digest does not.
  bytes[40] ^= 0x20;
  std::ofstream(index, std::ios::binary | std::ios::trunc) << bytes;
  // A file that is not named like an entry must survive the removal of orphans.
  std::ofstream(Files() + "/cache/notes.txt") << "not ours";
  Restart();
  EXPECT_EQ(rejected_, 1);
  EXPECT_EQ(store_.disk.part.count, 0);
  EXPECT_FALSE(std::filesystem::exists(Files() + "/cache/00000001.dcf"));
  EXPECT_FALSE(std::filesystem::exists(Files() + "/cache/00000002.dcf"));
  EXPECT_TRUE(std::filesystem::exists(Files() + "/cache/notes.txt"));
}

TEST_F(CacheStoreTest, AMalformedTailKeepsTheRecordsBeforeIt) {
  UseFolder();
  FakeJob a("http://h/a", "a", ""), b("http://h/b", "b", "");
  Commit(a);
  Commit(b);  // b is written first in the file
  ASSERT_EQ(Cache_WriteIndex(&store_), 1);
  std::string bytes = HostFile(Files(), "cache/cache.fat");
  // Reads only the low byte of the first record's length, which works as long as that record is
  // shorter than 256 bytes.
  const size_t second = CACHE_INDEX_HEADER + uint8_t(bytes[CACHE_INDEX_HEADER]);
  // Changes the low byte from 10 to 127, so the lengths no longer add up to the record's length.
  bytes[second + 56] = 0x7F;  // the second record's URL length
  std::vector<uint8_t> sealed(bytes.begin(), bytes.end());
  // Sealed again, so the digest is right and the fault is found only when the second record is
  // parsed.
  Cache_SealIndex(sealed.data(), int32_t(sealed.size()));
  std::ofstream(Files() + "/cache/cache.fat", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(sealed.data()), std::streamsize(sealed.size()));
  Restart();
  // The hook is called for a partly usable index too, although b is kept.
  EXPECT_EQ(rejected_, 1);
  EXPECT_EQ(KindOf(b), CACHE_KIND_DISK);
  EXPECT_EQ(KindOf(a), 0u);
  EXPECT_TRUE(std::filesystem::exists(Files() + "/cache/00000002.dcf"));
  // The record of a was lost, so its file is an orphan and is removed.
  EXPECT_FALSE(std::filesystem::exists(Files() + "/cache/00000001.dcf"));
}

// Writes that stop after a budget of bytes, as on a full card.
int32_t g_write_budget = 0;
// Writes as much as the budget allows, then fails. With 30 left, a 24-byte write passes whole, a
// following 100-byte write is cut to 6, and the next returns -1.
int32_t ShortWrite(PortFile file, const void* bytes, int32_t count) {
  if (count > g_write_budget) count = g_write_budget;
  if (count <= 0) return -1;
  g_write_budget -= count;
  return Port_FileWrite(file, bytes, count);
}

TEST_F(CacheStoreTest, AShortIndexWriteKeepsTheOldIndex) {
  UseFolder();
  FakeJob a("http://h/a", "a", "");
  Commit(a);
  ASSERT_EQ(Cache_WriteIndex(&store_), 1);
  const std::string before = HostFile(Files(), "cache/cache.fat");
  FakeJob b("http://h/b", "b", "");
  Commit(b);
  // Only the write function is replaced; the store's other file calls stay real.
  store_.disk.files.write = ShortWrite;
  // Enough for the 24-byte header but not for a record, so the write stops in the middle of the
  // index.
  g_write_budget = 30;
  EXPECT_EQ(Cache_WriteIndex(&store_), 0);
  // A failed index write is reported through the same hook as a rejected index.
  EXPECT_EQ(rejected_, 1);
  // The new index is built in a separate file that replaces the old one only when complete, so a
  // failure leaves the old bytes untouched and removes the partial file.
  EXPECT_EQ(HostFile(Files(), "cache/cache.fat"), before);
  EXPECT_FALSE(std::filesystem::exists(Files() + "/cache/cache.fat.new"));
  // A short entry file write leaves no file and no entry.
  g_write_budget = 0;
  FakeJob c("http://h/c", "c", "");
  intptr_t held = Cache_StoreHeld(&store_, &c.job);
  EXPECT_EQ(Cache_CommitHeld(&store_, held), 0);
  Cache_AdjustEntryUse(&store_, held, -1);
  EXPECT_FALSE(std::filesystem::exists(Files() + "/cache/00000003.dcf"));
  // The real write has to be back before the index is written again below.
  store_.disk.files.write = Port_FileWrite;
  // A write cut between the new file and the rename is found at the next start.
  store_.disk.changed = 1;
  ASSERT_EQ(Cache_WriteIndex(&store_), 1);
  Cache_Term(&store_);
  // Leaves only the .new file, the state after a stop just before the rename. The store is closed
  // first so that it cannot write the index again afterwards.
  std::filesystem::rename(Files() + "/cache/cache.fat", Files() + "/cache/cache.fat.new");
  ASSERT_EQ(Cache_Init(&store_), 1);
  // The steps of Restart are done by hand here, because the rename has to fall between closing and
  // reopening.
  Limits(0, 0, 0, 10, 1 << 20, 1 << 20);
  UseFolder();
  EXPECT_EQ(KindOf(a), CACHE_KIND_DISK);
  EXPECT_EQ(KindOf(b), CACHE_KIND_DISK);
}

TEST_F(CacheStoreTest, EmptyPartWritesTheBareHeaderAndDropsNoCacheEntries) {
  UseFolder();
  FakeJob keep("http://h/keep", "k", ""), drop("http://h/drop", "d", "");
  // A no-cache response is committed like any other, but is not carried over a restart, and its
  // file goes too.
  drop.job.response->flags |= RESP_NO_CACHE;
  Commit(keep);
  Commit(drop);
  Restart();
  EXPECT_EQ(KindOf(keep), CACHE_KIND_DISK);
  EXPECT_EQ(KindOf(drop), 0u);
  EXPECT_FALSE(std::filesystem::exists(Files() + "/cache/00000002.dcf"));
  Cache_ClearDisk(&store_, 0);
  // Clearing writes the index at once, and with no records it is just the header.
  EXPECT_EQ(HostFile(Files(), "cache/cache.fat").size(), size_t(CACHE_INDEX_HEADER));
  EXPECT_FALSE(std::filesystem::exists(Files() + "/cache/00000001.dcf"));
}

TEST_F(CacheStoreTest, AnAliasLeadsTheFirstUrlToTheFinalOne) {
  FakeJob final_page("http://h/b", "final", "");
  Release(final_page);
  StrAtom first = Str_AtomFromCStr("http://h/a");
  // The final URL comes first, then the one that leads to it.
  ASSERT_NE(Cache_AddAlias(&store_, final_page.job.url, first), 0);
  CacheKey key{first, LOAD_METHOD_GET, nullptr};
  uint32_t kind = 0;
  EXPECT_EQ(Cache_FindEntry(&store_, 0, &key, &kind), 0);
  EXPECT_NE(Cache_FindEntry(&store_, 1, &key, &kind), 0);
  EXPECT_EQ(kind, CACHE_KIND_MEMORY);
  // Following the alias rewrites the key's URL to the final one, so the key has to be built again
  // before each lookup that starts from the first URL.
  EXPECT_EQ(key.url, final_page.job.url);

  // Loading through the alias moves the job to the final URL.
  key = {first, LOAD_METHOD_GET, nullptr};
  // Follows the alias, so the use is taken on the final page's entry.
  Cache_AdjustUseByKey(&store_, &key, 1, 1);
  LoadJob reader{};
  reader.url = Str_AtomAddRef(first);
  key = {first, LOAD_METHOD_GET, nullptr};
  intptr_t held = 0;
  ASSERT_EQ(Cache_LoadEntry(&store_, &key, &held, &reader, 1), 0);
  // The load replaced the reader's atom with the final URL's, so the release below gives back
  // whichever atom the reader holds by then.
  EXPECT_EQ(reader.url, final_page.job.url);
  EXPECT_EQ(BodyOf(reader.response), "final");
  Cache_AdjustEntryUse(&store_, held, -1);
  Load_ReleaseResponse(reader.response);
  Str_AtomRelease(reader.url);

  Cache_DropAlias(&store_, first);
  key = {first, LOAD_METHOD_GET, nullptr};
  // The entry is still in memory, but without the alias the first URL no longer reaches it.
  EXPECT_EQ(Cache_FindEntry(&store_, 1, &key, &kind), 0);
  // At most 200 aliases; the oldest go first.
  for (int i = 0; i < CACHE_ALIAS_LIMIT + 5; ++i) {
    StrAtom from = Str_AtomFromCStr(("http://h/from" + std::to_string(i)).c_str());
    Cache_AddAlias(&store_, final_page.job.url, from);
    // Drops the test's own reference right after each call; the count checked below must stay at
    // 200 although 205 were added.
    Str_AtomRelease(from);
  }
  EXPECT_EQ(store_.alias_count, CACHE_ALIAS_LIMIT);
  Str_AtomRelease(first);
}

}  // namespace
