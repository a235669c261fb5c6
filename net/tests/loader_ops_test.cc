// The loader's further operations: the queue index under many jobs, the job
// hook, requests made from handles and relative references, request
// setters and comparison, cache metadata from headers, job setters, failed
// jobs, DRM hooks without an agent, group states and content filters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "base/time.h"
#include "net/builtin_handlers.h"
#include "net/content_filter.h"
#include "net/job_table.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/post_body.h"
#include "net/scheme.h"
#include "net/tests/loader_fixture.h"

namespace {

// Hundreds of URLs share the 256 buckets: each GET finds its own job, and a
// job whose URL changes is found under the new URL only.
TEST_F(LoaderTest, IndexFindsJobsAmongMany) {
  // Every job stays waiting, so the first 600 remain queued while the second round of the same
  // URLs looks for them.
  fake_.next_status = POLL_WAITING;
  std::vector<LoadHandle> first, second;
  // 600 jobs in 256 buckets put at least three jobs in some bucket, so finding the right one takes
  // a comparison of the URLs and not just of the bucket.
  for (int i = 0; i < 600; i++) first.push_back(Start(("http://h.example/" + std::to_string(i)).c_str()));
  for (int i = 0; i < 600; i++) second.push_back(Start(("http://h.example/" + std::to_string(i)).c_str()));
  for (int i = 0; i < 600; i++) {
    ASSERT_NE(first[i], nullptr);
    // The second GET of a URL must join the waiting job, which is why the count of opened loads
    // below is 600 and not 1200.
    EXPECT_EQ(first[i]->job, second[i]->job) << i;
    EXPECT_TRUE(first[i]->job->sched_flags & JOB_SCHED_INDEXED);
  }
  EXPECT_EQ(fake_.opened, 600);
  // The job sits in the bucket of its old URL. Changing the URL has to take it out there and link
  // it under the new one, or the first two cases below would give the wrong job.
  LoadJob* moved = first[7]->job;
  ASSERT_EQ(Load_SetJobUrl(moved, Atom("http://other.example/")), 1);
  // The lookup says whether the request may share what it found, and the
  // cache mode a new job of the request loads with.
  struct Case {
    const char* url;
    int32_t method;
    uint32_t flags;
    // The job the lookup must give; null means that nothing queued matches.
    LoadJob* job;
    int shareable;
    uint32_t mode;
  };
  // Finding and sharing are separate answers. The two network modes find the waiting job of /9 but
  // may not share it, while the GET for /7 finds nothing and is still of a shareable kind. A POST
  // finds nothing and may not share, although a GET for /8 is waiting.
  const Case cases[] = {
      {"http://h.example/7", LOAD_METHOD_GET, 0, nullptr, 1, LOAD_CACHE_NORMAL},  // moved away
      {"http://other.example/", LOAD_METHOD_GET, 0, moved, 1, LOAD_CACHE_NORMAL},
      {"http://h.example/8", LOAD_METHOD_POST, 0, nullptr, 0, LOAD_CACHE_NORMAL},
      {"http://h.example/9", LOAD_METHOD_GET, LOAD_CACHE_NETWORK, first[9]->job, 0,
       LOAD_CACHE_NETWORK},
      {"http://h.example/9", LOAD_METHOD_GET, LOAD_CACHE_ALWAYS_NETWORK, first[9]->job, 0,
       LOAD_CACHE_ALWAYS_NETWORK},
      {"http://h.example/9", LOAD_METHOD_GET, LOAD_CACHE_ONLY, first[9]->job, 1, LOAD_CACHE_ONLY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + std::to_string(c.flags));
    LoadRequest request;
    ASSERT_EQ(Load_InitRequest(&request, &loader_, c.flags, c.method, nullptr, Atom(c.url),
                               CS_UTF8, nullptr),
              0);
    // Starting from -1, which is neither answer, shows that the lookup wrote the value even when
    // it found no job.
    int shareable = -1;
    uint32_t mode = 0;
    EXPECT_EQ(Load_FindQueuedJob(&loader_, &request, &shareable, &mode), c.job);
    EXPECT_EQ(shareable, c.shareable);
    EXPECT_EQ(mode, c.mode);
    Load_FreeRequest(&request);
  }
  // Each job is held by two handles, one from each round, so the queue empties only during the
  // second loop.
  for (LoadHandle h : first) Load_ReleaseHandle(h);
  for (LoadHandle h : second) Load_ReleaseHandle(h);
  EXPECT_EQ(loader_.queue_count, 0);
  // An empty bucket everywhere also covers the moved job: it must be unlinked from the bucket of
  // its current URL, not the one it started in.
  for (HashRef bucket : loader_.index_buckets) EXPECT_EQ(bucket, 0u);
}

// The base comes first, so the pointer the loader passes to the hook can be cast back to the whole
// record.
struct Hook {
  LoadJobHook base;
  int calls = 0;
  // Zero lets the hook make a job; another value is returned as the error and no job is made.
  int32_t answer = 0;
  LoaderContext* loader = nullptr;
};
// Stands in for the loader's own search for a job. The job it hands out has already failed, so a
// test can tell it from one the scheme handler opened.
int32_t HookStart(LoadJobHook* hook, LoadRequest* request, LoadJob** out) {
  auto* h = reinterpret_cast<Hook*>(hook);
  h->calls++;
  if (h->answer != 0) return h->answer;
  *out = Load_NewFailedJob(h->loader, request);
  return *out ? 0 : LOAD_ERR_NO_MEMORY;
}

TEST_F(LoaderTest, JobHookTakesThePlaceOfSharing) {
  Hook hook;
  hook.base.start = HookStart;
  hook.loader = &loader_;
  // The loader keeps a pointer to a local object, so the hook has to be taken out again before the
  // test returns.
  loader_.job_hook = &hook.base;
  int32_t result = 1;
  LoadHandle h = Start("http://h.example/page", 0, LOAD_METHOD_GET, nullptr, &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(hook.calls, 1);
  // The scheme handler was never asked: the hook's job is used as it is.
  EXPECT_EQ(fake_.opened, 0);
  EXPECT_TRUE(Load_IsComplete(h));
  // The start itself succeeded with 0; the failure is carried by the job. Such a job is complete
  // from the beginning, with an empty data buffer rather than none, so readers need no special
  // path.
  EXPECT_EQ(Load_GetError(h), LOAD_ERR_GENERIC);
  EXPECT_EQ(h->job->state, JOB_STATE_NO_NETWORK);
  EXPECT_EQ(Load_GetContentType(h), -1);
  EXPECT_NE(Load_GetDataBuffer(h), nullptr);
  EXPECT_EQ(Load_GetReceivedLength(h), 0);
  Load_ReleaseHandle(h);
  // An error from the hook reaches the caller unchanged and leaves no handle, unlike the failed
  // job above.
  hook.answer = LOAD_ERR_REFUSED;
  EXPECT_EQ(Start("http://h.example/page", 0, LOAD_METHOD_GET, nullptr, &result), nullptr);
  EXPECT_EQ(result, LOAD_ERR_REFUSED);
  loader_.job_hook = nullptr;
}

TEST_F(LoaderTest, RequestsFromHandlesAndReferences) {
  fake_.next_status = POLL_WAITING;
  LoadRequest request;
  ASSERT_EQ(Load_InitRequest(&request, &loader_, 0, LOAD_METHOD_POST, Atom("http://r.example/"),
                             Atom("http://h.example/form#top"), CS_UTF8, nullptr),
            0);
  ASSERT_EQ(Load_SetRequestRawBody(&request, "application/x-www-form-urlencoded", "a=1", 3), 1);
  LoadHandle h = nullptr;
  ASSERT_EQ(Load_StartRequest(&loader_, &request, &h), 0);
  // The request can go as soon as the load has started, because the job holds its own reference to
  // the body; the comparison with the job's body below relies on that.
  Load_FreeRequest(&request);

  // Again from the handle: the same URL, method, body, referer and fragment.
  LoadRequest again;
  ASSERT_EQ(Load_InitRequestFromHandle(&again, 0, h), 0);
  // Atoms are compared by pointer here, so this asks for the same atom and not merely for equal
  // text.
  EXPECT_EQ(Load_RequestUrl(&again), h->job->url);
  EXPECT_EQ(again.words[LREQ_METHOD], LOAD_METHOD_POST);
  // The repeated request shares the job's body object instead of copying it, which the reference
  // counts further down depend on.
  EXPECT_EQ(reinterpret_cast<PostBody*>(again.words[LREQ_BODY]), h->job->body);
  EXPECT_STREQ(static_cast<const char*>(*reinterpret_cast<StrBuf>(again.words[LREQ_FRAGMENT])), "#top");
  EXPECT_NE(again.words[LREQ_PARENT], 0);
  // Moved, the source owns nothing.
  LoadRequest moved;
  // After the move the words of the source are zero, so freeing both requests drops each reference
  // once.
  Load_MoveRequest(&moved, &again);
  EXPECT_EQ(again.words[LREQ_URL], 0);
  Load_FreeRequest(&again);

  // A relative reference, then its query replaced.
  LoadRequest relative;
  // The 10 is the length of the reference text. Against /dir/page, the ".." leaves the directory
  // dir, which gives /x.
  ASSERT_EQ(Load_InitRequestRelative(&relative, &loader_, 0, LOAD_METHOD_GET, nullptr,
                                     Atom("http://h.example/dir/page"), "../x?old=1", 10, CS_UTF8,
                                     nullptr),
            0);
  EXPECT_STREQ(Str_AtomText(Load_RequestUrl(&relative)), "http://h.example/x?old=1");
  // The query is passed without its question mark; the setter puts that in and drops the old
  // query.
  ASSERT_EQ(Load_SetRequestQuery(&relative, "q=2", 3), 1);
  EXPECT_STREQ(Str_AtomText(Load_RequestUrl(&relative)), "http://h.example/x?q=2");
  const char* text = Str_AtomText(Load_RequestUrl(&relative));
  EXPECT_EQ(std::string(text + relative.words[LREQ_SPANS + 10], relative.words[LREQ_SPANS + 11]), "?q=2")
      << "the query span follows the new URL";

  // Comparison under the masks.
  LoadRequest a, b;
  // This request and the next differ only in their referer, so a difference between them can come
  // from nothing else until more is set below.
  ASSERT_EQ(Load_InitRequest(&a, &loader_, 0, LOAD_METHOD_GET, Atom("http://r1.example/"),
                             Atom("http://h.example/x?q=2"), CS_UTF8, nullptr),
            0);
  ASSERT_EQ(Load_InitRequest(&b, &loader_, 0, LOAD_METHOD_GET, Atom("http://r2.example/"),
                             Atom("http://h.example/x?q=2"), CS_UTF8, nullptr),
            0);
  // With mask 0 the referer does not count: one request has one and the other has none, and they
  // are still equal.
  EXPECT_EQ(Load_RequestsEqual(&a, &relative, 0), 1);
  EXPECT_EQ(Load_RequestsEqual(&a, &b, 0), 1);
  // Mask 1 adds the referer to the comparison.
  EXPECT_EQ(Load_RequestsEqual(&a, &b, 1), 0);
  ASSERT_EQ(Load_AddRequestHeader(&a, "X-A", 3, "1", 1), 1);
  // Mask 2 adds the extra headers, which only the first of the two requests has.
  EXPECT_EQ(Load_RequestsEqual(&a, &relative, 2), 0);
  b.words[LREQ_EXTRA_WORD] = 1;
  // Mask 4 adds the extra word, set directly on the line before.
  EXPECT_EQ(Load_RequestsEqual(&relative, &b, 4), 0);
  EXPECT_EQ(Load_RequestsEqual(&moved, &a, 0), 0);  // POST against GET
  // A body is attached with a reference; none attaches nothing.
  PostBody* body = reinterpret_cast<PostBody*>(moved.words[LREQ_BODY]);
  EXPECT_EQ(Load_SetRequestBody(&a, nullptr), 0);
  EXPECT_EQ(Load_SetRequestBody(&a, body), 1);
  EXPECT_EQ(body->ref_count, 3);  // the job, the moved request and a
  // Two of the four requests hold the body, so the count falls from 3 to 1, the job's own
  // reference.
  for (LoadRequest* r : {&moved, &relative, &a, &b}) Load_FreeRequest(r);
  EXPECT_EQ(body->ref_count, 1);
  Load_ReleaseHandle(h);

  // A handle without job cannot be repeated.
  LoadHandle none = nullptr;
  EXPECT_EQ(Load_InitRequestFromHandle(&again, 0, none), LOAD_ERR_NOT_FOUND);
  LoadCallbackRecord record;
  // A zero as the first value is refused with 0. With 1, 2 and 3 the record is accepted, and its
  // user word is the last of them.
  EXPECT_EQ(Load_InitCallbackRecord(&record, 0, 1, 2), 0);
  EXPECT_EQ(Load_InitCallbackRecord(&record, 1, 2, 3), 1);
  EXPECT_EQ(record.user, 3);
}

// The check is an EXPECT because a fatal ASSERT can only stand in a function that returns void.
TimeValue At(const char* http_date) {
  TimeValue t{};
  EXPECT_EQ(Time_Parse(http_date, int32_t(std::strlen(http_date)), TIME_PARSE_DEFAULT_UTC, &t), 1);
  return t;
}

TEST_F(LoaderTest, CacheMetaFromHeaders) {
  const TimeValue now = At("Sun, 13 Dec 2026 10:00:00 GMT");
  struct Case {
    const char* name;
    const char* headers;
    // When false, a null time is passed in place of the current one.
    bool now_known;
    // Used when the headers give no lifetime of their own; -1 means there is no default.
    int32_t default_max_age;
    uint32_t flags;
    // 0 is no expiry, 1 is a point in time held in the expiry field, and 2 is what max-age=0 with
    // must-revalidate gives.
    int32_t kind;
    int64_t expires_after_now;  // seconds; checked when kind is 1
    // Without a Last-Modified header the text falls back to the Date header and then to the
    // current time. It is null only when none of the three is known.
    const char* last_modified;
  } cases[] = {
      // The server's clock is a day behind: freshness is measured on it.
      {"expires by the server clock",
       "Date: Sat, 12 Dec 2026 10:00:00 GMT\r\nExpires: Sat, 12 Dec 2026 10:01:00 GMT\r\n", true, -1,
       0, 1, 60, "Sat, 12 Dec 2026 10:00:00 GMT"},
      {"expires in the past", "Date: Sat, 12 Dec 2026 10:00:00 GMT\r\nExpires: Fri, 11 Dec 2026 10:00:00 GMT\r\n",
       true, -1, 0, 1, 0, "Sat, 12 Dec 2026 10:00:00 GMT"},
      {"unparsable expires is stale", "Expires: 0\r\n", true, -1, 0, 1, 0,
       "Sun, 13 Dec 2026 10:00:00 GMT"},
      {"default max-age", "Last-Modified: Mon, 07 Dec 2026 08:00:00 GMT\r\n", true, 300, 0, 1, 300,
       "Mon, 07 Dec 2026 08:00:00 GMT"},
      {"max-age and must-revalidate", "Cache-Control: max-age=0, must-revalidate\r\n", true, -1, 0, 2,
       0, "Sun, 13 Dec 2026 10:00:00 GMT"},
      {"no-cache and no-store", "Cache-Control: no-cache, no-store\r\nPragma: no-cache\r\n", true,
       -1, RESP_NO_CACHE | RESP_NO_STORE, 0, 0, "Sun, 13 Dec 2026 10:00:00 GMT"},
      {"pragma only", "Pragma: No-Cache\r\n", false, -1, RESP_NO_CACHE, 0, 0, nullptr},
      {"pragma with more", "Pragma: no-cache, x\r\n", false, -1, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    StrBuf block = Str_BufFromCStr(c.headers);
    CacheMeta meta;
    Load_InitCacheMeta(&meta);
    EXPECT_EQ(Load_ExtractCacheMeta(&meta, block, c.now_known ? &now : nullptr, c.default_max_age),
              0)
        << c.name;
    EXPECT_EQ(meta.flags, c.flags) << c.name;
    EXPECT_EQ(meta.expiry_kind, c.kind) << c.name;
    if (c.kind == 1) {
      // The difference is the first time minus the second, so a positive number lies in the
      // future.
      EXPECT_EQ(Time_DiffSeconds(&meta.expiry, &now), c.expires_after_now) << c.name;
    }
    if (c.last_modified) {
      ASSERT_NE(meta.last_modified, nullptr) << c.name;
      EXPECT_STREQ(static_cast<const char*>(*meta.last_modified), c.last_modified) << c.name;
    } else {
      EXPECT_EQ(meta.last_modified, nullptr) << c.name;
    }
    Load_FreeCacheMeta(&meta);
    // Freeing clears the pointers, so the record holds nothing stale afterwards.
    EXPECT_EQ(meta.etag, nullptr);
    Mem_FreeBuffer(block);
  }

  // max-age with neither the time nor the server's date counts from zero.
  {
    StrBuf block = Str_BufFromCStr("Cache-Control: max-age=60\r\n");
    CacheMeta meta;
    Load_InitCacheMeta(&meta);
    ASSERT_EQ(Load_ExtractCacheMeta(&meta, block, nullptr, -1), 0);
    EXPECT_EQ(meta.expiry_kind, 1);
    const TimeValue zero{};
    EXPECT_EQ(Time_DiffSeconds(&meta.expiry, &zero), 60);
    Load_FreeCacheMeta(&meta);
    Mem_FreeBuffer(block);
  }

  // Applied to a job, the texts move into its response and come back.
  fake_.next_status = POLL_WAITING;
  LoadHandle h = Start("http://h.example/cached");
  StrBuf block = Str_BufFromCStr("ETag: \"v1\"\r\nCache-Control: no-store, max-age=60\r\n");
  CacheMeta meta;
  Load_InitCacheMeta(&meta);
  ASSERT_EQ(Load_ExtractCacheMeta(&meta, block, &now, -1), 0);
  // The headers above carry no length, so the field is set by hand to see it travel to the
  // response and back.
  meta.total_length = 42;
  Load_ApplyCacheMeta(h->job, &meta);
  // The text was moved and not copied. The null left behind keeps the later free of this record
  // from releasing what the response now owns.
  EXPECT_EQ(meta.etag, nullptr);
  ResponseInfo* r = h->job->response;
  EXPECT_STREQ(static_cast<const char*>(*r->etag), "\"v1\"");
  // Masked, because only this bit is of interest among the response's flags.
  EXPECT_EQ(r->flags & RESP_NO_STORE, RESP_NO_STORE);
  EXPECT_EQ(r->total_length, 42);
  EXPECT_EQ(r->expiry_kind, 1);
  CacheMeta copy;
  ASSERT_EQ(Load_GetCacheMeta(r, &copy), 0);
  ASSERT_NE(copy.etag, nullptr);
  EXPECT_NE(copy.etag, r->etag) << "the meta owns a copy";
  EXPECT_STREQ(static_cast<const char*>(*copy.etag), "\"v1\"");
  EXPECT_EQ(copy.total_length, 42);
  Load_FreeCacheMeta(&copy);
  Load_FreeCacheMeta(&meta);
  Mem_FreeBuffer(block);
  Load_ReleaseHandle(h);
}

TEST_F(LoaderTest, JobSettersAndRetries) {
  fake_.next_status = POLL_WAITING;
  LoadHandle h = Start("http://h.example/a");
  LoadJob* job = h->job;
  // The setter returns the bits that differ between the old mode and the new one, so 0 would mean
  // that nothing changed.
  EXPECT_EQ(Load_SetJobCacheMode(job, LOAD_CACHE_ANY_AGE), (LOAD_CACHE_NORMAL ^ LOAD_CACHE_ANY_AGE));
  EXPECT_EQ(job->flags & LOAD_CACHE_MASK, LOAD_CACHE_ANY_AGE);
  Load_SetJobState(job, JOB_STATE_BODY);
  Load_SetJobStatusCode(job, 404);
  Load_SetJobOrigin(job, 4);
  // The second number is the count of sent bytes, as the check of 120 below shows.
  Load_SetJobProgress(job, 300, 120);
  EXPECT_EQ(job->state, JOB_STATE_BODY);
  EXPECT_EQ(job->status_code, 404);
  EXPECT_EQ(job->origin, 4);
  EXPECT_EQ(job->sent_bytes, 120);
  // The loader's count of high-priority jobs follows this setter, both when the flag is set and
  // when it is cleared. Writing the bits directly would leave the count behind.
  Load_SetJobSchedFlags(job, JOB_SCHED_COUNTED | JOB_SCHED_HIGH_PRIORITY, 1);
  EXPECT_EQ(loader_.high_priority_count, 1);
  Load_ClearQueuedJobMarks(&loader_);
  EXPECT_FALSE(job->sched_flags & JOB_SCHED_COUNTED);
  Load_SetJobSchedFlags(job, JOB_SCHED_HIGH_PRIORITY, 0);
  EXPECT_EQ(loader_.high_priority_count, 0);
  // The first URL is kept aside once and dropped when the URL comes back.
  StrAtom start = job->url;
  ASSERT_EQ(Load_SetJobUrlKeepOriginal(job, Atom("http://h.example/b")), 1);
  EXPECT_EQ(job->first_url, start);
  ASSERT_EQ(Load_SetJobUrlKeepOriginal(job, Atom("http://h.example/c")), 1);
  EXPECT_EQ(job->first_url, start);
  ASSERT_EQ(Load_SetJobUrlKeepOriginal(job, Atom("http://h.example/a")), 1);
  EXPECT_EQ(job->first_url, nullptr);
  // Authentication attempts against the limits; below 1 is unlimited.
  loader_.server_auth_limit = 2;
  // With a limit of 2 the first two attempts are granted and the third gives 0.
  EXPECT_NE(Load_CountRetry(job, 0), 0);
  EXPECT_NE(Load_CountRetry(job, 0), 0);
  EXPECT_EQ(Load_CountRetry(job, 0), 0);
  // The other kind of attempt has its own limit, which the server's limit of 2 does not touch. 300
  // goes past 255, so a counter of one byte that wrapped would show itself here.
  for (int i = 0; i < 300; i++) EXPECT_NE(Load_CountRetry(job, 1), 0);
  // Polling through the handle.
  int32_t next = 0;
  EXPECT_EQ(Load_PollHandle(h, &next), POLL_WAITING);
  EXPECT_EQ(next, 50);
  fake_.next_status = POLL_FINISHED;
  EXPECT_EQ(Load_PollHandle(h, &next), POLL_FINISHED);
  // Polling a finished job again is allowed: it still answers finished, and the next poll is put
  // off by the idle time.
  EXPECT_EQ(Load_PollHandle(h, &next), POLL_FINISHED);
  EXPECT_EQ(next, LOAD_IDLE_MS);
  Load_ReleaseHandle(h);
}

// DRM content without an agent: the hooks answer as when none is installed.
TEST_F(LoaderTest, DrmHooksWithoutAgent) {
  // The class given at registration is what marks the content as DRM; the name of the type plays
  // no part in the checks below.
  const int32_t drm = Mime_RegisterType(&mimes_, "application/vnd.test.drm", nullptr, -1,
                                        MIME_CLASS_DRM, 0);
  ASSERT_GT(drm, 0);
  LoadHandle h = nullptr;
  ASSERT_EQ(Load_NewMemoryHandle(&loader_, Atom("http://h.example/d"), drm, -2, 0, &h), 0);
  ASSERT_EQ(Load_AppendMemoryData(h, "x", 1), 1);
  EXPECT_EQ(Load_IsDrmContent(h), 1);
  DrmInfo* info = nullptr;
  // Unwrapping needs the whole content, so an unfinished handle is refused before the question of
  // an agent comes up.
  EXPECT_EQ(Load_GetDrmInfo(h, 0, &info), LOAD_ERR_NOT_COMPLETE);
  Load_FinishMemoryData(h);
  EXPECT_EQ(Load_GetDrmInfo(h, 0, &info), LOAD_ERR_NO_DRM_AGENT);
  // The call returned an error and yet left a record on the handle. Its inner type of -2 says that
  // nothing was unwrapped.
  ASSERT_NE(h->drm_info, nullptr) << "an empty record is kept";
  EXPECT_EQ(h->drm_info->inner_type, -2);
  // Without an agent DRM content answers 1 here, while content that is not DRM answers 0.
  EXPECT_EQ(Load_CheckDrmRights(h), 1);
  LoadHandle plain = nullptr;
  ASSERT_EQ(Load_NewMemoryHandle(&loader_, nullptr, MIME_TEXT_HTML, -2, 0, &plain), 0);
  EXPECT_EQ(Load_IsDrmContent(plain), 0);
  EXPECT_EQ(Load_GetDrmInfo(plain, 0, &info), LOAD_ERR_REFUSED);
  EXPECT_EQ(Load_CheckDrmRights(plain), 0);
  // A value other than zero, so that the initialiser is seen to clear it.
  intptr_t arg = 7;
  Load_InitDrmArg(&arg);
  EXPECT_EQ(arg, 0);
  Load_ReleaseHandle(plain);
  Load_ReleaseHandle(h);
}

// Group states ----------------------------------------------------------------

struct CountedState {
  GroupState base;
  int value;
};
int destroyed_states = 0;
// Returns 1 for equal states and 0 for different ones, unlike an ordering compare, where 0 means
// equal.
int CompareStates(const GroupState* a, const GroupState* b) {
  return reinterpret_cast<const CountedState*>(a)->value == reinterpret_cast<const CountedState*>(b)->value;
}
// The state was allocated as a CountedState, so it has to be deleted as one and not through its
// base.
void DestroyState(GroupState* s) {
  destroyed_states++;
  delete reinterpret_cast<CountedState*>(s);
}
const GroupStateClass kComparable{CompareStates, nullptr, DestroyState};
const GroupStateClass kPlain{nullptr, nullptr, DestroyState};

// The new state starts with one reference, which belongs to the caller. The argument becomes its
// value, so equal arguments give separate but equal states.
GroupState* SaveState(GroupStateSaver*, ContentGroup*, intptr_t argument) {
  return &(new CountedState{{&kComparable, 1}, int(argument)})->base;
}

TEST(GroupStates, SaveCompareAndRelease) {
  ContentGroupClass klass{};
  ContentGroup group{&klass, 1, {}};
  GroupState* out = nullptr;
  EXPECT_EQ(Load_SaveGroupState(&group, 0, &out), LOAD_ERR_REFUSED);
  GroupStateSaver saver;
  Load_InitStateSaver(&saver, 5);
  EXPECT_EQ(saver.klass, 5);
  EXPECT_EQ(Load_SaveGroupState(&group, 0, &out), LOAD_ERR_REFUSED) << "a saver without save";
  saver.save = SaveState;
  klass.state_saver = &saver;
  GroupState *a = nullptr, *b = nullptr, *c = nullptr;
  // Arguments 1, 1 and 2 make two different objects with the same value and a third that differs,
  // so equality has to come from the class's compare and not from the pointers.
  ASSERT_EQ(Load_SaveGroupState(&group, 1, &a), 0);
  ASSERT_EQ(Load_SaveGroupState(&group, 1, &b), 0);
  ASSERT_EQ(Load_SaveGroupState(&group, 2, &c), 0);
  EXPECT_EQ(Load_GroupStateEqual(a, b), 1);
  EXPECT_EQ(Load_GroupStateEqual(a, c), 0);
  ContentGroup* restored = nullptr;
  // The class of this state supplies only compare and destroy, so there is nothing to rebuild a
  // group with.
  EXPECT_EQ(Load_RestoreGroupFromState(a, 0, &restored), LOAD_ERR_REFUSED);
  // Different states of a class without compare are never equal; one state
  // is equal to itself.
  auto* p = new CountedState{{&kPlain, 1}, 1};
  auto* q = new CountedState{{&kPlain, 1}, 1};
  EXPECT_EQ(Load_GroupStateEqual(&p->base, &q->base), 0);
  EXPECT_EQ(Load_GroupStateEqual(&p->base, &p->base), 1);
  // Counting starts here, so only the releases below are seen.
  destroyed_states = 0;
  // The count goes from 1 to 2 and back to 1, so the state must survive this pair.
  Load_RetainGroupState(a);
  Load_ReleaseGroupState(a);
  EXPECT_EQ(destroyed_states, 0);
  // Each of the five states is down to its last reference, so each release destroys one.
  for (GroupState* s : {a, b, c, &p->base, &q->base}) Load_ReleaseGroupState(s);
  EXPECT_EQ(destroyed_states, 5);
}

// Content filters -------------------------------------------------------------

struct FilterLog {
  std::string calls;
};
FilterLog filter_log;
int32_t FilterInit(ContentFilter* f, const ContentFilterClass*) {
  filter_log.calls += "init ";
  // A mark that the result's initialiser copies, to show that a result is made from the filter
  // that produced it.
  f->state = 9;
  return 0;
}
void FilterClose(ContentFilter*) { filter_log.calls += "close "; }
// The length goes out through the last parameter, while the return value reports whether the final
// piece has been fed.
int32_t FilterFeed(ContentFilter*, const char*, int32_t length, int final, intptr_t* out) {
  filter_log.calls += "feed ";
  *out = length;
  return final ? 1 : 0;
}
int32_t ResultInit(FilterResult* r, ContentFilter* f) {
  r->state = f->state;
  return 0;
}
void ResultRelease(FilterResult*) { filter_log.calls += "release "; }
// Logs nothing, so the failed attempt leaves no trace in the expected list of calls.
int32_t FailingInit(ContentFilter*, const ContentFilterClass*) { return -77; }

TEST(ContentFilters, FactoryClassesAndEmptyOperations) {
  const FilterResultClass result_class{ResultInit, ResultRelease};
  ContentFilterClass document{};
  document.kind = FILTER_KIND_DOCUMENT;
  document.result_class = &result_class;
  document.init = FilterInit;
  document.close = FilterClose;
  document.feed = FilterFeed;
  ContentFilterClass failing{};
  failing.kind = FILTER_KIND_FRAME;
  failing.init = FailingInit;
  // The order matters for the in-place initialisers at the end of the test: the document class is
  // in the first slot and the failing one in the second.
  ContentFilterFactory factory{&document, &failing};
  ContentFilter* f = nullptr;
  // Neither class has kind 2, so the factory refuses without calling an init.
  EXPECT_EQ(Load_NewContentFilter(&factory, 2, &f), LOAD_ERR_REFUSED);
  // The error of the class's init comes back unchanged, and the half-made filter is not handed
  // out.
  EXPECT_EQ(Load_NewContentFilter(&factory, FILTER_KIND_FRAME, &f), -77);
  EXPECT_EQ(f, nullptr);
  ASSERT_EQ(Load_NewContentFilter(&factory, FILTER_KIND_DOCUMENT, &f), 0);
  intptr_t word = 0;
  EXPECT_EQ(Load_FilterFeed(f, "abc", 3, 0, &word), 0);
  EXPECT_EQ(word, 3);
  EXPECT_EQ(Load_FilterFeed(f, "", 0, 1, &word), 1);
  // Operations the class leaves empty do nothing.
  EXPECT_EQ(Load_FilterSetOption(f, 1), 0);
  EXPECT_EQ(Load_FilterSetType(f, MIME_TEXT_HTML), 0);
  EXPECT_EQ(Load_FilterSetCharset(f, CS_UTF8), 0);
  EXPECT_EQ(Load_FilterRun(f, "x", 1, 0), 0);
  // The status is the exception among the empty operations: it answers -1, not 0.
  EXPECT_EQ(Load_FilterGetStatus(f), -1);
  FilterResult* result = nullptr;
  // Taken while the filter still exists, because the result's initialiser reads the filter's
  // state.
  ASSERT_EQ(Load_FilterTakeResult(f, &result), 0);
  EXPECT_EQ(result->state, 9);
  Load_DeleteFilterResult(result);
  Load_DeleteContentFilter(f);
  // The result is released before the filter is closed, following the two deletes above. The empty
  // operations add nothing to the list, and it is compared before the in-place init below, which
  // adds another entry.
  EXPECT_EQ(filter_log.calls, "init feed feed release close ");
  ContentFilter in_place{};
  // This variant takes the factory's second class, whose init fails; the plain one takes the
  // first.
  EXPECT_EQ(Load_InitFilterFromFactory2(&factory, &in_place), -77);
  EXPECT_EQ(Load_InitFilterFromFactory(&factory, &in_place), 0);
}


TEST_F(LoaderTest, HandleGettersAndFragments) {
  fake_.next_status = POLL_WAITING;
  // The https scheme is given to the fake handler, so the load below needs no real connection.
  ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_HTTPS, &fake_.base), 1);
  // A fragment is kept %-escaped in the handle and comes back whole.
  LoadHandle h = Start("https://h.example/p#caf\xC3\xA9 x", LOAD_KIND_DOCUMENT);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(static_cast<const char*>(*Load_GetFragment(h)), "#caf%C3%A9%20x");
  // The decoded text is a new buffer that the caller frees, unlike the one from Load_GetFragment,
  // which stays with the handle.
  StrBuf decoded = Load_GetFragmentDecoded(h);
  EXPECT_STREQ(static_cast<const char*>(*decoded), "#caf\xC3\xA9 x");
  Mem_FreeBuffer(decoded);
  int32_t charset = -1;
  // The full URL is returned as an atom that the caller has to release.
  StrAtom full = Load_GetFullUrlWithCharset(h, &charset);
  EXPECT_STREQ(Str_AtomText(full), "https://h.example/p#caf\xC3\xA9 x");
  EXPECT_EQ(charset, CS_UTF8);
  EXPECT_EQ(Load_GetHandleCharset(h), CS_UTF8);
  Str_AtomRelease(full);
  // The literal is split because \x01b would be read as a single escape. The length of 4 counts
  // the hash, the a, the control byte and the b.
  ASSERT_EQ(Load_SetHandleFragment(h, "#a\x01" "b", 4, CS_UTF8), 1);
  EXPECT_STREQ(static_cast<const char*>(*Load_GetFragment(h)), "#ab") << "control bytes dropped";
  // A null text removes the fragment and still counts as success.
  ASSERT_EQ(Load_SetHandleFragment(h, nullptr, 0, CS_UTF8), 1);
  EXPECT_EQ(Load_GetFragment(h), nullptr);

  EXPECT_EQ(Load_IsHttps(h), 1);
  EXPECT_EQ(Load_GetLoadKind(h), LOAD_KIND_DOCUMENT);
  EXPECT_EQ(Load_GetJobState(h), JOB_STATE_OPENED);
  // No headers have arrived yet, so there is no status code to report.
  EXPECT_EQ(Load_GetStatusCode(h), -1);
  Load_SetHandleCacheMode(h, LOAD_CACHE_RELOAD);
  EXPECT_EQ(h->flags & LOAD_CACHE_MASK, LOAD_CACHE_RELOAD);
  // The last argument works the other way round from that of Load_SetJobSchedFlags: here 0 sets
  // the flags and 1 clears them.
  Load_SetHandleFlags(h, LOAD_FLAG_NO_COOKIE, 0);
  EXPECT_TRUE(h->flags & LOAD_FLAG_NO_COOKIE);
  Load_SetHandleFlags(h, LOAD_FLAG_NO_COOKIE, 1);
  EXPECT_FALSE(h->flags & LOAD_FLAG_NO_COOKIE);

  const char block[] = "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=EUC-JP\r\n"
                       "Content-Disposition: attachment; filename=\"../../x.txt\"\r\n\r\n";
  // The size of the array includes the terminating zero, which is not part of the header block.
  ASSERT_EQ(Load_SetHeaderBlock(h->job, block, int32_t(sizeof block - 1)), 1);
  int32_t offset = 0, length = 0;
  // The name matches whatever the case of its letters. The offset counts from the start of the
  // header block and points at the value, past the space after the colon.
  ASSERT_EQ(Load_FindResponseHeader(h->job, "content-type:", 0, &offset, &length), 1);
  EXPECT_EQ(std::string(block + offset, length), "text/html; charset=EUC-JP");
  EXPECT_EQ(Load_FindResponseHeader(h->job, "ETag", 0, &offset, &length), 0);
  EXPECT_EQ(Load_GetHandleHeaderCharset(h), CS_EUC_JP);
  EXPECT_EQ(Load_GetHeaderBlock(h), h->job->response->header_block);
  StrBuf name = nullptr;
  ASSERT_EQ(Load_GetDispositionFileName(h, &name), 0);
  // Only the last part of the server's path is kept, so the name cannot lead out of the folder it
  // is saved in.
  EXPECT_STREQ(static_cast<const char*>(*name), "x.txt");
  Mem_FreeBuffer(name);
  // Saving takes the name the server gives before the URL's.
  ASSERT_EQ(Load_GetSaveFileName(h, &name), 0);
  EXPECT_STREQ(static_cast<const char*>(*name), "x.txt");
  Mem_FreeBuffer(name);

  TimeValue date{};
  // There is no response date until a body is written; the same call answers 1 after the write
  // below.
  EXPECT_EQ(Load_GetResponseDate(h, &date), 0);
  ASSERT_EQ(Load_WriteWholeBody(h->job, "abc", 3), 0);
  EXPECT_EQ(Load_GetResponseDate(h, &date), 1);
  const char* data = static_cast<const char*>(Load_LockData(h));
  // The bytes are copied out by length while the data is locked; nothing reads the pointer after
  // the unlock.
  EXPECT_EQ(std::string(data, 3), "abc");
  Load_UnlockData(h);
  ResponseInfo* r = h->job->response;
  ASSERT_EQ(Load_SetEtag(r, "\"e\"", 3), 1);
  // A null text clears the field, and this too is reported as success.
  ASSERT_EQ(Load_SetLastModified(r, nullptr, 0), 1);
  EXPECT_STREQ(static_cast<const char*>(*r->etag), "\"e\"");
  EXPECT_EQ(r->last_modified, nullptr);
  Load_SetResponseType(r, MIME_TEXT_CSS);
  Load_SetTotalLength(r, 9);
  Load_SetContentLength(r, 8);
  EXPECT_EQ(Load_GetContentType(h), MIME_TEXT_CSS);
  // The total length and the content length are separate fields; the differing values 9 and 8 show
  // which of them the handle reports.
  EXPECT_EQ(Load_GetTotalLength(h), 9);
  EXPECT_EQ(r->content_length, 8);

  fake_.next_status = POLL_FINISHED;
  ServiceUntilIdle();
  EXPECT_EQ(Load_IsFinishedOk(h), 1);
  EXPECT_EQ(Load_IsFailed(h), 0);
  EXPECT_EQ(Load_IsStopped(h), 0);
  Load_ReleaseHandle(h);
}

// Replacement steps wrap the built-in ones; a larger state leaves them room.
struct CountedFileState {
  FileLoadState base;
  int32_t reads;
};
int closes_seen = 0;
// Counts the call and leaves the work to the built-in step, so the final read that meets the end
// of the file is counted too.
int32_t CountingRead(FileLoadState* s, LoadJob* job) {
  reinterpret_cast<CountedFileState*>(s)->reads++;
  return Load_FileReadStep(s, job);
}
int32_t CountingClose(FileLoadState* s, LoadJob* job) {
  // Only a close with a file open is counted; this has to be looked at before the built-in step
  // closes the file.
  if (s->file != PORT_INVALID_FILE) closes_seen++;
  // The count lives in the load's state, so it is carried out in the job's status code, where the
  // test can read it after the load is over. The step may be called without a job.
  if (job) Load_SetJobStatusCode(job, reinterpret_cast<CountedFileState*>(s)->reads);
  return Load_FileCloseStep(s, job);
}

TEST_F(LoaderTest, FileHandlerStepsAndOpenLimit) {
  FileHandler files;
  ASSERT_EQ(Load_InitFileHandlerEx(&files, 0, 0, int32_t(sizeof(CountedFileState))), 1);
  // Ten bytes in chunks of 4 are read as 4, 4 and 2, and a fourth read finds the end.
  files.chunk = 4;
  files.read_step = CountingRead;
  files.close_step = CountingClose;
  ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_FILE, &files.base), 1);
  PortFile f = Port_FileOpen("/ten.txt", PORT_FILE_READ | PORT_FILE_WRITE | PORT_FILE_REPLACE);
  Port_FileWrite(f, "0123456789", 10);
  Port_FileClose(f);
  // Six loads at once: five files open, the sixth waits for one to close.
  std::vector<LoadHandle> loads;
  // The differing queries give each load a URL and a job of its own, while all six read the same
  // file.
  for (int i = 0; i < 6; i++)
    loads.push_back(Start(("file:///ten.txt?" + std::to_string(i)).c_str(), LOAD_CACHE_ALWAYS_NETWORK));
  Load_Service(&loader_, nullptr);
  EXPECT_EQ(files.open_count, kFileHandlerMaxOpen);
  // The sixth job is not failed by the limit; it stays in its opened state and is tried again in
  // later rounds.
  EXPECT_EQ(loads[5]->job->state, JOB_STATE_OPENED);
  ServiceUntilIdle();
  for (LoadHandle h : loads) {
    EXPECT_EQ(Body(h), "0123456789");
    EXPECT_EQ(Load_GetStatusCode(h), 4) << "three reads of 4 bytes and the end";
    Load_ReleaseHandle(h);
  }
  // Each of the six loads closed its file once, the delayed one included.
  EXPECT_EQ(closes_seen, 6);
  EXPECT_EQ(files.open_count, 0);
  Load_FiniFileHandler(&files);
}


// A group whose jobs are filled by its class through the group handler.
struct TestGroup {
  ContentGroup base;
  // Counts over all jobs of the group together, not for each job.
  int fills = 0;
};
// Makes a new job each time and never looks for an earlier one, which is why two requests for the
// same URL get different jobs.
int32_t TestFindJob(ContentGroup* group, LoadRequest* request, LoadJob** out) {
  return Load_NewGroupJob(group, request, out);
}
int32_t TestFillJob(ContentGroup* group, LoadJob* job) {
  auto* g = reinterpret_cast<TestGroup*>(group);
  // Every other call reports that the job is not ready, so the handler has to come back to a job
  // that was not filled the first time.
  if (g->fills++ % 2 == 0) return LOAD_ERR_NOT_COMPLETE;  // not yet
  // The error becomes the error of the job. A job started without a request has an empty URL and
  // ends here.
  if (Str_AtomLength(job->url) == 0) return -77;
  Load_WriteWholeBody(job, "part", 4);
  // The job is marked complete only after its body is in place.
  Load_SetJobFlags(job, JOB_COMPLETE, 1);
  return 0;
}
// Does nothing, because the groups of these tests are local objects.
void TestDestroy(ContentGroup*) {}

TEST_F(LoaderTest, GroupJobsAreServedByTheGroupHandler) {
  SchemeHandler group_handler;
  Load_InitGroupHandler(&group_handler, 0, 0);
  ContentGroupClass klass;
  Load_InitGroupClass(&klass, &loader_, &group_handler);
  EXPECT_EQ(klass.kind, -1);
  // The reference of 1 is the test's own, so releasing the handles never brings the group down to
  // zero.
  TestGroup group{{&klass, 1, {}}, 0};
  LoadHandle h = nullptr;
  EXPECT_EQ(Load_StartInGroup(&group.base, nullptr, 0, &h), LOAD_ERR_GENERIC) << "no find operation";
  klass.find_job = TestFindJob;
  klass.fill_job = TestFillJob;
  klass.destroy = TestDestroy;
  LoadHandle a = nullptr, b = nullptr, nameless = nullptr;
  LoadRequest request;
  for (LoadHandle* out : {&a, &b}) {
    ASSERT_EQ(Load_InitRequest(&request, &loader_, 0, LOAD_METHOD_GET, nullptr,
                               Atom("cid:part1"), CS_UTF8, nullptr),
              0);
    ASSERT_EQ(Load_AddRequestHeader(&request, "X", 1, "y", 1), 1);
    ASSERT_EQ(Load_StartInGroup(&group.base, &request, 0, out), 0);
    // Starting takes the extra headers out of the request, so the free below no longer finds them
    // there.
    EXPECT_EQ(request.words[LREQ_EXTRA_HEADERS], 0);
    Load_FreeRequest(&request);
  }
  EXPECT_NE(a->job, b->job) << "group jobs are never shared";
  EXPECT_EQ(Load_HandleInGroup(a, &group.base), 1);
  // Being outside the index, a group job cannot be found by an ordinary GET for the same URL.
  EXPECT_FALSE(a->job->sched_flags & JOB_SCHED_INDEXED);
  // One reference is the test's own and one is held for each of the two handles.
  EXPECT_EQ(group.base.ref_count, 3);
  ASSERT_EQ(Load_StartInGroup(&group.base, nullptr, 0, &nameless), 0);
  ServiceUntilIdle();
  EXPECT_EQ(Body(a), "part");
  EXPECT_EQ(Body(b), "part");
  EXPECT_EQ(Load_GetError(a), 0);
  EXPECT_EQ(Load_GetError(nameless), -77);
  EXPECT_TRUE(Load_IsFailed(nameless));
  for (LoadHandle h2 : {a, b, nameless}) Load_ReleaseHandle(h2);
  EXPECT_EQ(group.base.ref_count, 1);
  EXPECT_EQ(loader_.queue_count, 0);
}


// A group class whose job tables live in the given pool and whose jobs the
// group handler serves.
struct PooledGroupClass {
  SchemeHandler handler;
  ContentGroupClass klass;
  // The class is given the address of the handler beside it, so the object must stay where it was
  // built; the class in a copy would still refer to the handler of the original.
  PooledGroupClass(LoaderContext* loader, TreeStore* pool) {
    Load_InitGroupHandler(&handler, 0, 0);
    Load_InitGroupClass(&klass, loader, &handler);
    klass.pool = pool;
  }
};

// With a job-table entry the group serves that entry's job, whatever its
// find operation would say; the handle keeps the request's referer and
// fragment. An entry without a job is not content the group holds.
TEST_F(LoaderTest, StartingInGroupWithAnEntryTakesTheEntrysJob) {
  PooledGroupClass pooled(&loader_, &store_);
  ContentGroupClass& klass = pooled.klass;
  // No find operation is set here, although starting without an entry needs one: with an entry,
  // the job comes from the table.
  klass.fill_job = TestFillJob;
  klass.destroy = TestDestroy;
  TestGroup group{{&klass, 1, {}}, 0};
  ASSERT_EQ(Load_InitJobTable(&group.base), 1);
  LoadJob* held = nullptr;
  ASSERT_EQ(Load_NewGroupJob(&group.base, nullptr, &held), 0);
  // The payload begins with the job pointer, which is how the table knows the entry's job. The
  // test's reference passes to the table, so the test does not release the job itself.
  CellRef with_job = Load_AddJobTableEntry(&group.base, &held, sizeof held, 0);
  ASSERT_NE(with_job, 0u);
  LoadJob* none = nullptr;
  CellRef without_job = Load_AddJobTableEntry(&group.base, &none, sizeof none, 0);
  ASSERT_NE(without_job, 0u);

  LoadRequest request;
  ASSERT_EQ(Load_InitRequest(&request, &loader_, LOAD_CACHE_NORMAL, LOAD_METHOD_GET,
                             Atom("http://h/from"), Atom("http://h/doc#part"), CS_UTF8, nullptr),
            0);
  LoadHandle h = nullptr;
  // The refusal leaves the request intact, and the same one is used for the next start.
  EXPECT_EQ(Load_StartInGroup(&group.base, &request, without_job, &h), LOAD_ERR_NOT_FOUND);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(Load_StartInGroup(&group.base, &request, with_job, &h), 0);
  Load_FreeRequest(&request);
  EXPECT_EQ(h->job, held);
  EXPECT_EQ(held->ref_count, 2) << "the table's reference and the handle's";
  EXPECT_EQ(h->flags & LOAD_CACHE_MASK, uint32_t(LOAD_CACHE_NORMAL));
  ASSERT_NE(h->referer, nullptr);
  EXPECT_STREQ(Str_AtomText(h->referer), "http://h/from");
  ASSERT_NE(Load_GetFragment(h), nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(*Load_GetFragment(h)),
                        size_t(Str_BufLength(Load_GetFragment(h)))),
            "#part");
  EXPECT_EQ(Load_HandleInGroup(h, &group.base), 1);
  // The test's own reference and the one that came with the handle.
  EXPECT_EQ(group.base.ref_count, 2);
  Load_ReleaseHandle(h);
  EXPECT_EQ(held->ref_count, 1);
  EXPECT_EQ(group.base.ref_count, 1);
  // This drops the last reference to the held job and takes it out of the queue, so the pointer
  // must not be used afterwards.
  Load_FreeJobTable(&group.base);
  ServiceUntilIdle();
  EXPECT_EQ(loader_.queue_count, 0);
}


// An installed agent unwraps DRM content once; the handle then reads the
// inner bytes and type.
struct FakeAgent {
  DrmAgent base;
  // Counts each question, the refused ones included.
  int asked = 0;
  int allowed = 0;
};
// An argument of 1 makes the agent refuse. Otherwise it hands over a new buffer, which the test
// never frees because it goes to the handle's record. The bytes have no terminating zero, so the
// lengths set at the end must be right.
int32_t FakeGetInfo(DrmAgent* agent, LoadHandle, intptr_t argument, DrmInfo* out) {
  reinterpret_cast<FakeAgent*>(agent)->asked++;
  if (argument == 1) return -77;
  out->inner_type = MIME_IMAGE_PNG;
  out->data = Mem_NewBuffer(5);
  std::memcpy(Mem_LockBuffer(out->data), "inner", 5);
  Mem_UnlockBuffer(out->data);
  out->received = out->total_length = 5;
  return 0;
}
int FakeRights(DrmAgent* agent, LoadHandle) { return reinterpret_cast<FakeAgent*>(agent)->allowed; }

TEST_F(LoaderTest, DrmAgentUnwrapsOnce) {
  const int32_t drm = Mime_RegisterType(&mimes_, "application/vnd.test.drm2", nullptr, -1,
                                        MIME_CLASS_DRM, 0);
  FakeAgent agent;
  agent.base.get_info = FakeGetInfo;
  agent.base.check_rights = FakeRights;
  // The loader keeps a pointer to a local object, so it is set back to null at the end of the
  // test.
  loader_.drm_agent = &agent.base;
  LoadHandle h = nullptr;
  ASSERT_EQ(Load_NewMemoryHandle(&loader_, nullptr, drm, -2, 0, &h), 0);
  ASSERT_EQ(Load_AppendMemoryData(h, "wrapped", 7), 1);
  Load_FinishMemoryData(h);
  DrmInfo* info = nullptr;
  // The refusal must not be remembered, or the next call could not succeed.
  EXPECT_EQ(Load_GetDrmInfo(h, 1, &info), -77);
  EXPECT_EQ(h->drm_info, nullptr) << "a refusal keeps nothing";
  ASSERT_EQ(Load_GetDrmInfo(h, 0, &info), 0);
  ASSERT_EQ(Load_GetDrmInfo(h, 0, &info), 0);
  // One question was refused and one answered; the third call was served from the record on the
  // handle.
  EXPECT_EQ(agent.asked, 2);
  // The handle's readers now see the 5 inner bytes instead of the 7 wrapped ones, and the inner
  // type as well.
  EXPECT_EQ(Body(h), "inner");
  EXPECT_EQ(Load_GetTotalLength(h), 5);
  EXPECT_EQ(Load_GetContentType(h), MIME_IMAGE_PNG);
  // Rights are asked for anew each time and not kept with the unwrapped content, so the changed
  // answer below takes effect at once.
  EXPECT_EQ(Load_CheckDrmRights(h), 0);
  agent.allowed = 1;
  EXPECT_EQ(Load_CheckDrmRights(h), 1);
  Load_ReleaseHandle(h);
  loader_.drm_agent = nullptr;
}


// Job tables: entries in two lists, found by position, job, URL or a match;
// replaced in place; the group's index job first in the second list.
struct KeyedEntry {
  LoadJob* job;
  int32_t key;
};
int released_entries = 0;
void CountRelease(ContentGroup*, void*, int) { released_entries++; }
// A match for Load_FindJobTableEntry: the argument of the search is passed on as the key to look
// for.
int KeyIs(CellRef, const void* payload, intptr_t argument) {
  return static_cast<const KeyedEntry*>(payload)->key == argument;
}

TEST_F(LoaderTest, JobTablesKeepAGroupsJobs) {
  PooledGroupClass pooled(&loader_, &store_);
  ContentGroupClass& klass = pooled.klass;
  klass.release_entry = CountRelease;
  ContentGroup group{&klass, 1, {}};
  ASSERT_EQ(Load_InitJobTable(&group), 1);
  std::vector<LoadJob*> jobs;
  std::vector<CellRef> entries;
  for (int i = 0; i < 4; i++) {
    LoadJob* job = Load_NewDetachedJob(&loader_, Atom(("about:part" + std::to_string(i)).c_str()), 0);
    ASSERT_NE(job, nullptr);
    KeyedEntry key{job, 100 + i};
    // The last argument chooses the list: entries 0 to 2 go into the first and entry 3 into the
    // second.
    entries.push_back(Load_AddJobTableEntry(&group, &key, int32_t(sizeof key), i == 3));
    ASSERT_NE(entries.back(), 0u);
    // These pointers are borrowed, since the references went to the table.
    jobs.push_back(job);
  }
  EXPECT_EQ(group.table.first_count, 3);
  EXPECT_EQ(group.table.second_count, 1);
  EXPECT_EQ(Load_GetJobTableEntry(&group, 1), entries[1]);
  EXPECT_EQ(Load_GetJobTableEntry(&group, 3), 0u) << "the second list is not counted";
  EXPECT_EQ(Load_GetJobTableIndex(&group, entries[2]), 2);
  EXPECT_EQ(Load_GetJobTableIndex(&group, entries[3]), -1);
  EXPECT_EQ(Load_FindJobTableEntryByJob(&group, jobs[2], 0), entries[2]);
  EXPECT_EQ(Load_FindJobTableEntryByUrl(&group, Atom("about:part1"), 0), entries[1]);
  // Part 3 is in the table, but the last argument of 0 keeps the search to the first list. The
  // search for key 103 below passes 1 and finds it in the second.
  EXPECT_EQ(Load_FindJobTableEntryByUrl(&group, Atom("about:part3"), 0), 0u);
  EXPECT_EQ(Load_FindJobTableEntry(&group, 0, KeyIs, 103, 1), entries[3]);
  EXPECT_EQ(Load_FindJobTableEntry(&group, entries[1], KeyIs, 100, 0), 0u) << "from is where it starts";
  // Replace: entry 0 takes entry 2's job; entry 2 goes.
  Load_RetainJob(jobs[0]);
  // The source entry comes first and the target second. The job of entry 2 moves into entry 0,
  // which keeps its place, and the first list shrinks from 3 to 2.
  Load_ReplaceJobTableEntry(&group, entries[2], entries[0]);
  EXPECT_EQ(Load_GetJobTableJob(&group, entries[0]), jobs[2]);
  EXPECT_EQ(group.table.first_count, 2);
  EXPECT_EQ(jobs[0]->ref_count, 1) << "the replaced job lost the table's reference";
  Load_ReleaseJob(jobs[0], 1);
  // The index job is made once and stands first in the second list.
  EXPECT_EQ(Load_FindGroupIndexJob(&group), nullptr);
  LoadJob* index = nullptr;
  ASSERT_EQ(Load_EnsureGroupIndexJob(&group, &index), 0);
  EXPECT_EQ(index->response->type_id, MIME_WAITING);
  EXPECT_EQ(Str_AtomLength(index->url), 0);
  LoadJob* again = nullptr;
  ASSERT_EQ(Load_EnsureGroupIndexJob(&group, &again), 0);
  EXPECT_EQ(again, index);
  // The index job joins entry 3 in the second list. Asking for it twice must not add it twice.
  EXPECT_EQ(group.table.second_count, 2);
  // Reset here, so releases made by the replacement above do not count.
  released_entries = 0;
  Load_FreeJobTable(&group);
  // Entries 0 and 1 remain in the first list, and the index entry and entry 3 in the second, which
  // makes four.
  EXPECT_EQ(released_entries, 4);
  EXPECT_EQ(loader_.queue_count, 0) << "the index job went with its entry";
}

}  // namespace
