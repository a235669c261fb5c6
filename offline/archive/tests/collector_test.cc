// The page collector and its index file: archives written through the
// collector, copies served back from their files, the store policy, and
// index blocks written, read and checked by python3's struct module.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/tree_store.h"
#include "net/http_handler.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/scheme.h"
#include "offline/archive/local_content.h"
#include "offline/archive/mht.h"
#include "offline/archive/page_collector.h"
#include "offline/archive/page_index.h"
#include "offline/archive/tests/archive_fixture.h"
#include "port/files.h"

namespace {

// Filled as an aggregate in declaration order, so a test that wants its own header must also give
// the days before it. The shared default day, 20000, means a copy is newer than another only when
// a test sets its day.
struct Part {
  int32_t type;
  std::string url, body;
  int32_t days = 20000;
  std::string header = "HTTP/1.1 200 OK\r\n\r\n";
  uint32_t flags = 0;
};

// Holds a working loader and page collector for each test. The later steps of SetUp take the
// addresses of members made ready before them, so TearDown runs in reverse: the collector goes
// first and the tree store last.
class CollectorTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    ASSERT_EQ(Coll_TreeInit(&store_), 1);
    ASSERT_EQ(Mime_InitRegistry(&mimes_, &store_), 1);
    Arch_InitLocalContentContext(&class_, &store_, &mimes_);
    ASSERT_EQ(Url_InitSchemeRegistry(&schemes_, &store_), 1);
    ASSERT_EQ(Load_InitLoader(&loader_, 0, 0, &mimes_, &schemes_), 1);
    ASSERT_EQ(Arch_InitPageCollector(&c_, &class_), 1);
    ASSERT_EQ(Port_MakeFolder("/store"), 0);
  }
  void TearDown() override {
    Arch_TermPageCollector(&c_);
    Load_TermLoader(&loader_);
    Url_TermSchemeRegistry(&schemes_);
    Mime_TermRegistry(&mimes_);
    Coll_TreeTerm(&store_);
    ArchiveTest::TearDown();
  }
  // Writes the parts as an MHT file through the collector; alias pairs
  // {url, alias, kind} go into the context first.
  void Save(const char* path, const std::vector<Part>& parts,
            const std::vector<std::pair<std::string, std::string>>& redirects = {}) {
    ArchiveContext ctx;
    Arch_InitArchiveContext(&ctx, &class_);
    ctx.count = int32_t(parts.size());
    ASSERT_EQ(Arch_AllocResources(&ctx), 1);
    for (size_t i = 0; i < parts.size(); ++i) {
      ArchiveResource& r = ctx.resources[i];
      r.type = parts[i].type;
      r.url = Str_AtomFromCStr(parts[i].url.c_str());
      r.url_length = int32_t(parts[i].url.size());
      r.body = Mem_NewBuffer(int32_t(parts[i].body.size()));
      std::memcpy(Mem_LockBuffer(r.body), parts[i].body.data(), parts[i].body.size());
      Mem_UnlockBuffer(r.body);
      r.body_length = int32_t(parts[i].body.size());
      r.date = {parts[i].days, 0};
      r.flags = parts[i].flags;
      r.header_block = Str_BufFromCStr(parts[i].header.c_str());
      r.header_owned = 1;
    }
    ctx.reading = 1;  // the test's resources own their URLs and bodies
    for (const auto& [url, alias] : redirects) {
      StrAtom u = Str_AtomFromCStr(url.c_str()), a = Str_AtomFromCStr(alias.c_str());
      Arch_AliasAdd(&ctx.aliases, u, a, ARCH_ALIAS_REQUESTED);
      Str_AtomRelease(u);
      Str_AtomRelease(a);
    }
    // The save is announced before the bytes are made, so that the collector can record each
    // part's place as the writer produces it. The path must be the one opened below, because
    // copies are later served from it.
    ASSERT_EQ(Arch_BeginCollectorSave(&c_, &ctx, path, int32_t(std::strlen(path))), 1);
    const std::string bytes = WriteAll(&ctx, ARCH_FORMAT_MHT, 4096);
    PortFile f = Port_FileOpen(path, PORT_FILE_WRITE | PORT_FILE_REPLACE);
    ASSERT_NE(f, PORT_INVALID_FILE);
    ASSERT_EQ(Port_FileWrite(f, bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
    Port_FileClose(f);
    Arch_FreeArchiveContext(&ctx);
  }
  // The record still belongs to the collector and is not released here. It is good until the
  // collector is cleared or the record's file is saved again or found missing, so tests look it up
  // afresh after such a step. With any = 1 alias records match too.
  StoredCopy* Find(const char* url, int any = 1) {
    StrAtom atom = Str_AtomFromCStr(url);
    StoredCopy* r = Arch_FindStoredCopy(&c_, atom, any, nullptr);
    Str_AtomRelease(atom);
    return r;
  }
  struct Served {
    int32_t result;
    std::string url, first_url, body;
    int32_t type;
  };
  Served Serve(const char* url, int any) {
    StrAtom atom = Str_AtomFromCStr(url);
    LoadJob* job = Load_NewDetachedJob(&loader_, atom, 0);
    // The braces evaluate left to right, so the copy is served first and the job's fields are read
    // after it. That order matters: serving an alias changes job->url to the address the page
    // ended at.
    Served s{Arch_ServeStoredCopy(&c_, &loader_, atom, job, any), Text(job->url),
             Text(job->first_url), "", job->response->type_id};
    // A failed serve leaves the body empty. The length comes from received, and the comma keeps
    // the unlock under the same if as the lock.
    if (s.result == 0 && job->response->body)
      s.body.assign(static_cast<const char*>(Mem_LockBuffer(job->response->body)),
                    size_t(job->response->received)),
          Mem_UnlockBuffer(job->response->body);
    Load_ReleaseJob(job, 0);
    Str_AtomRelease(atom);
    return s;
  }
  int32_t Policy(const char* url, uint32_t mode, int32_t* kind) {
    StrAtom atom = Str_AtomFromCStr(url);
    const int32_t d = Arch_StorePolicy(&c_, atom, LOAD_METHOD_GET, nullptr, mode, 0, kind);
    Str_AtomRelease(atom);
    return d;
  }
  TreeStore store_;
  MimeRegistry mimes_;
  ArchiveClass class_;
  SchemeRegistry schemes_;
  LoaderContext loader_;
  PageCollector c_;
};

// A handler whose loads stay open: the jobs the hook makes stay queued.
struct OpenHandler {
  // Must stay the first member: the callbacks are handed a SchemeHandler pointer, and open casts
  // it back to OpenHandler to reach the counter.
  SchemeHandler base;
  int opened = 0;
};

// Outside the normal mode the collector's job hook shares a queued job only
// when the lookup allows it; otherwise the new job loads with the cache
// mode the lookup settled on (a request without one takes the loader's).
TEST_F(CollectorTest, TheJobHookGivesNewJobsTheLookupsCacheMode) {
  OpenHandler handler;
  Load_InitHandlerRecord(&handler.base, 0, 0);
  handler.base.open = [](SchemeHandler* h, LoadJob*, uint32_t) {
    reinterpret_cast<OpenHandler*>(h)->opened++;
    return reinterpret_cast<intptr_t>(h);
  };
  handler.base.close = [](intptr_t, LoadJob*, SchemeHandler*) {};
  // Never reports an end, so the first job is still queued when the later cases look for one to
  // share.
  handler.base.poll = [](intptr_t, LoadJob*, int32_t* next) {
    *next = 50;
    return int32_t(POLL_WAITING);
  };
  ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_HTTP, &handler.base), 1);
  LoadJobHook hook{};
  Arch_SetCollectorJobCallback(&c_, &loader_, &hook);
  Arch_SetCollectorMode(&c_, 2);
  StrAtom url = Str_AtomFromCStr("http://h.example/page");
  struct Case {
    const char* what;
    uint32_t flags;
    bool shared;  // the first request's job again
    uint32_t mode;  // the new job's cache mode
  };
  // The order matters: the first case makes the job that the second one shares. A shared job keeps
  // the mode it was made with, so LOAD_CACHE_NORMAL is expected although that request asked for
  // LOAD_CACHE_ONLY.
  const Case cases[] = {
      {"no cache mode: the loader's", 0, false, LOAD_CACHE_NORMAL},
      {"a cache-only load shares", LOAD_CACHE_ONLY, true, LOAD_CACHE_NORMAL},
      {"a network load never shares", LOAD_CACHE_NETWORK, false, LOAD_CACHE_NETWORK},
  };
  std::vector<LoadJob*> jobs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadRequest request;
    ASSERT_EQ(Load_InitRequest(&request, &loader_, c.flags, LOAD_METHOD_GET, nullptr, url, 0,
                               nullptr),
              0);
    LoadJob* job = nullptr;
    ASSERT_EQ(hook.start(&hook, &request, &job), 0);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(!jobs.empty() && job == jobs.front(), c.shared);
    EXPECT_EQ(job->flags & LOAD_CACHE_MASK, c.mode);
    // Each start hands out a reference of its own, so the shared job stands in the list twice and
    // is released twice below.
    jobs.push_back(job);
    Load_FreeRequest(&request);
  }
  EXPECT_EQ(handler.opened, 2);
  for (LoadJob* job : jobs) Load_ReleaseJob(job, 0);
  Str_AtomRelease(url);
  Arch_SetCollectorMode(&c_, PCOLLECTOR_MODE_NORMAL);
}

TEST_F(CollectorTest, AWrittenArchiveIsIndexedAndServedBack) {
  Save("/store/a.mht", {{MIME_TEXT_HTML, "http://h/", "<img src=i.gif>"},
                        {14, "http://h/i.gif", std::string(3000, 'g'), 20000,
                         "HTTP/1.1 200 OK\r\nETag: \"e1\"\r\n\r\n"}});
  StoredCopy* page = Find("http://h/");
  StoredCopy* image = Find("http://h/i.gif");
  ASSERT_TRUE(page && image);
  EXPECT_EQ(page->previous, nullptr);
  EXPECT_EQ(image->previous, page);
  EXPECT_EQ(page->next, image);
  EXPECT_EQ(image->status, 200);
  // This is the length of the decoded body: 3000 bytes, which take up 4000 base64 characters in
  // the file.
  EXPECT_EQ(image->length, 3000);
  EXPECT_STREQ(static_cast<const char*>(*image->etag), "\"e1\"");
  EXPECT_LT(page->end, image->start);
  struct Case {
    const char* url;
    int32_t result;
    std::string body;
  } cases[] = {{"http://h/", 0, "<img src=i.gif>"},
               {"http://h/i.gif", 0, std::string(3000, 'g')},
               {"http://h/none", LOAD_ERR_NOT_FOUND, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const Served s = Serve(c.url, 0);
    EXPECT_EQ(s.result, c.result);
    EXPECT_EQ(s.body, c.body);
  }
}

TEST_F(CollectorTest, CopiesAreChosenAsTheirFilesAndDatesSay) {
  Save("/store/old.mht", {{MIME_TEXT_HTML, "http://h/", "old", 20000}});
  Save("/store/new.mht", {{MIME_TEXT_HTML, "http://h/", "new", 20001}});
  EXPECT_EQ(Serve("http://h/", 0).body, "new");  // the later date wins
  EXPECT_EQ(Serve("http://h/", 0).type, MIME_TEXT_HTML);
  EXPECT_EQ(Find("http://h/")->end, int32_t(PCOPY_TO_END));  // a single part is the whole file
  // Rewriting a file keeps only the new chain.
  Save("/store/old.mht", {{MIME_TEXT_HTML, "http://h/", "old2", 20000},
                          {14, "http://h/b.gif", "b"}});
  Save("/store/old.mht", {{MIME_TEXT_HTML, "http://h/", "old3", 20000},
                          {14, "http://h/c.gif", "c"}});
  // The second old.mht has no b.gif, so the record from the first one must go. Left in place, it
  // would point into bytes that have been replaced.
  EXPECT_EQ(Find("http://h/b.gif"), nullptr);
  ASSERT_NE(Find("http://h/c.gif"), nullptr);
  EXPECT_EQ(Serve("http://h/c.gif", 0).body, "c");
  int copies = 0;
  for (StoredCopy* r = Find("http://h/")->owner->first; r; r = r->sibling) ++copies;
  // Four saves held this page, but two copies are left: the one in new.mht and the last one
  // written to old.mht.
  EXPECT_EQ(copies, 2);
  // A deleted archive: its chain goes and the next copy serves.
  ASSERT_EQ(Port_FileDelete("/store/new.mht"), 0);
  // The file was deleted without telling the collector. Serve finds it missing, drops its records
  // and goes on to the copy in old.mht within the same call, which is why the copies are counted
  // after it.
  EXPECT_EQ(Serve("http://h/", 0).body, "old3");
  copies = 0;
  for (StoredCopy* r = Find("http://h/")->owner->first; r; r = r->sibling) ++copies;
  EXPECT_EQ(copies, 1);
  ASSERT_EQ(Port_FileDelete("/store/old.mht"), 0);
  EXPECT_EQ(Serve("http://h/", 0).result, LOAD_ERR_NOT_FOUND);
  EXPECT_EQ(Find("http://h/"), nullptr);
}

TEST_F(CollectorTest, ARedirectedPageIsServedUnderTheAddressItEndedAt) {
  Save("/store/r.mht", {{MIME_TEXT_HTML, "http://h/y", "why"}}, {{"http://h/y", "http://h/x"}});
  StoredCopy* alias = Find("http://h/x");
  ASSERT_NE(alias, nullptr);
  EXPECT_TRUE(alias->flags & PCOPY_ALIAS_REQUESTED);
  const Served any = Serve("http://h/x", 1);
  EXPECT_EQ(any.result, 0);
  EXPECT_EQ(any.body, "why");
  EXPECT_EQ(any.url, "http://h/y");
  EXPECT_EQ(any.first_url, "http://h/x");
  EXPECT_EQ(Serve("http://h/x", 0).result, LOAD_ERR_NOT_FOUND);
}

TEST_F(CollectorTest, ThePolicyFollowsTheModeAndTheCacheMode) {
  // Neither header gives an expiry, so LOAD_CACHE_NORMAL has to revalidate. The image is also
  // marked incomplete, which rules out serving it even when any age will do.
  Save("/store/p.mht", {{MIME_TEXT_HTML, "http://h/", "p"},
                        {14, "http://h/part.gif", "x", 20000, "HTTP/1.1 200 OK\r\n\r\n",
                         ARCH_FLAG_INCOMPLETE}});
  Arch_SetCollectorMode(&c_, 2);
  struct Case {
    const char* url;
    uint32_t mode;
    int32_t decision;
  } cases[] = {
      {"http://h/", LOAD_CACHE_NETWORK, HTTP_CACHE_FETCH},
      {"http://h/", LOAD_CACHE_NORMAL, HTTP_CACHE_REVALIDATE},  // no expiry known
      {"http://h/", LOAD_CACHE_ANY_AGE, HTTP_CACHE_SERVE},
      {"http://h/", LOAD_CACHE_ONLY, HTTP_CACHE_SERVE},
      {"http://h/part.gif", LOAD_CACHE_ANY_AGE, HTTP_CACHE_REVALIDATE},  // incomplete
      {"http://h/none", LOAD_CACHE_ONLY, HTTP_CACHE_MISSING},
      {"http://h/none", LOAD_CACHE_NORMAL, HTTP_CACHE_FETCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + std::to_string(c.mode));
    int32_t kind = -1;
    EXPECT_EQ(Policy(c.url, c.mode, &kind), c.decision);
    EXPECT_EQ(kind, c.decision == 1 || c.decision == 2 ? PCOLLECTOR_KEY_KIND : 0);
  }
  // A copy saved in a store mode serves without revalidation; leaving the
  // mode clears the mark.
  Arch_SetCollectorMode(&c_, 7);
  Save("/store/q.mht", {{MIME_TEXT_HTML, "http://h/q", "q"}});
  EXPECT_TRUE(Find("http://h/q")->flags & PCOPY_SAVED_IN_STORE_MODE);
  int32_t kind = 0;
  EXPECT_EQ(Policy("http://h/q", LOAD_CACHE_NORMAL, &kind), HTTP_CACHE_SERVE);
  Arch_SetCollectorMode(&c_, 2);
  EXPECT_FALSE(Find("http://h/q")->flags & PCOPY_SAVED_IN_STORE_MODE);
}

// ---- The index file ----

class IndexTest : public CollectorTest {
 protected:
  // Writes one block for each chain, a chain being the records of one archive file. The call
  // without a buffer gives the size, the next fills exactly that much, and the last returns 0
  // because the cursor remembers that the block is finished.
  std::string WriteIndex(const char* folder = "/store") {
    IndexCursor cursor;
    Arch_IndexCursorInit(&cursor);
    std::string out;
    while (Arch_IndexNextChain(&cursor, &c_)) {
      EXPECT_EQ(Arch_IndexSetFolder(&cursor, folder, int32_t(std::strlen(folder))), 1);
      const int32_t size = Arch_IndexWrite(&c_, &cursor, nullptr, 0);
      std::string block(size_t(size), '\0');
      EXPECT_EQ(Arch_IndexWrite(&c_, &cursor, &block[0], size), size);
      EXPECT_EQ(Arch_IndexWrite(&c_, &cursor, &block[0], size), 0);
      out += block;
    }
    Arch_IndexCursorFree(&cursor);
    return out;
  }
  // Returns the number of bytes taken, ARCH_ERR_MORE when the data ends too early to take
  // anything, or -1 for a refused block. The folder is put in front of the paths, which the blocks
  // store without it.
  int32_t ReadIndex(const std::string& bytes, const char* folder = "/store") {
    IndexCursor cursor;
    Arch_IndexCursorInit(&cursor);
    Arch_IndexSetFolder(&cursor, folder, int32_t(std::strlen(folder)));
    const int32_t r = Arch_IndexRead(&c_, &cursor, bytes.data(), int32_t(bytes.size()));
    Arch_IndexCursorFree(&cursor);
    return r;
  }
  // Makes a record with no archive behind it, so tests can pick flags and offsets freely. Put
  // releases the file atom, so an image goes through Put once. The expiry is filled in regardless
  // and is written when flags has PCOPY_HAS_EXPIRY.
  StoredCopy Image(const char* file, int32_t start, uint32_t flags = 0) {
    StoredCopy image;
    Arch_ClearStoredCopy(&c_, &image, 0);
    image.file = Str_AtomFromCStr(file);
    image.flags = flags;
    image.format = ARCH_FORMAT_MHT;
    image.start = start;
    image.end = start + 10;
    image.date = {20000, 5};
    image.expiry = {20001, 6};
    image.status = 200;
    image.length = 10;
    return image;
  }
  StoredCopy* Put(const char* url, StoredCopy* image) {
    StrAtom atom = Str_AtomFromCStr(url);
    StoredCopy* r = Arch_CollectorPutRecord(&c_, atom, image, 1);
    Str_AtomRelease(atom);
    Str_AtomRelease(image->file);
    return r;
  }
  std::string Python(const std::string& script) {
    const std::string path = root_ + "/script.py";
    // The stream is a temporary, closed at the end of the statement, so the script is complete on
    // disk before python3 opens it. Going through a file also keeps the shell away from the
    // script's quotes.
    std::ofstream(path) << script;
    FILE* p = popen(("python3 " + path).c_str(), "r");
    std::string out;
    char buffer[512];
    size_t n;
    while (p && (n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    if (p) pclose(p);
    return out;
  }
};

TEST_F(IndexTest, BlockSizesAsTheFormatSays) {
  const std::string file = "/store/http/a.mht";
  const int32_t l = int32_t(std::strlen("/http/a.mht"));
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t size;
  } cases[] = {{"one record", 0, 4 + 4 + l + (52 + 9) + 4},
               {"with an expiry", PCOPY_HAS_EXPIRY, 4 + 4 + l + (52 + 9 + 8) + 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arch_ClearCollector(&c_);
    StoredCopy image = Image(file.c_str(), 0, c.flags);
    ASSERT_NE(Put("http://h/", &image), nullptr);
    const std::string bytes = WriteIndex();
    EXPECT_EQ(int32_t(bytes.size()), c.size);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xF1\xF0\xF0\xF0"));
    EXPECT_EQ(bytes.substr(8, size_t(l)), "/http/a.mht");
  }
  // A buffer too small for the block header.
  IndexCursor cursor;
  Arch_IndexCursorInit(&cursor);
  ASSERT_NE(Arch_IndexNextChain(&cursor, &c_), nullptr);
  // Eight bytes hold the magic and the path length but none of the path, so the write must ask for
  // more room.
  char small[8];
  EXPECT_EQ(Arch_IndexWrite(&c_, &cursor, small, int32_t(sizeof small)), ARCH_ERR_MORE);
  Arch_IndexCursorFree(&cursor);
}

TEST_F(IndexTest, ChainsReadBackAndTwiceIsRefused) {
  StoredCopy a = Image("/store/http/a.mht", 0, PCOPY_HAS_EXPIRY | PCOPY_CONFIRMED);
  StoredCopy* first = Put("http://h/", &a);
  StoredCopy b = Image("/store/http/a.mht", 100, PCOPY_INCOMPLETE);
  // Linking b to the record made for a puts both in one chain, which the index writes as one
  // block.
  b.previous = first;
  b.etag = Str_BufFromCStr("\"t\"");
  b.last_modified = Str_BufFromCStr("Mon, 01 Jan 2024 00:00:00 GMT");
  Put("http://h/i.gif", &b);
  // Freed before the index is written, yet the text comes back after reading: the collector's
  // record keeps its own.
  Mem_FreeBuffer(b.etag);
  Mem_FreeBuffer(b.last_modified);
  StoredCopy other = Image("/store/http/b.mht", 0);
  other.group = 7;
  Put("http://k/", &other);
  const std::string bytes = WriteIndex();
  Arch_ClearCollector(&c_);
  EXPECT_EQ(ReadIndex(bytes), int32_t(bytes.size()));
  StoredCopy* page = Find("http://h/");
  StoredCopy* image = Find("http://h/i.gif");
  ASSERT_TRUE(page && image && Find("http://k/"));
  EXPECT_EQ(Text(page->file), "/store/http/a.mht");
  // A block stores no links; they are rebuilt from the order of its records.
  EXPECT_EQ(image->previous, page);
  EXPECT_EQ(page->flags, uint32_t(PCOPY_HAS_EXPIRY));  // the low half is not kept
  EXPECT_EQ(page->expiry.days, 20001);
  EXPECT_EQ(image->flags, uint32_t(PCOPY_INCOMPLETE));
  EXPECT_STREQ(static_cast<const char*>(*image->last_modified), "Mon, 01 Jan 2024 00:00:00 GMT");
  EXPECT_EQ(Find("http://k/")->group, 7u);
  EXPECT_EQ(ReadIndex(bytes), -1);  // its archive files are indexed already
  // Cut anywhere: only whole units are taken.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    // Cleared for each cut: once a cut passes the first block, that block is taken, and the next
    // round would be refused because its file is already indexed.
    Arch_ClearCollector(&c_);
    const int32_t r = ReadIndex(bytes.substr(0, cut));
    EXPECT_TRUE(r == ARCH_ERR_MORE || (r > 0 && size_t(r) <= cut)) << cut << " " << r;
  }
}

TEST_F(IndexTest, PythonWritesBlocksWeReadAndReadsOurs) {
  ASSERT_EQ(std::system("python3 -c 'import struct' >/dev/null 2>&1"), 0)
      << "python3 is not installed (make deps installs it)";
  // A first-version block and a current one, written by struct.
  const std::string fixture = root_ + "/fixture.dat";
  // v0 has no magic, and after the URL come just six words, without flags, status or length. v1
  // starts with the magic, which is negative when read as a little-endian integer and so cannot be
  // mistaken for a path length. Its record length is 52 + 9 + 3 = 64, counting the URL and the
  // quoted ETag.
  Python("import struct\n"
         "p=b'/http/old.mht'; u=b'http://o/'\n"
         "v0=struct.pack('<i',len(p))+p+struct.pack('<i',len(u))+u+struct.pack('<6i',3,1,0,99,"
         "20000,7)+struct.pack('<i',0)\n"
         "q=b'/http/new.mht'; w=b'http://n/'; e=b'\"x\"'\n"
         "rec=struct.pack('<4i',52+len(w)+len(e),len(w),len(e),0)+w+struct.pack('<9i',0x20000,0,1,"
         "0,0x7FFFFFFF,20001,8,200,5)+e\n"
         "v1=b'\\xf1\\xf0\\xf0\\xf0'+struct.pack('<i',len(q))+q+rec+struct.pack('<i',0)\n"
         "open('" + fixture + "','wb').write(v0+v1)\n");
  std::ifstream in(fixture, std::ios::binary);
  std::stringstream data;
  data << in.rdbuf();
  const std::string bytes = data.str();
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(ReadIndex(bytes), int32_t(bytes.size()));
  StoredCopy* old = Find("http://o/");
  ASSERT_NE(old, nullptr);
  // Fields that the first layout lacks get fixed values: flags 0, status and length -1.
  EXPECT_EQ(old->flags, 0u);
  EXPECT_EQ(old->status, -1);
  EXPECT_EQ(old->length, -1);
  EXPECT_EQ(old->group, 3u);
  EXPECT_EQ(old->end, 99);
  StoredCopy* fresh = Find("http://n/");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->flags, uint32_t(PCOPY_NO_CACHE));
  EXPECT_EQ(fresh->end, int32_t(PCOPY_TO_END));
  EXPECT_EQ(Text(fresh->file), "/store/http/new.mht");
  // Ours, read by struct: every block's path and every record's fields.
  const std::string ours = root_ + "/ours.dat";
  // Written again, both chains come out in the current layout, so the script's assertion on the
  // magic holds for the one read from v0 too.
  const std::string written = WriteIndex();
  std::ofstream(ours, std::ios::binary) << written;
  const std::string listing = Python(
      "import struct\n"
      "d=open('" + ours + "','rb').read(); i=0\n"
      "while i<len(d):\n"
      "  assert d[i:i+4]==b'\\xf1\\xf0\\xf0\\xf0'; (l,)=struct.unpack_from('<i',d,i+4); p=d[i+8:i+8+l]; i+=8+l\n"
      "  while True:\n"
      "    (n,)=struct.unpack_from('<i',d,i)\n"
      "    if n==0: i+=4; break\n"
      "    ul,el,ml=struct.unpack_from('<3i',d,i+4); u=d[i+16:i+16+ul]\n"
      "    f=struct.unpack_from('<9i',d,i+16+ul)\n"
      "    print(p.decode(),u.decode(),hex(f[0]),f[1],f[4],f[7],f[8]); i+=n\n");
  EXPECT_NE(listing.find("/http/old.mht http://o/ 0x0 3 99 -1 -1"), std::string::npos) << listing;
  EXPECT_NE(listing.find("/http/new.mht http://n/ 0x20000 0 2147483647 200 5"), std::string::npos)
      << listing;
}

TEST_F(IndexTest, MalformedBlocksAreRefused) {
  auto word = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  const std::string magic = "\xF1\xF0\xF0\xF0";
  const std::string path = word(2) + "/a";
  // The blocks are long enough to be judged, so the answer must be -1 and not ARCH_ERR_MORE. With
  // URL length 0 the record has 16 + 36 = 52 bytes, just as it states, which leaves the empty URL
  // as its one fault. In the last case a one-character URL calls for 53 bytes while the record
  // claims 70, and 77 are there to read.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"path length 0", magic + word(0)},
      {"negative record length", magic + path + word(-5)},
      {"URL length 0", magic + path + word(52) + word(0) + word(0) + word(0) + std::string(36, '\0')},
      {"negative ETag length", magic + path + word(60) + word(1) + word(-1) + word(0)},
      {"length disagrees", magic + path + word(70) + word(1) + word(0) + word(0) + "u" +
                               std::string(60, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arch_ClearCollector(&c_);
    EXPECT_EQ(ReadIndex(c.bytes), -1);
  }
}

}  // namespace
