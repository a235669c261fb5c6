// Cache metadata of a load: the record a response and the disk cache
// exchange, and how it is read out of a response's header block (dates,
// lengths, validators and the expiry the caching headers give).
#include <cstdint>
#include <cstring>

#include "base/bytes.h"
#include "net/http_headers.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"

namespace {

// Fills, copies and merges CacheMeta records, which carry flags, dates, lengths, validators and
// expiry between a response and the cache. Load_ExtractCacheMeta fills one from a header block,
// Load_GetCacheMeta copies one out of a response, and Load_ApplyCacheMeta merges one into a job's
// response. A record owns its two text buffers until they are handed over or freed, so it must be
// initialised before it is filled. A length of -1 or an all-zero time means not known.
void FreeBuf(MemHandle buf) {
  if (buf) Mem_FreeBuffer(buf);
}

bool TimeKnown(const TimeValue* t) {
  return t && (t->days != 0 || t->milliseconds != 0);
}

// The value of a header in the block, or an empty span.
bool HeaderValue(StrBuf block, const char* name, HttpSpan* out) {
  if (!block) return false;
  *out = HttpSpan{static_cast<const char*>(*block), Str_BufLength(block)};
  return Http_FindHeader(out, name, 0) != 0;
}

}  // namespace

void Load_InitCacheMeta(CacheMeta* meta) {
  *meta = CacheMeta{};
  // Not 0, because Load_ApplyCacheMeta takes 0 as a real length and would overwrite the response's
  // own.
  meta->total_length = -1;
  meta->content_length = -1;
}

void Load_FreeCacheMeta(CacheMeta* meta) {
  FreeBuf(meta->etag);
  FreeBuf(meta->last_modified);
  // FreeBuf cannot clear the caller's handles; this reset does, so a second call frees nothing.
  Load_InitCacheMeta(meta);
}

int32_t Load_GetCacheMeta(const ResponseInfo* r, CacheMeta* meta) {
  Load_InitCacheMeta(meta);
  meta->flags = r->flags;
  meta->date = r->date;
  meta->total_length = r->total_length;
  meta->content_length = r->content_length;
  meta->expiry = r->expiry;
  meta->expiry_kind = r->expiry_kind;
  meta->etag = r->etag ? Str_BufDuplicate(r->etag) : nullptr;
  meta->last_modified = r->last_modified ? Str_BufDuplicate(r->last_modified) : nullptr;
  // A null copy of a text that exists means no memory; the record is then emptied, not handed out
  // half filled.
  if ((r->etag && !meta->etag) || (r->last_modified && !meta->last_modified)) {
    Load_FreeCacheMeta(meta);
    return LOAD_ERR_NO_MEMORY;
  }
  return LOAD_OK;
}

void Load_ApplyCacheMeta(LoadJob* job, CacheMeta* meta) {
  ResponseInfo* r = job->response;
  // Flags are added and none is cleared. The values below replace the response's own only where
  // the record knows them.
  r->flags |= meta->flags & RESP_META_MASK;
  if (meta->total_length >= 0) r->total_length = meta->total_length;
  if (meta->content_length >= 0) r->content_length = meta->content_length;
  if (TimeKnown(&meta->date)) r->date = meta->date;
  if (meta->expiry_kind == 1 || meta->expiry_kind == 2) {
    r->expiry_kind = meta->expiry_kind;
    r->expiry = meta->expiry;
  }
  // The buffer changes owner: the record's handle is cleared so that a later Load_FreeCacheMeta
  // does not free what the response now holds.
  if (meta->etag) {
    FreeBuf(r->etag);
    r->etag = meta->etag;
    meta->etag = nullptr;
  }
  if (meta->last_modified) {
    FreeBuf(r->last_modified);
    r->last_modified = meta->last_modified;
    meta->last_modified = nullptr;
  }
}

int32_t Load_ExtractCacheMeta(CacheMeta* meta, StrBuf block, const TimeValue* now,
                              int32_t default_max_age) {
  // The expiry depends on the order of the steps below: Expires or else the default age, then
  // max-age over either, then must-revalidate, which changes the kind and keeps the time.
  const bool now_known = TimeKnown(now);
  HttpSpan value;
  TimeValue server_date{};
  bool date_known = false;
  if (HeaderValue(block, "Date", &value) &&
      Time_Parse(value.data, value.length, TIME_PARSE_DEFAULT_UTC, &server_date))
    date_known = true;
  if (date_known) meta->date = server_date;
  auto fail = [meta] {
    Load_FreeCacheMeta(meta);
    return LOAD_ERR_NO_MEMORY;
  };
  if (HeaderValue(block, "ETag", &value)) {
    FreeBuf(meta->etag);
    meta->etag = Str_BufFromBytes(value.data, value.length);
    if (!meta->etag) return fail();
  }
  StrBuf modified = nullptr;
  // Without Last-Modified the server's Date stands in, and without that the local time written in
  // HTTP form.
  if (HeaderValue(block, "Last-Modified", &value) || HeaderValue(block, "Date", &value)) {
    modified = Str_BufFromBytes(value.data, value.length);
    if (!modified) return fail();
  } else if (now_known) {
    TimeFields fields;
    Time_ToFields(now, &fields);
    char text[64];
    int32_t n = Time_Format(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &fields);
    modified = Str_BufFromBytes(text, n);
    if (!modified) return fail();
  }
  if (modified) {
    FreeBuf(meta->last_modified);
    meta->last_modified = modified;
  }
  if (HeaderValue(block, "Expires", &value)) {
    TimeValue expires{};
    if (Time_Parse(value.data, value.length, TIME_PARSE_DEFAULT_UTC, &expires)) {
      if (now_known && date_known) {
        // Relative to the server's own clock, so that a skewed clock on
        // either side does not change how long the copy stays fresh.
        int64_t fresh = Time_DiffSeconds(&expires, &server_date);
        // Date 12:00, Expires 12:10 and a local clock of 12:03 give 600 seconds, so the copy
        // expires at 12:13 local time. An Expires before Date gives 0 seconds.
        meta->expiry = *now;
        Time_AddSeconds(&meta->expiry, fresh > 0 ? fresh : 0);
      } else {
        meta->expiry = expires;
      }
    } else {
      meta->expiry = now_known ? *now : TimeValue{};  // already stale
    }
    meta->expiry_kind = 1;
  } else if (default_max_age >= 0) {
    meta->expiry = TimeValue{};
    if (now_known) {
      meta->expiry = *now;
      Time_AddSeconds(&meta->expiry, default_max_age);
    }
    meta->expiry_kind = 1;
  }
  if (HeaderValue(block, "Pragma", &value) &&
      Str_SpanEqualsCStrNoCase(value.data, value.length, "no-cache"))
    meta->flags |= RESP_NO_CACHE;
  if (HeaderValue(block, "Cache-Control", &value)) {
    int32_t max_age = -1;
    int no_cache = 0, no_store = 0, must_revalidate = 0;
    Http_ParseCacheControl(value.data, value.length, &max_age, &no_cache, &no_store,
                           &must_revalidate);
    if (no_cache) meta->flags |= RESP_NO_CACHE;
    if (no_store) meta->flags |= RESP_NO_STORE;
    if (max_age >= 0) {
      // Counts from the local clock, else from the server's Date, and replaces what Expires gave:
      // a max-age of 60 at 12:03 expires at 12:04.
      meta->expiry = now_known ? *now : (date_known ? server_date : TimeValue{});
      Time_AddSeconds(&meta->expiry, max_age);
      meta->expiry_kind = 1;
    }
    if (must_revalidate) meta->expiry_kind = 2;
  }
  return LOAD_OK;
}
