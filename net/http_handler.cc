// The HTTP scheme handler: cache decisions, the exchange of one load, and
// handing finished responses to the cache.
#include "net/http_handler.h"

#include <algorithm>
#include <cstdint>

#include <cstring>

#include "base/mem.h"
#include "net/http_confirm.h"
#include "net/http_headers.h"
#include "net/http_headers.names.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/url.h"
#include "net/url_schemes.names.h"
#include "port/clock.h"
#include "port/sockets.h"

namespace {

// Upper bound for one body read in ReadBody: the space it asks for when storing, and the most it
// drops per call when discarding. With HTTP_HANDLER_READ_ALL a storing read may use more, if the
// job offers more space.
constexpr int32_t kChunkSize = 16384;
constexpr int32_t kWaitPollMs = 50;   // how often a load waiting for the host or a turn is polled
// A load waiting for its peer sleeps until the socket is ready or its time
// limit is near; it is looked at this often all the same.
constexpr int32_t kPeerWaitRecheckMs = 1000;
// An array and not a pointer, because Http_InitHandler passes sizeof minus 1 as the length: 7
// bytes with the terminator, so 6.
constexpr char kCacheFolder[] = "/cache";
constexpr int32_t kSettingsWord91Default = 4;  // the engine's default for it

// Load kinds of history navigation and reloads.
constexpr uint32_t kHistoryKinds = 0xC000;

// Job progress states.
enum : int32_t {
  // ServiceRequest derives these from the request's finer states after each step. JOB_STATE_DONE
  // and JOB_STATE_NO_NETWORK, also used below, are not defined here.
  JOB_STATE_CONNECTING = 1,
  JOB_STATE_SENDING = 2,
  JOB_STATE_WAITING = 3,
  JOB_STATE_HEADERS = 4,
  JOB_STATE_BODY = 5,
};

// Takes the pointer by reference and clears it, so freeing the same field twice is harmless.
// Cleanup paths below rely on that and don't track what was already freed.
void FreeBuf(StrBuf& buf) {
  if (buf) Mem_FreeBuffer(buf);
  buf = nullptr;
}

// The cast needs base to sit at the very start of HttpSchemeHandler, since the loader is handed
// &h->base and passes it back here.
HttpSchemeHandler* HandlerOf(SchemeHandler* base) {
  return reinterpret_cast<HttpSchemeHandler*>(base);
}

// The handle given to the loader is the address of the HttpLoadState itself, so it must not be
// used after CloseLoad.
HttpLoadState* StateOf(intptr_t state) {
  return reinterpret_cast<HttpLoadState*>(state);
}

uint32_t CacheMode(uint32_t flags) {
  return flags & LOAD_CACHE_MASK;
}

// The key only borrows the load's url and the job's body; it holds no reference and is good only
// while both live. A POST is told apart by its body too, other methods by URL and method alone.
CacheKey KeyOf(const HttpLoadState* st) {
  return {st->url, st->method,
          st->method == LOAD_METHOD_POST && st->job ? st->job->body : nullptr};
}

// Matches the condition under which OpenLoad looks entries up through aliases. Taking and
// releasing a use by key must both get the same answer, or the two would count on different
// entries.
bool FollowsAliases(const HttpLoadState* st) {
  return (st->load_flags & kHistoryKinds) || CacheMode(st->load_flags) == LOAD_CACHE_ONLY;
}

// ---- The use a load holds of a cache entry ----

void TakeEntryUse(HttpLoadState* st, uint32_t kind, intptr_t id) {
  // Overwrites whatever use was recorded, so the load must hold none when this is called. Kind and
  // id are kept so that ReleaseEntryUse can undo exactly this step.
  const HttpCacheHooks& hooks = st->handler->hooks;
  st->entry_kind = kind;
  st->entry_id = id;
  CacheKey key = KeyOf(st);
  hooks.adjust_use(hooks.context, kind, id, &key, 1, FollowsAliases(st));
}

// An entry_kind of 0 means that no use is held, so calling this again does nothing. Clearing both
// fields is what keeps the count from going down twice.
void ReleaseEntryUse(HttpLoadState* st) {
  const HttpCacheHooks& hooks = st->handler->hooks;
  if (st->entry_kind != 0) {
    CacheKey key = KeyOf(st);
    hooks.adjust_use(hooks.context, st->entry_kind, st->entry_id, &key, -1, FollowsAliases(st));
  }
  st->entry_kind = 0;
  st->entry_id = 0;
}

// The entry's metadata, copied out of the store's lending.
void EntryInfo(HttpLoadState* st, uint32_t kind, intptr_t id, CacheMeta* meta) {
  // Each call must be matched by ReleaseInfo with the same kind. The texts in meta may be lent by
  // the store, so anything needed after the release has to be duplicated first.
  const HttpCacheHooks& hooks = st->handler->hooks;
  Load_InitCacheMeta(meta);
  hooks.info(hooks.context, kind, id, meta);
}
void ReleaseInfo(HttpLoadState* st, uint32_t kind, CacheMeta* meta) {
  const HttpCacheHooks& hooks = st->handler->hooks;
  hooks.release_info(hooks.context, kind, meta);
}

// A kind of 0 stands for the ordinary HTTP cache kind, which covers a load whose entry fields are
// already cleared.
void RemoveEntry(HttpSchemeHandler* h, uint32_t kind, CacheKey* key) {
  h->hooks.remove(h->hooks.context, kind ? kind : uint32_t(CACHE_KIND_HTTP), key);
}

// Fills the job from the entry the load holds; afterwards the load holds a
// held entry. 0, or a cache error (the use is gone then).
int32_t LoadFromEntry(HttpLoadState* st, int follow, int confirm) {
  // A held entry already has its response in memory and is attached directly; any other kind goes
  // through the load hook, which fills the job and may return a held entry. Needs a use taken
  // before, since kind and id are read from the load.
  LoadJob* job = st->job;
  if (st->entry_kind == CACHE_KIND_HELD) {
    Load_ReplaceJobResponse(job, Cache_HeldResponse(st->entry_id));
  } else {
    CacheKey key = KeyOf(st);
    intptr_t held = 0;
    const HttpCacheHooks& hooks = st->handler->hooks;
    int32_t result =
        hooks.load(hooks.context, st->entry_kind, &key, job, follow, confirm, &held);
    // The fields are cleared without an adjust_use call, because the failed load has ended the
    // use; a later ReleaseEntryUse must not take off another one.
    if (result != CACHE_OK) {
      st->entry_kind = 0;
      st->entry_id = 0;
      return result;
    }
    // A store that keeps no held entry (the page store) leaves nothing to use.
    st->entry_kind = held ? uint32_t(CACHE_KIND_HELD) : 0u;
    st->entry_id = held;
  }
  // Http_DecideCacheUse looks for this flag: in LOAD_CACHE_NORMAL mode a confirmed complete entry
  // is served without asking the server again, even past its expiry, unless it is marked no-cache
  // or must be revalidated.
  if (confirm) job->response->flags |= CACHE_RESP_CONFIRMED;
  return CACHE_OK;
}

// The status of a stored head's status line, or -1.
int32_t StoredStatus(const ResponseInfo* r) {
  // The parser insists on returning where the status line lies; only its return value, the status
  // code, matters here.
  int32_t offset = 0, length = 0;
  return Http_ParseStatusLine(r->header_block, &offset, &length);
}

// ---- Revalidation texts ----

StrBuf RangeText(int32_t stored) {
  // Builds the Range value that asks for everything after the stored bytes. Digits come out lowest
  // first and are appended backwards: 1536 is collected as 6, 3, 5, 1 and gives "bytes=1536-". The
  // do loop makes 0 yield one digit, and a negative count is treated as 0.
  StrBuf text = Str_BufFromCStr("bytes=");
  char digits[16];
  int32_t n = 0;
  uint32_t v = uint32_t(stored < 0 ? 0 : stored);
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  // A failed append frees text and sets it to null, which ends this loop and skips the final dash,
  // so the caller gets nullptr and not half a value.
  for (int32_t i = n - 1; text && i >= 0; --i)
    if (!Str_BufAppendBytes(text, &digits[i], 1)) FreeBuf(text);
  if (text && !Str_BufAppendCStr(text, "-")) FreeBuf(text);
  return text;
}

// Safe to call at any time, since texts already sent or never prepared are null.
void FreeConditionalTexts(HttpLoadState* st) {
  FreeBuf(st->if_range);
  FreeBuf(st->range);
  FreeBuf(st->if_none_match);
  FreeBuf(st->if_modified_since);
}

// 0, or -6.
int32_t PrepareConditional(HttpLoadState* st, uint32_t kind, intptr_t id) {
  // Turns a stored entry into request headers: Range, with If-Range when there is a validator, for
  // a partial body; If-None-Match and If-Modified-Since for a complete one. SendRequest later
  // moves the texts into the request, and HandleResponseHeaders judges the answer by
  // HTTP_LOAD_REVALIDATING.
  CacheMeta meta;
  EntryInfo(st, kind, id, &meta);
  bool ok = true;
  if (meta.flags & CACHE_RESP_INCOMPLETE) {
    // The ETag is preferred to the date as the If-Range validator. With 5000 bytes stored the
    // request asks for "bytes=5000-", and RangeContinuesEntry later checks the answer against the
    // same length.
    StrBuf validator = meta.etag ? meta.etag : meta.last_modified;
    if (validator) ok = (st->if_range = Str_BufDuplicate(validator)) != nullptr;
    ok = ok && (st->range = RangeText(meta.total_length)) != nullptr;
  } else if (meta.etag || meta.last_modified) {
    if (meta.etag) ok = (st->if_none_match = Str_BufDuplicate(meta.etag)) != nullptr;
    if (ok && meta.last_modified)
      ok = (st->if_modified_since = Str_BufDuplicate(meta.last_modified)) != nullptr;
  } else {
    // Returning here takes no use of the entry and sets no flag, so the load goes on as if nothing
    // had been found.
    ReleaseInfo(st, kind, &meta);
    return 0;  // nothing to validate with: an ordinary request
  }
  // Released before the outcome is looked at, so that success and failure both give the metadata
  // back. The conditional texts are duplicates and stay valid.
  ReleaseInfo(st, kind, &meta);
  if (!ok) {
    FreeConditionalTexts(st);
    return LOAD_ERR_NO_MEMORY;
  }
  // The use is taken last, when nothing can fail any more. From here the flag and the use belong
  // together: Http_DropConditional gives up the use only while the flag is set.
  TakeEntryUse(st, kind, id);
  st->flags |= HTTP_LOAD_REVALIDATING;
  return 0;
}

// ---- Cache metadata from a response head ----

bool HeaderValue(const char* head, int32_t length, int32_t id, HttpSpan* out) {
  *out = {head, length};
  // The span serves first as the range to search and then as the result, so after a false return
  // it must not be read as a value.
  return Http_FindHeader(out, nullptr, id) != 0;
}

// Only the span's letters are folded, so text has to be given in lower case. The whole value must
// match: "No-Cache" equals "no-cache", but "no-cache, x" does not.
bool SpanEqualsNoCase(const HttpSpan& span, const char* text) {
  int32_t n = int32_t(strlen(text));
  if (span.length != n) return false;
  for (int32_t i = 0; i < n; ++i) {
    char a = span.data[i], b = text[i];
    if (a >= 'A' && a <= 'Z') a = char(a + 32);
    if (a != b) return false;
  }
  return true;
}

// Freshness, validators and no-cache / no-store of a response, from its head.
int32_t ApplyCacheMeta(ResponseInfo* r, const char* head, int32_t length, const TimeValue& now,
                       bool now_known, int32_t default_max_age) {
  // Sources of freshness are applied from weakest to strongest, each overwriting the one before:
  // the default age or Expires, then max-age, then must-revalidate. Changing the order changes
  // which header wins.
  HttpSpan value;
  TimeValue server_date{};
  bool date_known = false;
  HttpSpan date_text{nullptr, 0};
  if (HeaderValue(head, length, HTTP_HEADER_DATE, &value)) {
    // The raw text is kept even if it doesn't parse, because it can still stand in for a missing
    // Last-Modified below; only the expiry arithmetic needs the parsed date.
    date_text = value;
    date_known = Time_Parse(value.data, value.length, TIME_PARSE_DEFAULT_UTC, &server_date) != 0;
  }
  // Old validators go first, so a response without an ETag doesn't keep the one of an earlier
  // head.
  FreeBuf(r->etag);
  FreeBuf(r->last_modified);
  if (HeaderValue(head, length, HTTP_HEADER_ETAG, &value) &&
      !(r->etag = Str_BufFromBytes(value.data, value.length)))
    return LOAD_ERR_NO_MEMORY;
  // Without Last-Modified the Date text is used, and without that the local clock. An entry
  // thereby has a date for PrepareConditional to validate with, unless there is neither header nor
  // clock.
  if (HeaderValue(head, length, HTTP_HEADER_LAST_MODIFIED, &value)) {
    if (!(r->last_modified = Str_BufFromBytes(value.data, value.length))) return LOAD_ERR_NO_MEMORY;
  } else if (date_text.data) {
    if (!(r->last_modified = Str_BufFromBytes(date_text.data, date_text.length)))
      return LOAD_ERR_NO_MEMORY;
  } else if (now_known) {
    TimeFields fields;
    Time_ToFields(&now, &fields);
    char text[64];
    int32_t n = Time_Format(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &fields);
    if (n > 0 && !(r->last_modified = Str_BufFromBytes(text, n))) return LOAD_ERR_NO_MEMORY;
  }
  if (HeaderValue(head, length, HTTP_HEADER_EXPIRES, &value)) {
    TimeValue expires{};
    if (Time_Parse(value.data, value.length, TIME_PARSE_DEFAULT_UTC, &expires)) {
      // The lifetime is measured on the server's clock and applied to the local one, so a
      // difference between the clocks doesn't matter. With Date 10:00:00, Expires 10:05:00 and a
      // local time of 12:00:00 the entry expires at 12:05:00. An Expires before Date counts as 0
      // seconds.
      if (now_known && date_known) {
        int64_t seconds = Time_DiffSeconds(&expires, &server_date);
        r->expiry = now;
        Time_AddSeconds(&r->expiry, seconds < 0 ? 0 : seconds);
      } else {
        // With one of the two clocks missing no lifetime can be computed, and the server's
        // absolute time is used as it stands.
        r->expiry = expires;
      }
    } else {
      r->expiry = now;  // already stale
    }
    r->expiry_kind = CACHE_EXPIRY_KNOWN;
  } else if (default_max_age >= 0) {
    // Reached only without an Expires header; a negative default means there is no default, and
    // expiry_kind is then left alone. Without a clock the expiry stays at the zero time.
    r->expiry = {};
    if (now_known) {
      r->expiry = now;
      Time_AddSeconds(&r->expiry, default_max_age);
    }
    r->expiry_kind = CACHE_EXPIRY_KNOWN;
  }
  if (HeaderValue(head, length, HTTP_HEADER_PRAGMA, &value) && SpanEqualsNoCase(value, "no-cache"))
    r->flags |= RESP_NO_CACHE;
  if (HeaderValue(head, length, HTTP_HEADER_CACHE_CONTROL, &value)) {
    int32_t max_age = -1;
    int no_cache = 0, no_store = 0, must_revalidate = 0;
    Http_ParseCacheControl(value.data, value.length, &max_age, &no_cache, &no_store,
                           &must_revalidate);
    if (no_cache) r->flags |= RESP_NO_CACHE;
    if (no_store) r->flags |= RESP_NO_STORE;
    // An absent max-age stays at -1, while max-age=0 is a real value. The age counts from the
    // local time, else from the server's Date, else from the zero time, and it replaces what
    // Expires gave.
    if (max_age >= 0) {
      r->expiry = now_known ? now : date_known ? server_date : TimeValue{};
      Time_AddSeconds(&r->expiry, max_age);
      r->expiry_kind = CACHE_EXPIRY_KNOWN;
    }
    // Set last so that it outranks a max-age: Http_DecideCacheUse then revalidates the entry even
    // while its expiry lies ahead, except for lookups that rule revalidation out and cache-only
    // loads.
    if (must_revalidate) r->expiry_kind = CACHE_EXPIRY_REVALIDATE;
  }
  return 0;
}

// ---- The exchange ----

void SetJobError(HttpLoadState* st, int32_t code) {
  Load_SetJobError(st->job, code);
}

// Builds the request and hands it to the load only when every part has succeeded. On failure the
// request is deleted and st->request stays null, which tells StartLoad not to count it as active.
int32_t SendRequest(HttpLoadState* st) {
  HttpSchemeHandler* h = st->handler;
  LoadJob* job = st->job;
  HttpRequest* req = Http_NewRequest(&h->library);
  if (!req) return LOAD_ERR_NO_MEMORY;
  job->state = JOB_STATE_CONNECTING;
  // The handler's headers are duplicated because the job's own are appended to them, and the
  // shared text must not grow with each load.
  StrBuf extra = Str_BufDuplicate(h->extra_headers);
  if (!extra || (job->extra_headers && !Str_BufAppendBuf(extra, job->extra_headers))) {
    FreeBuf(extra);
    Http_DeleteRequest(req);
    return LOAD_ERR_NO_MEMORY;
  }
  const uint32_t mode = CacheMode(job->flags);
  int32_t result = Http_PrepareRequest(
      req, HttpMethod(st->method), st->url, Str_BufLength(extra) ? static_cast<const char*>(*extra) : nullptr,
      HttpVersionId(h->http_version), mode == LOAD_CACHE_NETWORK,
      (h->options & HTTP_HANDLER_PIPELINE) != 0, h->ssl_protocols);
  // Freed right after the call, so Http_PrepareRequest must be done with the text when it returns.
  FreeBuf(extra);
  bool ok = result == 0;
  if (ok && !(job->flags & LOAD_FLAG_NO_REFERER)) {
    StrAtom referer = Load_GetJobReferer(job);
    if (referer && (h->options & HTTP_HANDLER_REFERER_NO_QUERY)) {
      StrAtom stripped = nullptr;
      // The stripped atom replaces the original and the original's reference is released here, so
      // whichever atom referer ends up with is released once below.
      if (Url_StripQuery(referer, &stripped) == URL_OK && stripped) {
        Str_AtomRelease(referer);
        referer = stripped;
      }
    }
    if (referer && Str_AtomLength(referer) > 0)
      ok = Http_AddRequestHeader(req, HTTP_HEADER_REFERER, Str_AtomText(referer),
                                 Str_AtomLength(referer)) != 0;
    if (referer) Str_AtomRelease(referer);
  }
  if (ok && !(job->flags & LOAD_FLAG_NO_COOKIE) && Str_BufLength(st->cookie) > 0)
    ok = Http_AddRequestHeaderBuf(req, HTTP_HEADER_COOKIE, st->cookie) != 0;
  if (ok && (job->flags & LOAD_FLAG_IDENTITY)) {
    ok = Http_AddRequestHeader(req, HTTP_HEADER_ACCEPT_ENCODING, "identity", 8) != 0;
    Http_SetFlags(req, HTTP_REQ_RAW_CONTENT, 1);
  }
  if (ok && (st->flags & HTTP_LOAD_REVALIDATING)) {
    struct {
      int32_t id;
      StrBuf* text;
    } lines[] = {{HTTP_HEADER_IF_RANGE, &st->if_range},
                 {HTTP_HEADER_RANGE, &st->range},
                 {HTTP_HEADER_IF_NONE_MATCH, &st->if_none_match},
                 {HTTP_HEADER_IF_MODIFIED_SINCE, &st->if_modified_since}};
    // Each text is freed whether or not it was sent, even after a failure. The flag and the use of
    // the entry remain, since they are needed when the answer arrives.
    for (auto& line : lines) {
      if (ok && *line.text) ok = Http_AddRequestHeaderBuf(req, line.id, *line.text) != 0;
      FreeBuf(*line.text);
    }
  }
  // A failed header call leaves result at 0, so it is turned into out of memory here; an error
  // from Http_PrepareRequest keeps its own code.
  if (!ok && result == 0) result = LOAD_ERR_NO_MEMORY;
  if (ok && st->method == LOAD_METHOD_POST && job->body && st->body_state != -1) {
    result = Http_SetRequestBody(req, job->body);
    ok = result == 0;
  }
  if (!ok) {
    Http_DeleteRequest(req);
    return result;
  }
  // The load owns the request from here. Replacing request_state, which was negative until now, is
  // what makes PollLoad go to ServiceRequest instead of starting the load again.
  st->request = req;
  st->result = POLL_PROGRESS;
  st->request_state = st->last_state = Http_GetState(req);
  return 0;
}

// Passes up to three gates before sending: the host's consent to repeat a POST, the limit on
// concurrent requests, and the credentials. A gate that must wait returns POLL_WAITING, and
// PollLoad comes back here as long as request_state is negative.
int32_t StartLoad(HttpLoadState* st, int32_t* next) {
  HttpSchemeHandler* h = st->handler;
  *next = 0;
  if (st->request_state == HTTP_LOAD_UNCONFIRMED) {
    // Moved on before the question is put, so the host is asked once; a later poll goes straight
    // to the limit below. HTTP_LOAD_READY has to be negative too for PollLoad to return here.
    st->request_state = HTTP_LOAD_READY;
    int confirm = Http_ConfirmPost(st);
    if (confirm == 0) {
      st->flags |= HTTP_LOAD_WAIT_POST;
      *next = kWaitPollMs;
      return POLL_WAITING;
    }
    if (confirm < 0) {
      SetJobError(st, HTTP_ERR_POST_REFUSED);
      return POLL_FAILED;
    }
  }
  // A negative limit means none. With a limit of 2 and 2 requests active the load is looked at
  // again after 50 ms; credentials are applied only after this gate, so waiting doesn't repeat
  // that step.
  if (h->concurrency_limit >= 0 && h->active_requests >= h->concurrency_limit) {
    *next = kWaitPollMs;
    return POLL_WAITING;
  }
  if (int32_t applied = Http_ApplyCredentials(st)) {
    SetJobError(st, applied);
    return POLL_FAILED;
  }
  int32_t code = SendRequest(st);
  // Counted only when a request exists. EndRequest and Http_TermHandler lower the count at the
  // places where they delete it, and the two must stay in step.
  if (st->request) {
    h->active_requests++;
    if (Http_GetFlags(st->request) & HTTP_REQ_VIA_PROXY)
      st->job->response->flags |= CACHE_RESP_VIA_PROXY;
  }
  if (code != 0) {
    SetJobError(st, code);
    return POLL_FAILED;
  }
  return POLL_PROGRESS;
}

// Decides how a fully read response ends. A restart is reported as a redirect at once; a reload
// first makes the load's own URL the redirect target and then becomes a restart, so the loader
// fetches the same URL anew.
int32_t FinishLoad(HttpLoadState* st) {
  if (st->flags & HTTP_LOAD_RESTART) {
    Http_DropConditional(st);
    return POLL_REDIRECT;
  }
  if (st->flags & HTTP_LOAD_RELOAD) {
    Load_SetJobRedirect(st->job, st->url);
    // The target is checked because setting it can fail, and a redirect without a target would
    // leave the loader nowhere to go.
    if (!st->job->redirect_target) {
      SetJobError(st, LOAD_ERR_NO_MEMORY);
      return POLL_FAILED;
    }
    st->flags |= HTTP_LOAD_RESTART;
    Http_DropConditional(st);
    return POLL_REDIRECT;
  }
  return POLL_FINISHED;
}

// A 206 must continue the stored body where it ends.
bool RangeContinuesEntry(HttpLoadState* st) {
  CacheMeta meta;
  EntryInfo(st, st->entry_kind, st->entry_id, &meta);
  // Copied out before the metadata is given back.
  const int32_t stored = meta.total_length;
  ReleaseInfo(st, st->entry_kind, &meta);
  HttpSpan value;
  const char* head = Http_GetResponseHead(st->request);
  int32_t head_length = Http_GetResponseHeadLength(st->request);
  if (!HeaderValue(head, head_length, HTTP_HEADER_CONTENT_RANGE, &value)) return false;
  int32_t first = -1, last = -1, total = -1;
  if (!Http_ParseContentRange(value.data, value.length, &first, &last, &total)) return false;
  // With 5000 bytes stored, "bytes 5000-9999/10000" fits, while a range starting at 4000 or 6000
  // would overlap or leave a gap. The last position and the total are parsed but not compared.
  return first == stored;
}

// Runs once per request, when its head is complete, and sets the flags that steer ReadBody. A 304
// or a fitting 206 goes on with the stored entry; other answers give the entry up and fill the
// job's response from the new head. The given result is returned unless something fails.
int32_t HandleResponseHeaders(HttpLoadState* st, int32_t result) {
  LoadJob* job = st->job;
  HttpRequest* req = st->request;
  st->status = job->status_code = Http_GetStatusCode(req);
  if (st->flags & HTTP_LOAD_REVALIDATING) {
    if (st->status == 304) {
      // HTTP_LOAD_REVALIDATING stays set and the entry's use is kept: ReadBody first drains what
      // is left of the answer and then loads the entry.
      st->flags |= HTTP_LOAD_DISCARD | HTTP_LOAD_HEADERS_DONE;
      job->origin = int32_t(st->entry_kind);
      return result;
    }
    if (st->status == 206) {
      if (!RangeContinuesEntry(st)) {
        // Not the rest of what is stored: start over without the entry.
        CacheKey key = KeyOf(st);
        // Saved first, because dropping the conditional state clears the entry's kind. The body is
        // then read and thrown away, and FinishLoad turns the reload flag into a redirect to the
        // same URL.
        const uint32_t kind = st->entry_kind;
        Http_DropConditional(st);
        RemoveEntry(st->handler, kind, &key);
        st->flags |= HTTP_LOAD_DISCARD | HTTP_LOAD_RELOAD | HTTP_LOAD_HEADERS_DONE;
        return result;
      }
      // Cleared before loading, so that a later Http_DropConditional doesn't release the held
      // entry the load now keeps. Without the discard flag ReadBody writes the rest of the body
      // into the job.
      st->flags &= ~HTTP_LOAD_REVALIDATING;
      if (LoadFromEntry(st, 0, 1) != CACHE_OK) {
        SetJobError(st, HTTP_ERR_NOT_IN_CACHE);
        return POLL_FAILED;
      }
      st->flags |= HTTP_LOAD_HEADERS_DONE;
      return result;
    }
  }
  // Flag, key and kind are read before Http_DropConditional, which resets the flag and the kind.
  const bool was_revalidating = (st->flags & HTTP_LOAD_REVALIDATING) != 0;
  CacheKey key = KeyOf(st);
  const uint32_t revalidated_kind = st->entry_kind;
  Http_DropConditional(st);
  FreeBuf(st->cookie);
  if (was_revalidating) {
    // A request for credentials says nothing about the stored entry, so the entry stays and this
    // answer is not stored. Other answers replace the entry, which is removed unless the load may
    // not write to the cache.
    if (st->status == 401 || st->status == 407)
      st->flags |= HTTP_LOAD_NO_STORE;
    else if (!(st->load_flags & LOAD_FLAG_NO_CACHE_WRITE))
      RemoveEntry(st->handler, revalidated_kind, &key);
  }
  ResponseInfo* r = job->response;
  // Assumed partial from the start; ReadBody clears the flag when the body has come in full, so a
  // load that is cut off at any point is left marked correctly.
  r->flags |= CACHE_RESP_INCOMPLETE;
  if (Http_GetFlags(req) & HTTP_RSP_CODED) st->flags |= HTTP_LOAD_CODED;
  const char* head = Http_GetResponseHead(req);
  const int32_t head_length = Http_GetResponseHeadLength(req);
  if (!head) return POLL_FAILED;
  FreeBuf(r->header_block);
  r->header_block = Str_BufFromBytes(head, head_length);
  if (!r->header_block) {
    SetJobError(st, LOAD_ERR_NO_MEMORY);
    return POLL_FAILED;
  }
  // The chain of the connection that carried this answer (none over plain
  // http); the response owns the copy and the cache keeps it with the entry.
  Load_SetPeerCertChain(r, Http_GetConnectionInfo(req));
  TimeValue now{};
  const bool now_known = Time_Now(&now) != 0;
  if (now_known) r->date = now;
  if (ApplyCacheMeta(r, head, head_length, now, now_known, st->handler->default_max_age) != 0) {
    SetJobError(st, LOAD_ERR_NO_MEMORY);
    return POLL_FAILED;
  }
  // StoreResponse keeps a partial body cacheable only with this flag, since only a server that
  // accepts byte ranges can be asked for the rest.
  st->flags &= ~HTTP_LOAD_RANGES;
  HttpSpan value;
  if (HeaderValue(head, head_length, HTTP_HEADER_ACCEPT_RANGES, &value) &&
      SpanEqualsNoCase(value, "bytes"))
    st->flags |= HTTP_LOAD_RANGES;
  if (!Http_HandleAuthChallenge(st) || !Http_HandleRedirect(st)) return POLL_FAILED;
  // A 205 answer carries no content by the HTTP standard, so bytes that follow are dropped and
  // ReadBody records an empty body.
  if (st->status == 205) st->flags |= HTTP_LOAD_DISCARD;
  st->flags |= HTTP_LOAD_HEADERS_DONE;
  return result;
}

// Moves at most one read's worth of body per call, either dropping it or writing it into the job.
// The delay that Http_ReadResponse reports also goes back through out_wait, because ServiceRequest
// needs it when nothing moved.
int32_t ReadBody(HttpLoadState* st, int32_t* next, int32_t* out_wait) {
  LoadJob* job = st->job;
  HttpRequest* req = st->request;
  int32_t delivered = 0;
  int32_t& wait = *out_wait;
  if (st->flags & HTTP_LOAD_DISCARD) {
    int32_t r = Http_ReadResponse(req, nullptr, kChunkSize, &delivered, &wait);
    if (r == HTTP_BODY_MORE) return POLL_PROGRESS;
    if (r == HTTP_BODY_WAIT_TURN) {
      *next = wait;
      return POLL_WAITING;
    }
    // Of the errors only a timeout fails a load whose body is being dropped; after another one a
    // pending restart or reload still goes ahead.
    if (r == HTTP_ERR_RECEIVE_TIMEOUT) {
      SetJobError(st, r);
      return POLL_FAILED;
    }
    if (r == 0 && (st->flags & HTTP_LOAD_REVALIDATING) && st->status == 304) {
      // As with a 206, the flag goes before the entry is loaded so that the held entry survives a
      // later Http_DropConditional.
      st->flags &= ~HTTP_LOAD_REVALIDATING;
      if (LoadFromEntry(st, 0, 1) != CACHE_OK) {
        SetJobError(st, HTTP_ERR_NOT_IN_CACHE);
        return POLL_FAILED;
      }
      // The page should see the stored answer's status, for example 200, and not the 304.
      // st->status keeps the 304, which StoreResponse and ServiceRequest test.
      int32_t stored = StoredStatus(job->response);
      if (stored > 0) job->status_code = stored;
      st->flags |= HTTP_LOAD_FROM_CACHE;
      return FinishLoad(st);
    }
    // Opening and closing a write of length 0 gives the job a complete, empty body. It is skipped
    // when the load starts over, since another response will follow.
    if (r == 0 && !(st->flags & (HTTP_LOAD_RESTART | HTTP_LOAD_RELOAD))) {
      Load_BeginBodyWrite(job, 0);
      Load_EndBodyWrite(job);
    }
    return FinishLoad(st);
  }
  // The write is opened on the first pass only. A length that is unknown or doesn't fit in 32 bits
  // is passed as -1.
  if (!(job->flags & JOB_WRITE_OPEN)) {
    int64_t length = Http_GetContentLength(req);
    Load_BeginBodyWrite(job, length < 0 || length > INT32_MAX ? -1 : int32_t(length));
  }
  int32_t space = 0;
  char* at = Load_GetBodyWriteSpace(job, kChunkSize, &space);
  if (!at) {
    Load_CommitBodyWrite(job, 0);
    SetJobError(st, LOAD_ERR_NO_MEMORY);
    return POLL_FAILED;
  }
  if (!(st->handler->options & HTTP_HANDLER_READ_ALL) && space > kChunkSize) space = kChunkSize;
  int32_t r = Http_ReadResponse(req, reinterpret_cast<uint8_t*>(at), space, &delivered, &wait);
  // Committed before the result is examined, because the last bytes can arrive together with the
  // end of the body or with an error.
  Load_CommitBodyWrite(job, delivered);
  if (r == HTTP_BODY_MORE) return POLL_PROGRESS;
  if (r == HTTP_BODY_WAIT_TURN) {
    *next = wait;
    return POLL_WAITING;
  }
  if (r == 0) {
    Load_EndBodyWrite(job);
    ResponseInfo* resp = job->response;
    if (Http_GetFlags(req) & HTTP_RSP_CHUNKED) resp->content_length = resp->received;
    // A declared length must match the bytes read before the body counts as complete. With 1000
    // declared and 600 read the load still finishes, but the response stays marked incomplete for
    // StoreResponse.
    const int64_t declared = Http_GetContentLength(req);
    if (declared < 0 || declared == Http_GetBodyBytesRead(req))
      resp->flags &= ~CACHE_RESP_INCOMPLETE;
    return FinishLoad(st);
  }
  SetJobError(st, r);
  Load_EndBodyWrite(job);
  return POLL_FAILED;
}

// Whether a step that reported progress only found its socket not ready:
// nothing moved on this thread's sockets, one of them would have blocked,
// and neither the request's state nor what the load received changed.
bool OnlyWaited(const PortSocketTally& before, int32_t state_before, uint32_t flags_before,
                int32_t received_before, const HttpLoadState* st) {
  // The flags and the received count are compared as well because a step can make progress from
  // bytes already read, without moving any on a socket.
  const PortSocketTally now = Port_SocketTally();
  return now.moved == before.moved && now.blocked != before.blocked &&
         Http_GetState(st->request) == state_before && st->flags == flags_before &&
         st->job->response->received == received_before;
}

// Advances the request by one step chosen by its state: connect and send, then read the head, then
// the body. Afterwards it turns progress that was only waiting into POLL_WAITING and translates
// the request's state into the job's.
int32_t ServiceRequest(HttpLoadState* st, int32_t* next) {
  LoadJob* job = st->job;
  HttpRequest* req = st->request;
  int32_t state = Http_GetState(req);
  int32_t result;
  // If a step sets no time limit this value stays, and the recheck interval decides the sleep. A
  // limit 300 ms away gives 300, one 5000 ms away gives 1000.
  int32_t wait = HTTP_NO_DEADLINE;
  const PortSocketTally tally = Port_SocketTally();
  const uint32_t flags_before = st->flags;
  const int32_t received_before = job->response->received;
  const int32_t state_before = state;
  if (state < HTTP_STATE_RESPONSE) {
    int32_t r = Http_RunRequest(req, &wait);
    // The page adds the request's size and what went out to its totals.
    int64_t total = 0;
    int64_t sent = 0;
    Http_GetUploadProgress(req, &total, &sent);
    // The sizes are capped before the cast, since the job's progress is 32 bits wide: 5000000000
    // bytes are reported as 2147483647.
    Load_SetJobProgress(job, static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)),
                        static_cast<int32_t>(std::min<int64_t>(sent, INT32_MAX)));
    if (r == 0 || r == HTTP_CONN_AGAIN) {
      result = POLL_PROGRESS;
    } else if (r == HTTP_CONN_WAIT_TURN) {
      *next = wait;
      result = POLL_WAITING;
    } else {
      // A proxy that refused the tunnel: its answer's status is the load's.
      if (Http_GetState(req) == HTTP_STATE_TUNNEL_REPLY && Http_GetTunnelStatus(req) > 0)
        st->status = job->status_code = Http_GetTunnelStatus(req);
      SetJobError(st, r);
      result = POLL_FAILED;
    }
  } else if (!(st->flags & HTTP_LOAD_HEADERS_DONE)) {
    int32_t delivered = 0;
    // Asks for no body bytes, so that none are delivered before HandleResponseHeaders has decided
    // whether to store or drop them.
    int32_t r = Http_ReadResponse(req, nullptr, 0, &delivered, &wait);
    // Tested before r is, since the head may complete in the same call that ends an empty body.
    // The next poll then lets ReadBody finish the load.
    if (Http_HasResponseHeaders(req)) {
      result = HandleResponseHeaders(st, r == HTTP_BODY_WAIT_TURN ? POLL_WAITING : POLL_PROGRESS);
      if (result == POLL_WAITING) *next = wait;
    } else if (r == HTTP_BODY_MORE) {
      result = POLL_PROGRESS;
    } else if (r == HTTP_BODY_WAIT_TURN) {
      *next = wait;
      result = POLL_WAITING;
    } else {
      if (r != 0) SetJobError(st, r);
      result = POLL_FAILED;
    }
  } else {
    result = ReadBody(st, next, &wait);
  }
  if (result == POLL_PROGRESS && OnlyWaited(tally, state_before, flags_before, received_before, st)) {
    // Nothing to do until the peer sends or takes more: the message loop
    // sleeps on the socket, which wakes the engine when it is ready.
    result = POLL_WAITING;
    *next = std::min(wait, kPeerWaitRecheckMs);
  }
  state = Http_GetState(req);
  // Written only on a change, so a request_state set by other code in the meantime isn't
  // overwritten while the request stands still.
  if (state != st->last_state) st->request_state = st->last_state = state;
  // The server is being reached while its name is looked up and while a
  // new connection to it is made; a request waiting for a free or kept-alive
  // connection waits for other loads, not for the host.
  const bool reaching =
      state == HTTP_STATE_RESOLVING || (state == HTTP_STATE_CONNECTING && !req->reused_connection);
  if (!reaching) {
    job->unreached_since = 0;
  } else if (job->unreached_since == 0) {
    // Keeps the time of the first such step, as 0 means that the server isn't being waited for. A
    // tick count of exactly 0 is therefore stored as 1.
    const uint32_t now = Port_GetEngineTicks();
    job->unreached_since = now != 0 ? now : 1;
  }
  // The comparisons depend on the numeric order of the request states. A state that matches no
  // branch leaves the job's state as it was, and so does a completed 304, whose entry supplies the
  // final response.
  if (state < HTTP_STATE_ADDRESS) job->state = JOB_STATE_CONNECTING;
  else if (state == HTTP_STATE_HANDSHAKE) job->state = JOB_STATE_SENDING;
  else if (state >= HTTP_STATE_HANDSHAKE_DONE && state <= HTTP_STATE_RESPONSE)
    job->state = JOB_STATE_WAITING;
  else if (state == HTTP_RSP_INTERIM || state == HTTP_RSP_COLLECT_HEAD)
    job->state = JOB_STATE_HEADERS;
  else if (state == HTTP_RSP_PARSE_HEAD || state == HTTP_RSP_BODY)
    job->state = JOB_STATE_BODY;
  else if (state >= HTTP_RSP_COMPLETE && st->status != 304)
    job->state = JOB_STATE_DONE;
  return result;
}

// Hands the job's response to the cache as a held entry when a request ends. RESP_NO_CACHE doesn't
// prevent this: a 404 is still held, but ordinary later lookups fetch it again. Nothing is done if
// the load already has a held entry.
void StoreResponse(HttpLoadState* st) {
  LoadJob* job = st->job;
  if (!(job->flags & JOB_HAS_DATA) || st->entry_kind == CACHE_KIND_HELD) return;
  ResponseInfo* r = job->response;
  const bool good_status = st->status == 200 || st->status == 304 || st->status == 206;
  if (st->result == POLL_REDIRECT ||
      ((st->result == POLL_FINISHED || st->result == POLL_FAILED) && !good_status))
    r->flags |= RESP_NO_CACHE;
  if (r->received <= 0 ||
      ((r->flags & CACHE_RESP_INCOMPLETE) && !(st->flags & HTTP_LOAD_RANGES)))
    r->flags |= RESP_NO_CACHE;
  if ((st->flags & HTTP_LOAD_NO_STORE) || (st->load_flags & LOAD_FLAG_NO_CACHE_WRITE)) return;
  // Range positions count bytes of the coded body, so the length of a decoded part wouldn't tell
  // where to continue. Such a part is stored only when the option asks for it.
  if (!(st->handler->options & HTTP_HANDLER_STORE_CODED_PARTIAL) &&
      (st->flags & HTTP_LOAD_CODED) && (r->flags & CACHE_RESP_INCOMPLETE))
    return;
  // The load can record one use at a time, so the old entry is let go before the new held one
  // takes its place.
  Http_DropConditional(st);
  ReleaseEntryUse(st);
  intptr_t held = Cache_StoreHeld(&st->handler->cache, job);
  if (!held) {
    // PollLoad reads st->result again after EndRequest, so this failure reaches the loader even if
    // the transfer had finished.
    st->result = POLL_FAILED;
    return;
  }
  st->entry_kind = CACHE_KIND_HELD;
  st->entry_id = held;
}

// Called when a poll ends the load, on abort and again on close. Clearing st->request keeps the
// deletion, the count and the storing to one pass, and a job that is already complete isn't marked
// as stopped later.
void EndRequest(HttpLoadState* st, int stopped) {
  LoadJob* job = st->job;
  HttpSchemeHandler* h = st->handler;
  if (stopped && !(job->flags & JOB_COMPLETE)) job->flags |= JOB_STOPPED;
  job->flags |= JOB_COMPLETE;
  if (job->flags & JOB_WRITE_OPEN) Load_EndBodyWrite(job);
  if (st->request) {
    if (st->flags & (HTTP_LOAD_WAIT_REDIRECT | HTTP_LOAD_WAIT_AUTH))
      Http_ResumeTimeouts(st->request);
    if (st->result == POLL_FINISHED && !(st->flags & HTTP_LOAD_HEADERS_DONE))
      job->response->flags |= RESP_NO_CACHE;
    Http_DeleteRequest(st->request);
    st->request = nullptr;
    h->active_requests--;
    StoreResponse(st);
  }
  // A network load that began at another URL links that URL to the one that answered. A load
  // without a first_url drops an alias left for its URL, as the URL has now answered by itself.
  if ((job->sched_flags & JOB_SCHED_NETWORK) && st->entry_kind == CACHE_KIND_HELD) {
    if (job->first_url)
      Cache_AddAlias(&h->cache, job->url, job->first_url);
    else
      Cache_DropAlias(&h->cache, job->url);
  }
}

// ---- Slots ----

void CommitLoad(intptr_t state, int keep, SchemeHandler*);

// Creates the load and settles the cache question without sending anything. A cache hit or a
// cache-only miss returns a handle whose result is already final; otherwise PollLoad starts the
// request. Returns 0 only if the load couldn't be set up.
intptr_t OpenLoad(SchemeHandler* base, LoadJob* job, uint32_t load_flags) {
  HttpSchemeHandler* h = HandlerOf(base);
  auto* st = static_cast<HttpLoadState*>(Mem_AllocZeroed(int32_t(sizeof(HttpLoadState))));
  if (!st) return 0;
  st->handler = h;
  st->status = -1;
  // A running number and not the address, so Http_FindLoad can be asked about a load that has gone
  // without touching freed memory.
  st->id = ++h->next_load_id;
  st->load_flags = load_flags;
  st->url = Str_AtomAddRef(job->url);
  st->method = job->method;
  st->job = job;
  st->request_state = st->last_state = HTTP_LOAD_UNCONFIRMED;
  if (!st->url) {
    Mem_Free(st);
    return 0;
  }
  st->next = h->loads;
  h->loads = st;
  auto fail = [&]() -> intptr_t {
    // The load was linked just above, so the walk needs no end test. The cookie isn't freed
    // because it is fetched only after the last call of fail.
    HttpLoadState** link = &h->loads;
    while (*link != st) link = &(*link)->next;
    *link = st->next;
    ReleaseEntryUse(st);
    FreeConditionalTexts(st);
    Str_AtomRelease(st->url);
    Mem_Free(st);
    return 0;
  };
  int32_t lookup = (load_flags & kHistoryKinds)                       ? 3
                   : CacheMode(load_flags) == LOAD_CACHE_ONLY ? 2
                                                                      : 0;
  // Fixed before the loop, so HTTP_LOOKUP_SKIP, which is added to lookup later, doesn't switch
  // alias following on.
  const int follow = lookup != 0;
  for (;;) {
    int32_t kind = 0;
    // With Http_DecideCacheUse as the policy, a second round with HTTP_LOOKUP_SKIP finds no entry
    // and answers fetch or missing, which ends the loop.
    int32_t decision = h->hooks.policy(
        h->hooks.context, base, st->url, st->method,
        st->method == LOAD_METHOD_POST ? job->body : nullptr, CacheMode(load_flags), lookup, &kind);
    if (decision < 0) return fail();
    if (decision == HTTP_CACHE_REVALIDATE || decision == HTTP_CACHE_SERVE) {
      CacheKey key = KeyOf(st);
      uint32_t found = 0;
      intptr_t id = h->hooks.lookup(h->hooks.context, uint32_t(kind), &key, follow, &found);
      if (!id) {
        lookup |= HTTP_LOOKUP_SKIP;
        continue;
      }
      if (decision == HTTP_CACHE_REVALIDATE) {
        if (PrepareConditional(st, found, id) != 0) return fail();
        break;
      }
      TakeEntryUse(st, found, id);
      int32_t loaded = LoadFromEntry(st, follow, 0);
      // An entry that has gone, or whose file cannot be read back, is
      // fetched again instead of failing the load.
      if (loaded == CACHE_ERR_NOT_FOUND || loaded == CACHE_ERR_GENERIC) {
        lookup |= HTTP_LOOKUP_SKIP;
        continue;
      }
      if (loaded != CACHE_OK) return fail();
      // Loading through an alias can change the job's URL. The load takes the same one so that
      // keys built from now on name the entry actually used.
      if (job->url != st->url) {
        StrAtom url = Str_AtomAddRef(job->url);
        if (!url) return fail();
        Str_AtomRelease(st->url);
        st->url = url;
      }
      st->result = POLL_FINISHED;
      st->flags |= HTTP_LOAD_FROM_CACHE;
      job->origin = int32_t(found);
      st->status = job->status_code = StoredStatus(job->response);
      job->state = JOB_STATE_NO_NETWORK;
      return reinterpret_cast<intptr_t>(st);
    }
    if (decision == HTTP_CACHE_MISSING) {
      // A valid handle is returned in spite of the miss, so that the loader learns the error by
      // polling and not as a failure to open.
      st->result = POLL_FAILED;
      job->origin = 1;
      SetJobError(st, HTTP_ERR_NOT_IN_CACHE);
      return reinterpret_cast<intptr_t>(st);
    }
    break;
  }
  // Reached for an ordinary fetch and for a revalidation alike. EndRequest updates aliases only
  // for jobs with this flag.
  job->sched_flags |= JOB_SCHED_NETWORK;
  st->cookie = Http_GetCookieHeader(&h->library, st->url, Url_IsHttps(st->url));
  return reinterpret_cast<intptr_t>(st);
}

int32_t PollLoad(intptr_t state, LoadJob*, int32_t* next) {
  HttpLoadState* st = StateOf(state);
  *next = LOAD_IDLE_MS;
  // After Http_TermHandler the request, the cache and the library are gone, so none of the steps
  // below may run.
  if (st->handler->terminated) return POLL_FAILED;
  if (st->result == POLL_PROGRESS || st->result == POLL_WAITING) {
    if (st->flags & HTTP_LOAD_WAITING) {
      // The host is asked; nothing moves until it answers.
      *next = kWaitPollMs;
      return POLL_WAITING;
    }
    if (st->request_state < 0) {
      st->result = StartLoad(st, next);
      // The first step is taken in the same poll that starts the request, which saves a round trip
      // through the loader.
      if (st->result == POLL_PROGRESS && st->request) st->result = ServiceRequest(st, next);
    } else if (st->request) {
      st->result = ServiceRequest(st, next);
    } else {
      st->result = POLL_FAILED;
    }
  }
  // Tests bits of the result, so the numeric values of the POLL_ constants matter. EndRequest may
  // lower the result to a failure, which is why it is read again for the return.
  if (st->result & 3) EndRequest(st, 0);
  return st->result;
}

void AbortLoad(intptr_t state, SchemeHandler*) {
  HttpLoadState* st = StateOf(state);
  // Set before EndRequest, because StoreResponse looks at the result. Bytes received so far may
  // still be kept as a partial entry.
  st->result = POLL_FAILED;
  if (!st->handler->terminated) EndRequest(st, 1);
}

void CommitLoad(intptr_t state, int keep, SchemeHandler*) {
  HttpLoadState* st = StateOf(state);
  if (st->handler->terminated) return;
  if (!keep) {
    // Only marks the load; CloseLoad removes the entry once the use has been released.
    st->flags |= HTTP_LOAD_REMOVE_ENTRY | HTTP_LOAD_NO_STORE;
    st->flags &= ~HTTP_LOAD_FROM_CACHE;
    return;
  }
  // HTTP_LOAD_FROM_CACHE also records that the entry is already committed, so a second call does
  // nothing and CloseLoad refreshes the entry instead.
  if (st->entry_kind == CACHE_KIND_HELD && !(st->flags & HTTP_LOAD_FROM_CACHE) &&
      Cache_CommitHeld(&st->handler->cache, st->entry_id))
    st->flags |= HTTP_LOAD_FROM_CACHE;
}

// Releases neither the request nor the entry's use, so both must be dealt with before. The
// listener is told first and gets the id, not the address.
void UnlinkAndFree(HttpLoadState* st) {
  HttpSchemeHandler* h = st->handler;
  if (h->load_gone) h->load_gone(st->id, h->load_gone_user);
  FreeConditionalTexts(st);
  FreeBuf(st->cookie);
  HttpLoadState** link = &h->loads;
  while (*link && *link != st) link = &(*link)->next;
  if (*link) *link = st->next;
  Str_AtomRelease(st->url);
  Mem_Free(st);
}

void CloseLoad(intptr_t state, LoadJob*, SchemeHandler*) {
  HttpLoadState* st = StateOf(state);
  HttpSchemeHandler* h = st->handler;
  if (h->terminated) {
    UnlinkAndFree(st);
    return;
  }
  // Order matters from here to the end: the conditional use goes first, then EndRequest may store
  // the response, the result is committed, the use is released, and only then may the entry be
  // removed and the load freed.
  Http_DropConditional(st);
  EndRequest(st, 1);
  // Read after EndRequest, which may have created the held entry, and before ReleaseEntryUse
  // clears the kind.
  const bool held = st->entry_kind == CACHE_KIND_HELD;
  if ((st->flags & HTTP_LOAD_FROM_CACHE) && held)
    Cache_RefreshDiskEntry(&h->cache, st->entry_id);
  else
    CommitLoad(state, 1, &h->base);
  CacheKey key = KeyOf(st);
  ReleaseEntryUse(st);
  if (held && (st->flags & HTTP_LOAD_REMOVE_ENTRY) && !(st->load_flags & LOAD_FLAG_NO_CACHE_WRITE))
    RemoveEntry(h, CACHE_KIND_HTTP, &key);
  UnlinkAndFree(st);
}

void FlushCache(SchemeHandler* base) {
  Cache_WriteIndex(&HandlerOf(base)->cache);
}

int32_t CacheWakeTime(SchemeHandler*) {
  return LOAD_IDLE_MS;
}

}  // namespace

// Ends a revalidation in whatever state it is. A use taken for another reason, such as a held
// entry, is left alone because the flag is not set for it.
void Http_DropConditional(HttpLoadState* st) {
  FreeConditionalTexts(st);
  if (st->flags & HTTP_LOAD_REVALIDATING) {
    st->flags &= ~HTTP_LOAD_REVALIDATING;
    ReleaseEntryUse(st);
  }
}

HttpLoadState* Http_FindLoad(HttpSchemeHandler* h, intptr_t load) {
  if (h->terminated) return nullptr;
  for (HttpLoadState* st = h->loads; st; st = st->next)
    if (st->id == load) return st;
  return nullptr;
}

// Decides between fetching, serving, revalidating and reporting a miss, without taking a use of
// the entry. out_kind stays 0 unless an entry is to be used.
int32_t Http_DecideCacheUse(SchemeHandler* base, StrAtom url, int32_t method, PostBody* body,
                            uint32_t mode, int32_t lookup, int32_t* out_kind) {
  HttpSchemeHandler* h = HandlerOf(base);
  *out_kind = 0;
  if (mode == LOAD_CACHE_NETWORK || mode == LOAD_CACHE_ALWAYS_NETWORK) return HTTP_CACHE_FETCH;
  if (Url_IsHttps(url) && mode != LOAD_CACHE_ANY_AGE && mode != LOAD_CACHE_ONLY &&
      !(h->options & HTTP_HANDLER_CACHE_HTTPS))
    return HTTP_CACHE_FETCH;
  uint32_t kind = 0;
  intptr_t id = 0;
  CacheKey key{url, method, method == LOAD_METHOD_POST ? body : nullptr};
  if (!(lookup & HTTP_LOOKUP_SKIP))
    id = Cache_FindEntry(&h->cache, (lookup & HTTP_LOOKUP_ALIASES) != 0, &key, &kind);
  // Only a cache-only load treats the absence of an entry as an error; the others go to the
  // network.
  if (!id) return mode == LOAD_CACHE_ONLY ? HTTP_CACHE_MISSING : HTTP_CACHE_FETCH;
  CacheMeta meta;
  Cache_GetInfo(&h->cache, kind, id, &meta);
  int32_t decision;
  TimeValue now{};
  if (!(lookup & HTTP_LOOKUP_NO_REVALIDATE) && mode != LOAD_CACHE_ONLY &&
      (meta.flags & RESP_NO_CACHE))
    return HTTP_CACHE_FETCH;
  // The first matching rule wins, so a partial entry is revalidated before age or mode is
  // considered. An entry stored at 12:00:00 with a max-age of 600 is still served at 12:10:00 and
  // revalidated a second later, unless it was confirmed and the mode is normal.
  if (mode == LOAD_CACHE_ONLY)
    decision = HTTP_CACHE_SERVE;
  else if ((meta.flags & CACHE_RESP_INCOMPLETE) ||
           (!(lookup & HTTP_LOOKUP_NO_REVALIDATE) && meta.expiry_kind == CACHE_EXPIRY_REVALIDATE))
    decision = HTTP_CACHE_REVALIDATE;
  else if (mode == LOAD_CACHE_ANY_AGE)
    decision = HTTP_CACHE_SERVE;
  else if (mode == LOAD_CACHE_NORMAL && (meta.flags & CACHE_RESP_CONFIRMED))
    decision = HTTP_CACHE_SERVE;
  else if (!(meta.flags & CACHE_RESP_EXPIRED) && meta.expiry_kind == CACHE_EXPIRY_KNOWN &&
           Time_Now(&now) && Time_Compare(&now, &meta.expiry, TIME_LESS_EQUAL))
    decision = HTTP_CACHE_SERVE;
  else
    decision = HTTP_CACHE_REVALIDATE;
  // A POST is sent in full instead of as a conditional request.
  if (decision == HTTP_CACHE_REVALIDATE && method == LOAD_METHOD_POST) decision = HTTP_CACHE_FETCH;
  if (decision != HTTP_CACHE_FETCH) *out_kind = int32_t(kind);
  return decision;
}

namespace {

HttpSchemeHandler* Own(void* context) { return static_cast<HttpSchemeHandler*>(context); }

int32_t OwnPolicy(void*, SchemeHandler* handler, StrAtom url, int32_t method, PostBody* body,
                  uint32_t mode, int32_t lookup, int32_t* out_kind) {
  return Http_DecideCacheUse(handler, url, method, body, mode, lookup, out_kind);
}
// The kind asked for is ignored: the own store searches by key and reports the kind it found,
// which OpenLoad uses from then on.
intptr_t OwnLookup(void* context, uint32_t, CacheKey* key, int32_t follow, uint32_t* out_kind) {
  *out_kind = 0;
  return Cache_FindEntry(&Own(context)->cache, follow, key, out_kind);
}
int32_t OwnInfo(void* context, uint32_t kind, intptr_t entry, CacheMeta* out) {
  Cache_GetInfo(&Own(context)->cache, kind, entry, out);
  return 1;
}
int32_t OwnReleaseInfo(void*, uint32_t, CacheMeta*) { return 0; }  // the texts were lent
int32_t OwnAdjustUse(void* context, uint32_t kind, intptr_t entry, CacheKey* key, int32_t delta,
                     int follow) {
  CacheStore* cache = &Own(context)->cache;
  // A held entry is identified by its id, so a changed URL doesn't matter; other entries are found
  // by key, with aliases followed as when the use was taken.
  return kind == CACHE_KIND_HELD ? Cache_AdjustEntryUse(cache, entry, delta)
                                 : Cache_AdjustUseByKey(cache, key, delta, follow);
}
// The confirm argument is not needed here, since LoadFromEntry sets the flag on the response
// itself.
int32_t OwnLoad(void* context, uint32_t, CacheKey* key, LoadJob* job, int follow, int,
                intptr_t* out_held) {
  return Cache_LoadEntry(&Own(context)->cache, key, out_held, job, follow);
}
int32_t OwnRemove(void* context, uint32_t, CacheKey* key) {
  Cache_RemoveKey(&Own(context)->cache, key);
  return 0;
}

// The loader's decide slot asks whichever policy is installed.
int32_t DecideThroughHooks(SchemeHandler* base, StrAtom url, int32_t method, PostBody* body,
                           uint32_t mode, int32_t lookup, int32_t* out_kind) {
  HttpSchemeHandler* h = reinterpret_cast<HttpSchemeHandler*>(base);
  return h->hooks.policy(h->hooks.context, base, url, method, body, mode, lookup, out_kind);
}

}  // namespace

HttpCacheHooks Http_CacheHooks(HttpSchemeHandler* h) {
  // The values are positional and must keep the order of the fields in HttpCacheHooks. The handler
  // serves as the context, so it has to outlive the table.
  return HttpCacheHooks{h,           OwnPolicy, OwnLookup, OwnInfo, OwnReleaseInfo,
                        OwnAdjustUse, OwnLoad,  OwnRemove};
}

int Http_InitHandler(HttpSchemeHandler* h, intptr_t context, intptr_t registry) {
  // Wipes the record without releasing anything, so it must not be run on a handler still in use.
  memset(static_cast<void*>(h), 0, sizeof *h);
  Load_InitHandlerRecord(&h->base, context, registry);
  h->base.open = OpenLoad;
  h->base.close = CloseLoad;
  h->base.poll = PollLoad;
  h->base.abort = AbortLoad;
  h->base.commit = CommitLoad;
  h->base.decide_cache_use = DecideThroughHooks;
  h->base.flush = FlushCache;
  h->base.wake_time = CacheWakeTime;
  h->chunk_size = kChunkSize;
  h->http_version = HTTP_SEND_11;
  h->ssl_protocols = HTTP_SSL_DEFAULT_PROTOCOLS;
  h->options = HTTP_HANDLER_DEFAULT_OPTIONS;
  // Here and for the concurrency limit, -1 switches the feature off, whereas 0 would mean stale at
  // once and no requests at all.
  h->default_max_age = -1;
  h->concurrency_limit = -1;
  h->settings_word_91 = kSettingsWord91Default;
  h->settings_field_15 = -1;
  h->hooks = Http_CacheHooks(h);
  // An empty text and not null, because SendRequest duplicates it and takes a null result for lack
  // of memory.
  h->extra_headers = Str_BufFromCStr("");
  if (!h->extra_headers) return 0;
  if (!Cache_Init(&h->cache)) {
    FreeBuf(h->extra_headers);
    return 0;
  }
  // The library is set up only after the folder is accepted, so neither failure leaves it to be
  // freed; cache and text are undone in reverse order.
  if (Cache_SetDirectory(&h->cache, kCacheFolder, int32_t(sizeof kCacheFolder - 1)) != CACHE_OK ||
      !Http_InitLibrary(&h->library)) {
    Cache_Term(&h->cache);
    FreeBuf(h->extra_headers);
    return 0;
  }
  return 1;
}

// Ends the activity of all loads but doesn't free them: the loader still has their handles, and
// CloseLoad frees each one later. The handler's memory must therefore outlive its loads.
void Http_TermHandler(HttpSchemeHandler* h) {
  for (HttpLoadState* st = h->loads; st; st = st->next) {
    if (st->request) {
      Http_DeleteRequest(st->request);
      st->request = nullptr;
      h->active_requests--;
    }
    // The uses have to be returned while the store still exists, that is before Cache_Term below.
    ReleaseEntryUse(st);
    st->result = POLL_FAILED;
  }
  h->terminated = 1;
  Cache_Term(&h->cache);
  Http_FreeLibrary(&h->library);
  FreeBuf(h->extra_headers);
}
