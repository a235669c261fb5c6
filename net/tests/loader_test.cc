// The loader: requests, job sharing, abort and release, body writes, the
// built-in handlers end to end, and type and charset resolution.
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "crypto/cert_list.h"
#include "net/builtin_handlers.h"
#include "net/content_type.h"
#include "net/content_reader.h"
#include "net/memory_store.h"
#include "net/mime.h"
#include "net/pictograms.h"
#include "net/post_body.h"
#include "net/scheme.h"
#include "net/tests/loader_fixture.h"
#include "port/tests/device_root.h"

namespace {


// An http URL is requested without its fragment; a data: URL keeps it
// inside the URL. The full URL is the one asked for either way.
TEST_F(LoaderTest, RequestSplitsFragmentAndHandleGivesFullUrl) {
  struct Case {
    const char* url;
    const char* requested;
  } cases[] = {
      {"http://a.example/p?q#frag", "http://a.example/p?q"},
      {"data:text/plain,a#b", "data:text/plain,a#b"},
  };
  // Both cases go through the same fake handler, so the data scheme has to be registered before
  // the loop. A scheme without a handler gives a null handle, as the gopher URL shows further
  // down.
  ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_DATA, &fake_.base), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    fake_.next_status = POLL_WAITING;
    LoadHandle h = Start(c.url);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(Str_AtomText(h->job->url), c.requested);
    // The atom that comes back belongs to the caller, so it is released in every round. The job's
    // own URL text is read just above without a release, because nothing was handed over there.
    StrAtom full = Load_GetFullUrl(h);
    EXPECT_STREQ(Str_AtomText(full), c.url);
    Str_AtomRelease(full);
    Load_ReleaseHandle(h);
  }
}

// Handles a and b differ only in their referer, which is kept on the handle and not on the job, so
// both sit on one job with a count of 2. The always-network mode and the POST method each force a
// job of their own, even though the URL is the same and a's job is still loading.
TEST_F(LoaderTest, SharingFollowsModeMethodAndCompletion) {
  LoadHandle a = Start("http://a.example/x");
  LoadHandle b = Start("http://a.example/x", 0, LOAD_METHOD_GET, "http://r.example/");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->job, b->job);
  EXPECT_EQ(a->job->ref_count, 2);
  EXPECT_EQ(b->referer != nullptr, true);
  LoadHandle fresh = Start("http://a.example/x", LOAD_CACHE_ALWAYS_NETWORK);
  LoadHandle post = Start("http://a.example/x", 0, LOAD_METHOD_POST);
  EXPECT_NE(fresh->job, a->job);
  EXPECT_NE(post->job, a->job);
  // Until now nothing has completed, which is what let b join a's job. Once the jobs have
  // finished, a new load of the same URL gets a new job. Handle a is still held at that point, so
  // its job is alive and the pointer comparison cannot be fooled by a reused address.
  fake_.next_status = POLL_FINISHED;
  ServiceUntilIdle();
  EXPECT_TRUE(Load_IsComplete(a));
  LoadHandle after = Start("http://a.example/x");
  EXPECT_NE(after->job, a->job);
  for (LoadHandle h : {a, b, fresh, post, after}) Load_ReleaseHandle(h);
  // The five handles stood on four jobs. An empty queue and equal open and close counts show that
  // each opened handler state was closed exactly once, whether its job had finished or was dropped
  // early.
  EXPECT_EQ(loader_.queue_count, 0);
  EXPECT_EQ(fake_.opened, fake_.closed);
}

// The cache mode is settled when the load starts and is read back from the low mode bits of the
// handle's flags. The as-parent mode ends up as normal here, and a loader default of cache-only
// wins even over a mode the request named itself.
TEST_F(LoaderTest, CacheModeSettling) {
  LoadHandle h = Start("http://a.example/1", LOAD_CACHE_AS_PARENT);
  EXPECT_EQ(h->flags & LOAD_CACHE_MASK, LOAD_CACHE_NORMAL);
  loader_.default_cache_mode = LOAD_CACHE_ONLY;
  LoadHandle forced = Start("http://a.example/2", LOAD_CACHE_NETWORK);
  EXPECT_EQ(forced->flags & LOAD_CACHE_MASK, LOAD_CACHE_ONLY);
  Load_ReleaseHandle(h);
  Load_ReleaseHandle(forced);
}

TEST_F(LoaderTest, ReleaseAndAbort) {
  // The only handle of a loading job: the handler is aborted and closed.
  LoadHandle only = Start("http://a.example/one");
  Load_ReleaseHandle(only);
  EXPECT_EQ(fake_.aborted, 1);
  EXPECT_EQ(fake_.closed, 1);
  EXPECT_EQ(loader_.queue_count, 0);

  // One of two: the transfer goes on. Both aborted: it stops, handles live.
  LoadHandle a = Start("http://a.example/two");
  LoadHandle b = Start("http://a.example/two");
  Load_ReleaseHandle(a);
  EXPECT_EQ(fake_.aborted, 1);
  EXPECT_FALSE(Load_IsComplete(b));
  // The clone is a further handle on b's job. Aborting is counted per handle: b's abort leaves the
  // clone still loading, and only the clone's own abort reaches the handler. The job then counts
  // as complete, and JOB_STOPPED tells this end apart from a normal finish.
  LoadHandle c = Load_CloneHandle(b);
  Load_Abort(b);
  EXPECT_FALSE(Load_IsComplete(c));
  Load_Abort(c);
  EXPECT_TRUE(Load_IsComplete(c));
  EXPECT_TRUE(c->job->flags & JOB_STOPPED);
  EXPECT_EQ(fake_.aborted, 2);
  Load_ReleaseHandle(b);
  Load_ReleaseHandle(c);
  // An abort stops the transfer but does not close it. The close comes when the last handle goes,
  // so the job can still be queried between the two.
  EXPECT_EQ(fake_.closed, 2);
  EXPECT_EQ(loader_.queue_count, 0);
}

TEST_F(LoaderTest, UnknownSchemeAndFullHandlerTable) {
  int32_t result = 0;
  // A scheme without a handler fails at the start itself: there is no handle to release, and the
  // reason is given only through the result pointer.
  EXPECT_EQ(Start("gopher://a.example/", 0, LOAD_METHOD_GET, nullptr, &result), nullptr);
  EXPECT_EQ(result, LOAD_ERR_NOT_FOUND);
  for (int32_t id = 1; id < LOAD_HANDLER_SLOTS; id++)
    EXPECT_EQ(Load_RegisterSchemeHandler(&loader_, id, &fake_.base), 1);
  // With the table full, a scheme that has no slot yet is refused with 0. HTTP already has one, so
  // registering it again is accepted, as its entry is replaced and no new slot is needed.
  EXPECT_EQ(Load_RegisterSchemeHandler(&loader_, 40, &fake_.base), 0);
  EXPECT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_HTTP, &fake_.base), 1);
}

// An error status alone does not make a load fail. A 404 with no bytes is reported as an empty
// error answer, while a 404 that brings a body counts as a good load whose body can be read.
TEST_F(LoaderTest, EmptyErrorAnswerAndSizeLimit) {
  fake_.next_status = POLL_FINISHED;
  fake_.status_code = 404;
  LoadHandle empty = Start("http://a.example/missing");
  ServiceUntilIdle();
  EXPECT_EQ(Load_GetError(empty), LOAD_ERR_EMPTY_ERROR_ANSWER);
  fake_.body = "not here";
  LoadHandle with_body = Start("http://a.example/missing2");
  ServiceUntilIdle();
  EXPECT_EQ(Load_GetError(with_body), 0);
  EXPECT_EQ(Body(with_body), "not here");

  fake_.status_code = 200;
  fake_.body = std::string(100, 'x');
  // Sets a limit of 10 bytes for plain text. It is set only after the 404 loads are done, and the
  // 100-byte body then runs over it. The limit goes by type, so the test also checks that the load
  // resolved to plain text.
  ASSERT_EQ(Load_SetLoaderPair(&loader_, MIME_TEXT_PLAIN, 10), 1);
  LoadHandle big = Start("http://a.example/big.txt");
  ServiceUntilIdle();
  EXPECT_EQ(Load_GetContentType(big), MIME_TEXT_PLAIN);
  EXPECT_EQ(Load_GetError(big), LOAD_ERR_SIZE_LIMIT);
  for (LoadHandle h : {empty, with_body, big}) Load_ReleaseHandle(h);
}

// Two POSTs with equal bodies find each other in the queue but are never
// shared: each sends its own body.
TEST_F(LoaderTest, PostsWithEqualBodiesAreNotShared) {
  fake_.next_status = POLL_WAITING;
  LoadHandle posts[2];
  for (LoadHandle& h : posts) {
    LoadRequest request;
    ASSERT_EQ(Load_InitRequest(&request, &loader_, 0, LOAD_METHOD_POST, nullptr,
                               Atom("http://a.example/form"), CS_UTF8, nullptr),
              0);
    PostBody* body = Http_NewPostBody(POST_KIND_RAW, POST_TEXT_PLAIN);
    Http_SetPostData(body, "a=1", 3);
    // Request fields are integer words, so the pointer is stored as an intptr_t. The body is the
    // request's from here on, and the test does not free it separately.
    request.words[LREQ_BODY] = reinterpret_cast<intptr_t>(body);
    // Only the second round has an earlier job to find. The lookup returns that job and also turns
    // shareable from 1 to 0, so a caller has to look at both: a job that was found is not by
    // itself one that may be joined.
    if (&h == &posts[1]) {
      int shareable = 1;
      uint32_t mode = 0;
      EXPECT_EQ(Load_FindQueuedJob(&loader_, &request, &shareable, &mode), posts[0]->job)
          << "found through the index";
      EXPECT_EQ(shareable, 0);
    }
    // The array starts out uninitialised, so each slot is cleared before the start. The null check
    // below then really shows that the start filled it in.
    h = nullptr;
    ASSERT_EQ(Load_StartRequest(&loader_, &request, &h), 0);
    Load_FreeRequest(&request);
    ASSERT_NE(h, nullptr);
  }
  EXPECT_NE(posts[0]->job, posts[1]->job);
  EXPECT_EQ(posts[0]->job->ref_count, 1);
  EXPECT_EQ(loader_.queue_count, 2);
  for (LoadHandle h : posts) Load_ReleaseHandle(h);
}

// A pass with no active job answers the HTTP handler's wake time, commits
// the parked jobs whose commit was deferred, and flushes every handler.
TEST_F(LoaderTest, AnIdlePassCommitsDeferredJobsAndFlushes) {
  // The hooks are plain function pointers, and a lambda converts to one only if it captures
  // nothing, so the counters have to be static. They outlive the test body, which is why they are
  // set to zero before use.
  static int flushes, commits;
  flushes = commits = 0;
  fake_.base.wake_time = [](SchemeHandler*) { return int32_t(1234); };
  fake_.base.flush = [](SchemeHandler*) { ++flushes; };
  // Adding the on argument counts only the calls that switch the commit on; a call with 0 leaves
  // the counter alone.
  fake_.base.commit = [](intptr_t, int on, SchemeHandler*) { commits += on; };
  // The same handler record now fills two slots of the table. A pass flushes by slot and not by
  // record, which is why a single pass is expected to add 2 to the flush count.
  ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_DATA, &fake_.base), 1);
  fake_.next_status = POLL_FINISHED;
  LoadHandle h = Start("http://a.example/deferred");
  ServiceUntilIdle();
  ASSERT_EQ(loader_.boundary, 0) << "the job is parked";
  ASSERT_TRUE(h->job->parked);
  // The deferred state is built by hand in three places that belong together: the flag on the
  // response, the loader's count of deferred jobs, and the completion mode. The pass has to clear
  // the flag and bring the count back to 0.
  h->job->response->flags |= RESP_COMMIT_DEFERRED;
  loader_.deferred_count = 1;
  loader_.completion_mode = 2;
  // The passes that finished the load have already run these hooks, so the counters are cleared
  // again to measure the next pass alone.
  flushes = commits = 0;
  EXPECT_EQ(Load_Service(&loader_, nullptr), 1234);
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(h->job->response->flags & RESP_COMMIT_DEFERRED, 0u);
  EXPECT_EQ(loader_.deferred_count, 0);
  EXPECT_EQ(flushes, 2) << "one flush for each registered handler";
  // The second pass finds the flag cleared and the count at 0, so it only answers the wake time
  // again and commits nothing more.
  EXPECT_EQ(Load_Service(&loader_, nullptr), 1234);
  EXPECT_EQ(commits, 1) << "committed once";
  Load_ReleaseHandle(h);
}

// A job can be queued straight into either part of the queue: an active
// one is polled, a parked one is not; taking a job out leaves the others.
TEST_F(LoaderTest, JobsQueueIntoEitherPart) {
  fake_.next_status = POLL_WAITING;
  LoadHandle a = Start("http://a.example/active");
  LoadHandle b = Start("http://a.example/moved");
  ASSERT_EQ(loader_.queue_count, 2);
  // The queue is one array in two parts: active jobs lie below boundary, parked ones from boundary
  // up to queue_count. With two active jobs both numbers are 2.
  ASSERT_EQ(loader_.boundary, 2);
  // Follows b through both parts. Queued as parked, b goes to index 1 and the boundary stays at 1,
  // just in front of it. Queued as active, b is again at index 1, but the boundary moves to 2 to
  // take it in.
  struct Case {
    int parked;
    int32_t boundary;  // after queueing b again
    int32_t at;        // b's place in the queue
  } cases[] = {
      {1, 1, 1},
      {0, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parked);
    // In the first round b is active, so taking it out lowers the boundary from 2 to 1. In the
    // second it is parked, and the boundary is already 1 and must stay there. Both rounds
    // therefore start from the same state, with a alone at index 0.
    Load_UnqueueJob(&loader_, b->job);
    EXPECT_EQ(loader_.queue_count, 1);
    EXPECT_EQ(loader_.boundary, 1);
    EXPECT_EQ(b->job->queued, 0);
    ASSERT_NE(Load_QueueJob(&loader_, b->job, c.parked), 0);
    EXPECT_EQ(loader_.queue_count, 2);
    EXPECT_EQ(loader_.boundary, c.boundary);
    EXPECT_EQ(loader_.queue[c.at], b->job);
    EXPECT_EQ(b->job->parked, c.parked);
    EXPECT_EQ(loader_.queue[0], a->job);
  }
  Load_ReleaseHandle(a);
  Load_ReleaseHandle(b);
  EXPECT_EQ(loader_.queue_count, 0);
}

// The first write reserves the announced length up to its cap, or what
// it asks for when that is more.
TEST_F(LoaderTest, FirstWriteReservesTheAnnouncedLength) {
  // An announced million is cut to the cap, and 5000 lies under the cap and is reserved in full.
  // An announced 10 loses to the 4096 asked for. With -1 the length is unknown, so only the 100
  // bytes asked for count.
  struct Case {
    int32_t content_length;
    int32_t wanted;
    int32_t space;
  } cases[] = {
      {1000000, 10, LOAD_FIRST_WRITE_MAX},
      {10, 4096, 4096},
      {5000, 10, 5000},
      {-1, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_length);
    fake_.next_status = POLL_WAITING;
    LoadHandle h = Start("http://a.example/reserve");
    LoadJob* job = h->job;
    job->response->content_length = c.content_length;
    Load_BeginBodyWrite(job, c.content_length);
    int32_t space = 0;
    ASSERT_NE(Load_GetBodyWriteSpace(job, c.wanted, &space), nullptr);
    EXPECT_EQ(space, c.space);
    // Each request for space is closed by a commit, even when nothing was written. Committing 0
    // bytes ends the step without making the body longer, and ending the body write comes after
    // it.
    Load_CommitBodyWrite(job, 0);
    Load_EndBodyWrite(job);
    Load_ReleaseHandle(h);
  }
}

// A window smaller than the unread bytes keeps them all; writing waits
// until the reader has taken them.
TEST_F(LoaderTest, ASmallWindowKeepsTheUnreadBytes) {
  fake_.next_status = POLL_WAITING;
  LoadHandle h = Start("http://a.example/window");
  LoadJob* job = h->job;
  Load_BeginBodyWrite(job, -1);
  int32_t space = 0;
  char* at = Load_GetBodyWriteSpace(job, 8, &space);
  ASSERT_NE(at, nullptr);
  std::memcpy(at, "abcdefgh", 8);
  Load_CommitBodyWrite(job, 8);
  Load_EndBodyWrite(job);
  // Both windows are smaller than the 8 unread bytes. Setting one must not cut the buffer down to
  // it, and the contents are compared to show that the bytes also survive any resizing.
  for (int32_t window : {4, 0}) {
    SCOPED_TRACE(window);
    Load_SetBufferWindow(h, window);
    ASSERT_GE(Mem_BufferSize(Load_GetDataBuffer(h)), 8);
    EXPECT_EQ(std::memcmp(Mem_LockBuffer(Load_GetDataBuffer(h)), "abcdefgh", 8), 0);
    Mem_UnlockBuffer(Load_GetDataBuffer(h));
    Load_BeginBodyWrite(job, -1);
    // A null here means that there is no room now, not that the load has failed. The writer still
    // commits 0 bytes and ends the write, and can try again later.
    EXPECT_EQ(Load_GetBodyWriteSpace(job, 8, &space), nullptr);
    Load_CommitBodyWrite(job, 0);
    Load_EndBodyWrite(job);
  }
  Load_SetBufferWindow(h, 4);
  // Taking 6 of the 8 bytes leaves 2 unread. Under the window of 4 that gives room for 4 - 2 = 2
  // bytes, although 8 were asked for. With a window set, a writer must go by the space it is told
  // and not by what it wanted.
  EXPECT_EQ(Load_ConsumeData(h, 6), 6);
  Load_BeginBodyWrite(job, -1);
  ASSERT_NE(Load_GetBodyWriteSpace(job, 8, &space), nullptr);
  EXPECT_EQ(space, 2) << "the window less the two unread bytes";
  Load_CommitBodyWrite(job, 0);
  Load_EndBodyWrite(job);
  Load_ReleaseHandle(h);
}

TEST_F(LoaderTest, WriteSpaceReservesAndWindows) {
  LoadHandle h = Start("http://a.example/w");
  LoadJob* job = h->job;
  job->response->content_length = 1000000;
  Load_BeginBodyWrite(job, 1000000);
  int32_t space = 0;
  ASSERT_NE(Load_GetBodyWriteSpace(job, 10, &space), nullptr);
  EXPECT_EQ(space, LOAD_FIRST_WRITE_MAX);
  // Only the counts matter here, so ten bytes are committed without being filled in.
  Load_CommitBodyWrite(job, 10);
  // Asking for 50 takes just the 10 that are there. The received count stays at 10 afterwards,
  // because it tells how much has arrived and not how much is left to read.
  EXPECT_EQ(Load_ConsumeData(h, 50), 10);
  EXPECT_EQ(job->response->received, 10);
  Load_SetBufferWindow(h, 0);
  // Nothing is unread any more, yet a window of 0 still gives no room, so such a window holds the
  // writer back until it is changed.
  EXPECT_EQ(Load_GetBodyWriteSpace(job, 10, &space), nullptr);
  Load_CommitBodyWrite(job, 0);
  Load_EndBodyWrite(job);
  Load_ReleaseHandle(h);
}

// A body of unknown length written in chunks keeps every byte, and its block
// grows by a share of what it holds, not by the chunk: a long body is not
// copied whole at every chunk.
TEST_F(LoaderTest, ALongBodyGrowsInFewSteps) {
  LoadHandle h = Start("http://a.example/long");
  LoadJob* job = h->job;
  Load_BeginBodyWrite(job, -1);
  constexpr int32_t kChunk = 4096, kChunks = 400;
  int32_t sizes = 0, last_size = -1;
  for (int32_t i = 0; i < kChunks; ++i) {
    int32_t space = 0;
    char* at = Load_GetBodyWriteSpace(job, kChunk, &space);
    ASSERT_NE(at, nullptr);
    ASSERT_GE(space, kChunk);
    std::memset(at, 'a' + i % 26, kChunk);
    Load_CommitBodyWrite(job, kChunk);
    const int32_t size = Mem_BufferSize(job->response->body);
    // Counts how often the block changes size. Starting from -1 makes the first allocation count
    // as well. Growing by the chunk could give up to 400 sizes, while the check below allows fewer
    // than 80.
    if (size != last_size) ++sizes, last_size = size;
  }
  Load_EndBodyWrite(job);
  EXPECT_LT(sizes, kChunks / 5);
  ASSERT_EQ(Load_GetReceivedLength(h), kChunk * kChunks);
  const char* bytes = static_cast<const char*>(Mem_LockBuffer(Load_GetDataBuffer(h)));
  for (int32_t i = 0; i < kChunks; ++i) {
    // Each chunk is filled with its own letter, and neighbouring chunks differ. Looking at the
    // first and last byte of each one shows a lost, shifted or overwritten chunk without comparing
    // the whole 1.6 million bytes.
    ASSERT_EQ(bytes[i * kChunk], 'a' + i % 26) << i;
    ASSERT_EQ(bytes[i * kChunk + kChunk - 1], 'a' + i % 26) << i;
  }
  Mem_UnlockBuffer(Load_GetDataBuffer(h));
  EXPECT_EQ(Mem_BufferSize(Load_GetDataBuffer(h)), kChunk * kChunks);  // trimmed at the end
  Load_ReleaseHandle(h);
}

// A body of announced length past the first reserve grows towards that
// length in a few steps and never past it; one whose server sends more than
// it announced still keeps every byte.
TEST_F(LoaderTest, AnAnnouncedBodyGrowsTowardsItsLength) {
  // The first case gets exactly what was announced, just over twice the first reserve, and may
  // show only three buffer sizes. The second sends well past its announced length, so the buffer
  // has to go on growing without a target and is allowed more steps.
  struct Case {
    int32_t announced;  // Content-Length
    int32_t sent;       // bytes the server sends
    int32_t max_sizes;  // buffer sizes seen at most
  } cases[] = {
      {LOAD_FIRST_WRITE_MAX * 2 + 1000, LOAD_FIRST_WRITE_MAX * 2 + 1000, 3},
      {LOAD_FIRST_WRITE_MAX + 5000, LOAD_FIRST_WRITE_MAX * 3, 12},
  };
  for (const Case& c : cases) {
    LoadHandle h = Start("http://a.example/announced");
    LoadJob* job = h->job;
    job->response->content_length = c.announced;
    Load_BeginBodyWrite(job, c.announced);
    constexpr int32_t kChunk = 16384;
    int32_t page = 0;
    Mem_GetPageSize(&page);
    int32_t sizes = 0, last_size = -1, written = 0;
    while (written < c.sent) {
      const int32_t n = c.sent - written < kChunk ? c.sent - written : kChunk;
      int32_t space = 0;
      char* at = Load_GetBodyWriteSpace(job, n, &space);
      ASSERT_NE(at, nullptr);
      ASSERT_GE(space, n);
      std::memset(at, 'a' + (written / kChunk) % 26, n);
      Load_CommitBodyWrite(job, n);
      written += n;
      const int32_t size = Mem_BufferSize(job->response->body);
      // The bound holds only while the server keeps to its word, since later bytes have to go
      // somewhere. The length is rounded up to whole pages: with a page of 4096, an announced 5000
      // would allow (5000 + 4095) / 4096 = 2 pages, or 8192 bytes.
      if (written <= c.announced) {
        EXPECT_LE(size, (c.announced + page - 1) / page * page) << c.announced;  // whole pages
      }
      if (size != last_size) ++sizes, last_size = size;
    }
    Load_EndBodyWrite(job);
    EXPECT_LE(sizes, c.max_sizes) << c.announced;
    ASSERT_EQ(Load_GetReceivedLength(h), c.sent);
    const char* bytes = static_cast<const char*>(Mem_LockBuffer(Load_GetDataBuffer(h)));
    for (int32_t at = 0; at < c.sent; at += kChunk) ASSERT_EQ(bytes[at], 'a' + (at / kChunk) % 26);
    Mem_UnlockBuffer(Load_GetDataBuffer(h));
    Load_ReleaseHandle(h);
  }
}

TEST_F(LoaderTest, RefererNeverCarriesCredentialsOrFragment) {
  // User name, password and fragment are cut off, and the rest of the referer is sent with its
  // path. Between two https pages it goes out unchanged, but nothing is sent from https to http or
  // from a file URL.
  struct Case {
    const char* url;
    const char* referer;
    const char* sent;  // null: none
  } cases[] = {
      {"http://a.example/", "http://user:pw@r.example/page#top", "http://r.example/page"},
      {"https://a.example/", "https://r.example/p", "https://r.example/p"},
      {"http://a.example/", "https://r.example/p", nullptr},
      {"http://a.example/", "file:///secret.html", nullptr},
  };
  for (const Case& c : cases) {
    StrAtom sent = Load_DefaultRefererFilter(&loader_, Atom(c.url), Atom(c.referer), 0);
    if (c.sent) {
      ASSERT_NE(sent, nullptr) << c.referer;
      EXPECT_STREQ(Str_AtomText(sent), c.sent);
      Str_AtomRelease(sent);
    } else {
      EXPECT_EQ(sent, nullptr) << c.referer;
    }
  }
}

// The response owns the chain it is given: a new one replaces (and frees)
// the old, its serialised size is noted, and it goes with the response.
TEST_F(LoaderTest, TheResponseOwnsItsPeerChain) {
  LoadHandle h = nullptr;
  ASSERT_EQ(Load_NewMemoryHandle(&loader_, Atom("https://h/"), MIME_TEXT_HTML, -2, 0, &h), 0);
  EXPECT_FALSE(Load_HasPeerCertChain(h));
  EXPECT_EQ(Load_GetPeerCertChain(h), nullptr);
  const uint8_t der[] = {0x30, 0x03, 0x02, 0x01, 0x07};
  // The order matters: a chain of one is replaced by a chain of three, and that one by null, which
  // leaves the response without any chain. The test never frees a chain itself, since each one is
  // the response's once it is set.
  for (int32_t count : {1, 3, 0}) {
    CertList* chain = nullptr;
    if (count > 0) {
      chain = X509_NewCertList(CERT_LIST_SERVER);
      for (int32_t i = 0; i < count; ++i) ASSERT_GE(X509_AddCertCopy(chain, der, 5, 0), 0);
    }
    Load_SetPeerCertChain(h->job->response, chain);
    EXPECT_EQ(Load_HasPeerCertChain(h) != 0, count > 0) << count;
    EXPECT_EQ(Load_GetPeerCertChain(h), chain) << count;
    // The expected size is 4 bytes for the list plus 12 + 5 for each certificate of five bytes.
    // One certificate gives 21, three give 55, and no chain gives 0 without the leading 4.
    EXPECT_EQ(h->job->response->peer_certs_size, count > 0 ? 4 + count * (12 + 5) : 0) << count;
  }
  Load_SetPeerCertChain(h->job->response, X509_NewCertList(CERT_LIST_SERVER));
  EXPECT_EQ(h->job->response->peer_certs_size, 0) << "an empty chain serialises to nothing";
  Load_FinishMemoryData(h);
  Load_ReleaseHandle(h);  // the response and its chain go with the job
}

// A request, a handle and a ref ask the same filter; the no-Referer flag
// (set on every request while the loader's request bit 2 is on) keeps the
// referer back in each of them.
TEST_F(LoaderTest, RequestsHandlesAndRefsAskTheRefererFilter) {
  struct Case {
    const char* url;
    const char* referer;
    uint32_t request_bits;
    const char* sent;  // null: none
  } cases[] = {
      {"http://a.example/x", "http://r.example/p#frag", 0, "http://r.example/p"},
      {"http://a.example/y", "https://r.example/p", 0, nullptr},
      {"https://a.example/z", "https://r.example/p", 0, "https://r.example/p"},
      {"http://a.example/w", "http://r.example/p", 2, nullptr},
  };
  // Takes over the atom it is given and releases it, so each call below can pass a getter's result
  // straight in. A failed assert in here leaves only the lambda, and the test goes on with the
  // next check.
  auto expect = [](StrAtom sent, const char* wanted, const char* what) {
    if (wanted) {
      ASSERT_NE(sent, nullptr) << what;
      EXPECT_STREQ(Str_AtomText(sent), wanted) << what;
      Str_AtomRelease(sent);
    } else {
      EXPECT_EQ(sent, nullptr) << what;
    }
  };
  ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_HTTPS, &fake_.base), 1);
  for (const Case& c : cases) {
    // Must be set before the request is made, because the request picks up its no-Referer flag
    // from these bits. The last case has a pair of URLs that would otherwise be allowed, so only
    // the bit can hold the referer back.
    loader_.request_bits = c.request_bits;
    LoadRequest request;
    ASSERT_EQ(Load_InitRequest(&request, &loader_, 0, LOAD_METHOD_GET, Atom(c.referer),
                               Atom(c.url), CS_UTF8, nullptr),
              0);
    expect(Load_GetRequestReferer(&request), c.sent, "request");
    LoadHandle h = nullptr;
    ASSERT_EQ(Load_StartRequest(&loader_, &request, &h), 0);
    Load_FreeRequest(&request);
    expect(Load_CallSchemeFamilyHook(h), c.sent, "handle");
    expect(Load_GetJobReferer(h->job), c.sent, "job");
    LoadRef* ref = nullptr;
    ASSERT_EQ(Load_NewRef(h, &ref), 0);
    LoadHandleRecord view;
    // The view is a handle record on the stack that lets the handle functions read the ref's job.
    // It is good only while the ref is held and is not released itself.
    expect(Load_CallSchemeFamilyHook(Load_ViewRef(ref, &view)), c.sent, "ref");
    Load_ReleaseRef(ref);
    Load_ReleaseHandle(h);
  }
}

TEST_F(LoaderTest, SuggestedFileNameIsABaseName) {
  // Escapes are decoded before the name is judged: an encoded slash still separates, leaving b,
  // while encoded dots or a colon give no name at all. Either kind of slash cuts a header name
  // down to its last part. A header name with a drive colon is passed over, and the URL's x is
  // used instead.
  struct Case {
    const char* url;
    const char* disposition;  // header block, or null
    const char* name;         // null: -5
  } cases[] = {
      {"http://a.example/dir/report.pdf", nullptr, "report.pdf"},
      {"http://a.example/dir/..", nullptr, nullptr},
      {"http://a.example/dir/%2E%2E", nullptr, nullptr},
      {"http://a.example/dir/a%2Fb", nullptr, "b"},
      {"http://a.example/dir/c%3Aboot", nullptr, nullptr},
      {"http://a.example/x", "Content-Disposition: attachment; filename=\"..\\..\\win.ini\"\r\n",
       "win.ini"},
      {"http://a.example/x", "Content-Disposition: attachment; filename=\"../../etc/passwd\"\r\n",
       "passwd"},
      {"http://a.example/x", "Content-Disposition: attachment; filename=\"C:evil\"\r\n", "x"},
  };
  for (const Case& c : cases) {
    LoadHandle h = Start(c.url);
    if (c.disposition) h->job->response->header_block = Str_BufFromCStr(c.disposition);
    StrBuf name = nullptr;
    int32_t result =
        Load_GetSuggestedFileName(h->job, &name, LOAD_NAME_DISPOSITION | LOAD_NAME_CURRENT_URL);
    if (c.name) {
      ASSERT_EQ(result, 0) << c.url;
      EXPECT_STREQ(static_cast<const char*>(*name), c.name);
      // The name is a buffer of the caller's own and is freed only on success; when no name is
      // found there is nothing to free.
      Mem_FreeBuffer(name);
    } else {
      EXPECT_EQ(result, LOAD_ERR_NOT_FOUND) << c.url;
    }
    Load_ReleaseHandle(h);
  }
}

// Where the name comes from, by mode: the Content-Disposition filename,
// the current URL or the first one (before a redirect).
TEST_F(LoaderTest, SuggestedFileNameByMode) {
  // The sources are tried in the order header, current URL, first URL, and only those the mode
  // names. The header alone gives no name when there is no header, the current URL alone ignores a
  // header that is there, and mode 0 finds nothing.
  struct Case {
    uint32_t mode;
    bool disposition;
    const char* name;  // null: -5
  } cases[] = {
      {LOAD_NAME_DISPOSITION, true, "report.pdf"},
      {LOAD_NAME_DISPOSITION, false, nullptr},
      {LOAD_NAME_DISPOSITION | LOAD_NAME_CURRENT_URL, true, "report.pdf"},
      {LOAD_NAME_DISPOSITION | LOAD_NAME_CURRENT_URL, false, "final.bin"},
      {LOAD_NAME_CURRENT_URL, true, "final.bin"},
      {LOAD_NAME_FIRST_URL, true, "first.cgi"},
      {LOAD_NAME_CURRENT_URL | LOAD_NAME_FIRST_URL, false, "final.bin"},
      {0, true, nullptr},
  };
  for (const Case& c : cases) {
    LoadHandle h = Start("http://a.example/dir/first.cgi");
    // Plays the part of a redirect: the job's URL becomes the new one while the one it started
    // with is kept. The two end in different file names, so the result shows which of them was
    // used.
    ASSERT_EQ(Load_SetJobUrlKeepOriginal(h->job, Atom("http://b.example/files/final.bin")), 1);
    if (c.disposition)
      h->job->response->header_block =
          Str_BufFromCStr("Content-Disposition: attachment; filename=\"report.pdf\"\r\n");
    StrBuf name = nullptr;
    const int32_t result = Load_GetSuggestedFileName(h->job, &name, c.mode);
    if (c.name) {
      ASSERT_EQ(result, 0) << c.mode;
      EXPECT_STREQ(static_cast<const char*>(*name), c.name) << c.mode;
      Mem_FreeBuffer(name);
    } else {
      EXPECT_EQ(result, LOAD_ERR_NOT_FOUND) << c.mode;
    }
    Load_ReleaseHandle(h);
  }
}

TEST_F(LoaderTest, AddRequestHeaderForms) {
  LoadRequest request;
  ASSERT_EQ(Load_InitRequest(&request, &loader_, 0, LOAD_METHOD_GET, nullptr,
                             Atom("http://a.example/"), CS_UTF8, nullptr),
            0);
  // Names are tidied before they are stored: outer spaces and a trailing colon go, and the
  // separator is added afresh. A value with a line break inside is refused with 0 and must leave
  // no trace, which the exact comparison of the whole block below confirms.
  EXPECT_EQ(Load_AddRequestHeader(&request, " X-One ", 7, "v", 1), 1);
  EXPECT_EQ(Load_AddRequestHeader(&request, "X-Two:", 6, "w", 1), 1);
  EXPECT_EQ(Load_AddRequestHeader(&request, "X-Bad", 5, "a\r\nEvil: 1", 10), 0);
  auto headers = reinterpret_cast<StrBuf>(request.words[LREQ_EXTRA_HEADERS]);
  EXPECT_STREQ(static_cast<const char*>(*headers), "X-One: v\r\nX-Two: w\r\n");
  Load_FreeRequest(&request);
}

TEST_F(LoaderTest, FileLoadEndToEnd) {
  std::string text = "<html><body>hello</body></html>";
  std::string big(100000, 'z');
  for (auto [path, content] : {std::pair{"/page.html", &text}, std::pair{"/big.txt", &big}}) {
    PortFile file = Port_FileOpen(path, PORT_FILE_READ | PORT_FILE_WRITE | PORT_FILE_REPLACE);
    ASSERT_NE(file, PORT_INVALID_FILE);
    ASSERT_EQ(Port_FileWrite(file, content->data(), int32_t(content->size())),
              int32_t(content->size()));
    Port_FileClose(file);
  }
  FileHandler files;
  ASSERT_EQ(Load_InitFileHandler(&files, 0, 0), 1);
  ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_FILE, &files.base), 1);
  LoadHandle page = Start("file:///page.html");
  LoadHandle large = Start("file:///big.txt");
  LoadHandle missing = Start("file:///nothing.html");
  LoadHandle escape = Start("file:///../../etc/passwd");
  // The slashes are encoded here, so the path climbs upwards only after decoding. It has to end in
  // the same open error as the plain form above.
  LoadHandle escaped = Start("file:///a%2F..%2F..%2F..%2Fetc%2Fpasswd");
  // The file page.html exists, so a name cut short at the encoded zero byte would load and show up
  // as a success. The expected result is an open error.
  LoadHandle cut = Start("file:///page.html%00.txt");
  ServiceUntilIdle(200);
  EXPECT_EQ(Load_GetError(page), 0);
  EXPECT_EQ(Body(page), text);
  EXPECT_EQ(Load_GetContentType(page), MIME_TEXT_HTML);
  // Compared by hand and not with EXPECT_EQ, so that a failure prints the size and not 100000
  // letters.
  EXPECT_TRUE(Body(large) == big) << Body(large).size();
  EXPECT_EQ(Load_GetContentType(large), MIME_TEXT_PLAIN);
  EXPECT_EQ(Load_GetError(missing), LOAD_ERR_FILE_OPEN);
  EXPECT_EQ(Load_GetError(escape), LOAD_ERR_FILE_OPEN);
  EXPECT_EQ(Load_GetError(escaped), LOAD_ERR_FILE_OPEN);
  EXPECT_EQ(Load_GetError(cut), LOAD_ERR_FILE_OPEN);
  // Checked while the handles are still held: the files are closed when the loads end, not when
  // the handles are released.
  EXPECT_EQ(files.open_count, 0);
  for (LoadHandle h : {page, large, missing, escape, escaped, cut}) Load_ReleaseHandle(h);
}

// An about: content callback: the text after "about:" and the argument.
int32_t AboutContent(LoadJob* job, const char* rest, int32_t length, intptr_t argument,
                     int32_t* out_type) {
  // The text is taken by its length, as the callback is given one and so need not count on a
  // terminating zero.
  std::string text = std::string(rest, length) + ":" + std::to_string(argument);
  int32_t space = 0;
  char* at = Load_GetBodyWriteSpace(job, int32_t(text.size()), &space);
  if (!at) {
    // Even without space the write step is closed with a commit of 0 bytes before the error is
    // returned.
    Load_CommitBodyWrite(job, 0);
    return LOAD_ERR_NO_MEMORY;
  }
  std::memcpy(at, text.data(), text.size());
  Load_CommitBodyWrite(job, int32_t(text.size()));
  *out_type = MIME_TEXT_PLAIN;
  return 0;
}

TEST_F(LoaderTest, AboutBlankAndMemoryDocuments) {
  EmptyDocHandler about;
  ASSERT_EQ(Load_InitEmptyDocHandler(&about, 0, 0), 1);
  ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_ABOUT, &about.base), 1);
  LoadHandle blank = Start("about:blank");
  ServiceUntilIdle();
  EXPECT_EQ(Body(blank), "<HTML></HTML>");
  EXPECT_EQ(Load_GetContentType(blank), MIME_TEXT_HTML);
  Load_ReleaseHandle(blank);
  // With a content callback: it gets the text after "about:" and its argument.
  EXPECT_EQ(Load_SetEmptyDocCallback(&about, nullptr, 5), 0);
  // A null callback is refused with 0 and leaves the handler as it was, so the argument 5 has no
  // effect until the next call gives it a real function.
  EXPECT_EQ(about.content, nullptr);
  ASSERT_EQ(Load_SetEmptyDocCallback(&about, AboutContent, 5), 1);
  LoadHandle credits = Start("about:credits");
  ServiceUntilIdle();
  EXPECT_EQ(Body(credits), "credits:5");
  EXPECT_EQ(Load_GetContentType(credits), MIME_TEXT_PLAIN);
  Load_ReleaseHandle(credits);
  Load_FiniEmptyDocHandler(&about);

  // This document is not fetched by a handler. The caller gets the handle first and appends the
  // pieces itself, and the load stays incomplete until it is told that no more will come. Only
  // then is the total of 6 bytes checked.
  LoadHandle memory = nullptr;
  ASSERT_EQ(Load_NewMemoryHandle(&loader_, Atom("about:generated"), MIME_TEXT_PLAIN, -2,
                                 LOAD_KIND_GENERATED, &memory),
            0);
  EXPECT_FALSE(Load_IsComplete(memory));
  EXPECT_EQ(Load_AppendMemoryData(memory, "abc", 3), 1);
  EXPECT_EQ(Load_AppendMemoryData(memory, "def", 3), 1);
  Load_FinishMemoryData(memory);
  EXPECT_TRUE(Load_IsComplete(memory));
  EXPECT_EQ(Body(memory), "abcdef");
  EXPECT_EQ(Load_GetTotalLength(memory), 6);
  EXPECT_EQ(memory->flags & LOAD_CACHE_MASK, LOAD_CACHE_NETWORK);
  Load_ReleaseHandle(memory);
}

// Type resolution -----------------------------------------------------------

TEST(ContentType, DeclaredPlainTypesAreNeverRaisedToDocuments) {
  // Each of these bodies starts like a document. A declared type is kept as it is, so markup sent
  // as plain text, a style sheet or a script stays that. Only -1, no declared type, lets the
  // content decide, which gives HTML.
  struct Case {
    const char* body;
    int32_t declared;
    int32_t expected;
  } cases[] = {
      {"<html><script>x()</script></html>", MIME_TEXT_PLAIN, MIME_TEXT_PLAIN},
      {"<html><body>", MIME_TEXT_CSS, MIME_TEXT_CSS},
      {"<?xml version=\"1.0\"?><rss version=\"2.0\">", MIME_TEXT_JAVASCRIPT, MIME_TEXT_JAVASCRIPT},
      {"<html><body>", -1, MIME_TEXT_HTML},
      {"<html><body>", MIME_TEXT_HTML, MIME_TEXT_HTML},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Load_ResolveType(reinterpret_cast<const uint8_t*>(c.body),
                               static_cast<int32_t>(std::strlen(c.body)), 1, 0, c.declared),
              c.expected)
        << c.body;
  }
}

}  // namespace

namespace {

TEST_F(LoaderTest, PictogramsLoadAsPng) {
  CallbackHandler pict;
  ASSERT_EQ(Load_InitPictogramHandler(&pict, 0, 0), 1);
  ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_PICT, &pict.base), 1);
  // An empty host and the one named host both reach the built-in set, while another host does not.
  // Names are matched with their case, so Back is not back, and an empty path names nothing.
  struct Case {
    const char* url;
    int32_t id;  // -1: fails
  } cases[] = {
      {"pict:///core/action/back", 0},
      {"pict://www.wapforum.org/core/state/underConstruction", 61},
      {"pict:///core/button/7", 29},
      {"pict://elsewhere.example/core/action/back", -1},
      {"pict:///core/action/Back", -1},
      {"pict:///", -1},
  };
  for (const Case& c : cases) {
    LoadHandle h = Start(c.url);
    // A bad pictogram URL still starts a load. The failure comes from the producer's begin step
    // and can be read from the handle only after the loader has run.
    ASSERT_NE(h, nullptr) << c.url;
    ServiceUntilIdle();
    if (c.id >= 0) {
      const PictogramEntry* e = Load_PictogramAt(c.id);
      EXPECT_EQ(Load_GetError(h), 0) << c.url;
      EXPECT_EQ(Load_GetContentType(h), MIME_IMAGE_PNG);
      EXPECT_EQ(Body(h), std::string(reinterpret_cast<const char*>(e->data), e->length));
      EXPECT_EQ(Body(h).substr(1, 3), "PNG");
    } else {
      EXPECT_EQ(Load_GetError(h), LOAD_ERR_PRODUCER_BEGIN) << c.url;
    }
    Load_ReleaseHandle(h);
  }
  ProducerInfo info{reinterpret_cast<intptr_t>(Load_PictogramAt(0)), 0, 0};
  char byte;
  // The first field of the record carries the entry to read from. Reading at an offset equal to
  // the entry's length answers 0, which means the end and not an error.
  EXPECT_EQ(Load_PictogramRead(&info, static_cast<int32_t>(Load_PictogramAt(0)->length), &byte, 1), 0);
}

// A producer announcing 100 bytes and writing at most 40 at a time.
int BeginHundred(StrAtom, ProducerInfo* info) {
  info->total = 100;
  info->type = MIME_TEXT_PLAIN;
  return 1;
}
int32_t ReadForty(ProducerInfo* info, int32_t offset, char* buffer, int32_t capacity) {
  // Gives the smallest of what is left, 40 and the capacity. At offset 80 only 20 bytes remain,
  // and at offset 100 the answer is 0. The letters depend on the offset in the whole body, so a
  // skipped or repeated piece changes the text.
  int32_t n = info->total - offset;
  if (n > 40) n = 40;
  if (n > capacity) n = capacity;
  for (int32_t i = 0; i < n; ++i) buffer[i] = char('a' + (offset + i) % 26);
  return n;
}

// A producer whose reader holds the body in a window waits while the window
// is full, and goes on once the reader takes bytes out; without a window it
// writes the body whole.
TEST_F(LoaderTest, AProducerWaitsForRoomInAWindowedBody) {
  CallbackHandler producer;
  ASSERT_EQ(Load_InitCallbackHandler(&producer, 0, 0, BeginHundred, ReadForty), 1);
  ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_PICT, &producer.base), 1);
  std::string expected;
  for (int32_t i = 0; i < 100; ++i) expected += char('a' + i % 26);
  // No window lets the body grow whole. A window of 50 takes one full piece of 40 and then only 10
  // more, and 16 is smaller than a single piece, so the producer has to work with less room than
  // it would like.
  for (int32_t window : {-1, 50, 16}) {
    LoadHandle h = Start("pict:///generated");
    ASSERT_NE(h, nullptr);
    if (window >= 0) Load_SetBufferWindow(h, window);
    std::string read;
    // The limit on rounds turns a producer that never wakes up into a failed check and not an
    // endless loop. Each round lets the loader run, then takes out the unread bytes to make room
    // for the next ones.
    for (int round = 0; round < 40 && !Load_IsComplete(h); ++round) {
      ServiceUntilIdle(4);
      ASSERT_EQ(Load_GetError(h), 0) << "window " << window << " round " << round;
      if (window < 0) continue;
      const std::string unread = Body(h);
      read += unread;
      Load_ConsumeData(h, int32_t(unread.size()));
    }
    // Without a window this is the whole body, as the loop never took anything out. With one it
    // adds just what is still unread, so no byte is counted twice.
    read += Body(h);
    EXPECT_TRUE(Load_IsComplete(h)) << window;
    EXPECT_EQ(Load_GetError(h), 0) << window;
    EXPECT_EQ(read, expected) << window;
    Load_ReleaseHandle(h);
  }
}

}  // namespace


namespace {

// Redirects once to the target named in its state, then finishes.
struct RedirectHandler {
  // Has to stay the first member: the loader knows only this base, and the open hook casts its
  // pointer back to the whole struct.
  SchemeHandler base;
  const char* target = nullptr;
  int redirects = 0;
  int opened = 0;
  int closed = 0;
};
intptr_t RedirectOpen(SchemeHandler* h, LoadJob*, uint32_t) {
  reinterpret_cast<RedirectHandler*>(h)->opened++;
  // The handler itself serves as the state of the transfer, so the poll and close hooks get it
  // back as their first argument and reach the counters through it.
  return reinterpret_cast<intptr_t>(h);
}
void RedirectClose(intptr_t state, LoadJob*, SchemeHandler*) {
  reinterpret_cast<RedirectHandler*>(state)->closed++;
}
int32_t RedirectPoll(intptr_t state, LoadJob* job, int32_t* next) {
  auto* h = reinterpret_cast<RedirectHandler*>(state);
  *next = 0;
  // The counter goes down at every poll: from 1 it allows one redirect, and the next poll finds 0
  // and writes the body. The redirect is counted on the job only if one is wanted, and if the job
  // refuses another one, the poll falls through to the body as well.
  if (h->redirects-- > 0 && Load_CountRedirect(job)) {
    StrAtom target = Str_AtomFromCStr(h->target);
    Load_SetJobRedirect(job, target);
    Str_AtomRelease(target);
    return POLL_REDIRECT;
  }
  return Load_WriteWholeBody(job, "ok", 2) == 0 ? POLL_FINISHED : POLL_FAILED;
}

TEST_F(LoaderTest, RedirectKeepsHandlesAndTheFirstUrl) {
  RedirectHandler r;
  Load_InitHandlerRecord(&r.base, 0, 0);
  r.base.open = RedirectOpen;
  r.base.close = RedirectClose;
  r.base.poll = RedirectPoll;
  // Takes the place of the handler that served http until now, so the loads below run through the
  // hooks set above.
  ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_HTTP, &r.base), 1);
  struct Case {
    const char* url;
    const char* target;
    bool first_kept;
  } cases[] = {
      {"http://a.example/old", "http://a.example/new#frag", true},
      {"http://a.example/back", "http://a.example/back", false},  // back to the first URL
  };
  for (const Case& c : cases) {
    r.target = c.target;
    // Set anew for each case, since the polls of the case before have left the counter below zero.
    r.redirects = 1;
    LoadHandle h = Start(c.url);
    LoadJob* job = h->job;
    // The pass that follows the redirect asks for the next one at once.
    EXPECT_EQ(Load_Service(&loader_, nullptr), 0) << c.url;
    ServiceUntilIdle();
    // The redirect happens inside the same job, so handles given out earlier stay valid and see
    // the new content. The job's URL loses the fragment of the target, and the first URL is noted
    // only if the target differs from it.
    EXPECT_EQ(h->job, job);
    EXPECT_EQ(Body(h), "ok");
    EXPECT_EQ(std::string(Str_AtomText(job->url)).find('#'), std::string::npos);
    EXPECT_EQ(job->first_url != nullptr, c.first_kept) << c.url;
    if (c.first_kept) {
      EXPECT_STREQ(Str_AtomText(job->first_url), c.url);
    }
    Load_ReleaseHandle(h);
  }
  EXPECT_EQ(r.opened, r.closed);
}

}  // namespace

namespace {

TEST_F(LoaderTest, MemoryStoreServesItsDocuments) {
  ContentGroupClass klass;
  SchemeHandler group_handler;
  Load_InitGroupHandler(&group_handler, 0, 0);
  Load_InitMemoryStoreClass(&klass, &loader_, &store_, &group_handler);
  MemoryStore* store = Load_NewMemoryStore(&klass);
  ASSERT_NE(store, nullptr);
  const std::string a = "about:store/a";
  const std::string b = "about:store/b";
  // A last argument of 0 adds a new entry, and an existing id replaces that entry. The answer is
  // the id, or 0 when the store refuses, as it does below for an id it does not hold.
  CellRef first = Load_MemoryStoreAdd(store, a.data(), int32_t(a.size()), MIME_TEXT_HTML,
                                      "<p>a</p>", 8, 0);
  CellRef second = Load_MemoryStoreAdd(store, b.data(), int32_t(b.size()), MIME_TEXT_PLAIN,
                                       "b", 1, 0);
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  EXPECT_EQ(Load_GetStoreEntryCount(store), 2);
  EXPECT_EQ(Load_FindStoreEntry(store, b.data(), int32_t(b.size())), second);

  // A load without request gets the current entry, else the first.
  LoadHandle h = nullptr;
  ASSERT_EQ(Load_StartInGroup(&store->base, nullptr, 0, &h), 0);
  // Read straight after the start, with no pass of the loader in between: the store's documents
  // are complete at once.
  EXPECT_EQ(Body(h), "<p>a</p>");
  EXPECT_TRUE(Load_IsComplete(h));
  EXPECT_EQ(Load_GetContentType(h), MIME_TEXT_HTML);

  // A load whose parent came from the store is served by the store.
  LoadRequest request;
  ASSERT_EQ(Load_InitRequest(&request, &loader_, 0, LOAD_METHOD_GET, nullptr, Atom(b.c_str()),
                             CS_UTF8, h),
            0);
  LoadHandle child = nullptr;
  ASSERT_EQ(Load_StartRequest(&loader_, &request, &child), 0);
  Load_FreeRequest(&request);
  EXPECT_EQ(Body(child), "b");

  // Replacing keeps the id; handles on the old job keep their content.
  EXPECT_EQ(Load_MemoryStoreAdd(store, b.data(), int32_t(b.size()), MIME_TEXT_PLAIN, "bb", 2,
                                second),
            second);
  LoadHandle again = nullptr;
  // An entry can be opened by its id, with no URL given. The lookup by URL below passes id 0
  // instead, and when it finds nothing it leaves the handle null.
  ASSERT_EQ(Load_OpenStoreEntry(store, nullptr, 0, second, &again), 0);
  EXPECT_EQ(Body(again), "bb");
  // The older handle still reads the text it was opened on, because replacing an entry gives it a
  // new job and leaves the old one to its handles.
  EXPECT_EQ(Body(child), "b");
  LoadHandle none = nullptr;
  EXPECT_EQ(Load_OpenStoreEntry(store, "about:none", 10, 0, &none), LOAD_ERR_NOT_FOUND);
  EXPECT_EQ(none, nullptr);
  StrAtom url = Load_GetStoreEntryUrl(store, first);
  EXPECT_STREQ(Str_AtomText(url), a.c_str());
  Str_AtomRelease(url);
  EXPECT_EQ(Load_GetStoreEntryUrl(store, 0), nullptr);
  EXPECT_EQ(Load_GetStoreEntryUrl(store, first + 8), nullptr) << "not an entry of the store";
  EXPECT_EQ(Load_MemoryStoreAdd(store, "x", 1, MIME_TEXT_PLAIN, "x", 1, second + 8), 0u);
  EXPECT_EQ(Load_SetStoreEntryType(store, second, MIME_TEXT_CSS, 0), MIME_TEXT_PLAIN);
  EXPECT_EQ(Load_SetStoreEntryType(store, second, MIME_TEXT_CSS, 1), MIME_TEXT_CSS);
  EXPECT_EQ(Load_SetStoreEntryType(store, 0, MIME_TEXT_CSS, 1), -1);

  // The class and the group handler live on this test's stack and must outlast the store, which
  // goes only with its last handle. Every handle therefore has to be released before the test
  // returns.
  Load_ReleaseMemoryStore(store);  // the handles keep the store alive
  for (LoadHandle x : {h, child, again}) Load_ReleaseHandle(x);
}

}  // namespace

namespace {

TEST_F(LoaderTest, RefKeepsTheJobAndPriorityIsCounted) {
  LoadHandle h = Start("http://a.example/ref", 0, LOAD_METHOD_GET, "http://r.example/");
  LoadRef* ref = nullptr;
  ASSERT_EQ(Load_NewRef(h, &ref), 0);
  // Nothing has been received yet, and the type reads as -2 at this point.
  EXPECT_EQ(Load_GetRefContentType(ref), -2);
  Load_SetJobPriority(h->job, 1);
  EXPECT_EQ(loader_.high_priority_count, 1);
  // The job had one handle and one ref. With the handle gone the ref alone keeps it in the queue,
  // and it is still polled to its end: the four bytes below arrive with no handle left.
  Load_ReleaseHandle(h);
  EXPECT_EQ(fake_.closed, 0) << "the ref still holds the job";
  EXPECT_EQ(loader_.queue_count, 1);
  fake_.next_status = POLL_FINISHED;
  fake_.status_code = 200;
  fake_.body = "data";
  ServiceUntilIdle();
  EXPECT_EQ(ref->job->response->received, 4);
  // The getters of a load read the ref's job through a view.
  LoadHandleRecord view;
  LoadHandle v = Load_ViewRef(ref, &view);
  EXPECT_TRUE(Load_IsComplete(v));
  EXPECT_TRUE(Load_IsFinishedOk(v));
  EXPECT_EQ(Load_GetStatusCode(v), 200);
  EXPECT_EQ(Load_GetReceivedLength(v), 4);
  EXPECT_EQ(Load_GetUnreadLength(v), 4);
  EXPECT_EQ(Load_GetContentType(v), Load_GetRefContentType(ref));
  EXPECT_FALSE(Load_HasPeerCertChain(v));
  EXPECT_EQ(Load_GetFragment(v), nullptr);
  // Clears the priority count while the raised job is still queued, so the job's later removal
  // must leave the count alone.
  Load_ClearPriorityClass(&loader_);
  EXPECT_EQ(loader_.high_priority_count, 0);
  // This was the last hold on the job, so it is here that the handler is closed and the queue
  // becomes empty. The view taken above points into that job and must not be used afterwards.
  Load_ReleaseRef(ref);
  EXPECT_EQ(fake_.closed, 1);
  EXPECT_EQ(loader_.queue_count, 0);
}

}  // namespace

