/*
 * Builds the requests that loads start from, then stores and reads back what their responses
 * deliver. A request is a table of words: Load_InitRequest fills it with references of its own,
 * the setters replace single words, and Load_FreeRequest drops what is owned. A body is written
 * through Load_BeginBodyWrite, pairs of Load_GetBodyWriteSpace and Load_CommitBodyWrite, and
 * Load_EndBodyWrite, which share the job's `buffer_window` and `consumed` and the response's
 * `received`. Readers come in through a handle, whose overrides and unwrapped DRM content take
 * precedence over the response its job shares. Memory documents use the same write path, fed by
 * their caller instead of a scheme handler.
 */
#include "net/load_requests.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

#include "base/bytes.h"
#include "crypto/cert_list.h"
#include "net/http_headers.h"
#include "net/load_groups.h"
#include "net/loader_internal.h"
#include "net/mime.h"
#include "net/post_body.h"
#include "net/scheme.h"
#include "net/url.h"

using namespace loader_internal;

namespace {

// Parses the URL into the request's seven spans.
void StoreSpans(LoadRequest* request, StrAtom url, UrlParts* parts) {
  const char* text = Str_AtomText(url);
  Url_Parse(text, Str_AtomLength(url), parts);
  const UrlSpan spans[7] = {parts->scheme, parts->host,  parts->port,    parts->path_and_query,
                            parts->path,   parts->query, parts->fragment};
  // Each span takes two words, its offset from the start of the URL text and its length: spans[3],
  // path and query, lands in LREQ_SPANS + 6 and + 7. Being offsets, they also hold for another
  // atom that begins with the same text, which Load_InitRequest relies on when it cuts off a
  // fragment.
  for (int32_t i = 0; i < 7; i++) {
    SetWord(request, LREQ_SPANS + 2 * i, spans[i].text - text);
    SetWord(request, LREQ_SPANS + 2 * i + 1, spans[i].length);
  }
}

// Returns a base name that cannot leave the folder it is saved in: the text
// after the last separator, with "..", colons and control bytes refused.
int32_t CopyBaseName(const char* text, int32_t length, StrBuf* out) {
  // Both kinds of slash count on any platform: "a/b\c.txt" gives start 4 and leaves "c.txt".
  int32_t start = 0;
  for (int32_t i = 0; i < length; i++)
    if (text[i] == '/' || text[i] == '\\') start = i + 1;
  text += start;
  length -= start;
  // NOT_FOUND lets Load_GetSuggestedFileName go on to its next source for a name; NO_MEMORY ends
  // the search there. Text that ends in a separator has no name and lands here.
  if (length == 0) return LOAD_ERR_NOT_FOUND;
  if ((length == 1 && text[0] == '.') || (length == 2 && text[0] == '.' && text[1] == '.'))
    return LOAD_ERR_NOT_FOUND;
  for (int32_t i = 0; i < length; i++) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, fall below 0x20
    // and get every non-ASCII name refused.
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F || byte == ':') return LOAD_ERR_NOT_FOUND;
  }
  StrBuf buf = Str_BufFromBytes(text, length);
  if (!buf) return LOAD_ERR_NO_MEMORY;
  *out = buf;
  return LOAD_OK;
}

// Takes the name after the last slash of the URL's path. For the path "/a/b%20c.txt" the slash is
// at 2, the 9 bytes "b%20c.txt" are unescaped and "b c.txt" comes out. A path without a slash, or
// with nothing after the last one, answers NOT_FOUND.
int32_t NameFromUrl(StrAtom url, StrBuf* out) {
  if (!url) return LOAD_ERR_NOT_FOUND;
  UrlParts parts;
  Url_Parse(Str_AtomText(url), Str_AtomLength(url), &parts);
  const char* path = parts.path.text;
  int32_t length = parts.path.length;
  int32_t slash = -1;
  for (int32_t i = 0; i < length; i++)
    if (path[i] == '/') slash = i;
  if (length == 0 || slash < 0) return LOAD_ERR_NOT_FOUND;
  // The name is %-unescaped before it is checked, so that "%2F" or "%2E%2E"
  // cannot smuggle a separator or a parent name through.
  int32_t name_length = length - slash - 1;
  // A %XX shrinks to one byte, so the unescaped name fits into the escaped length; the extra byte
  // keeps the array nonempty when the path ends in a slash.
  char* name = new (std::nothrow) char[name_length + 1];
  if (!name) return LOAD_ERR_NO_MEMORY;
  int32_t n = Url_Unescape(name, path + slash + 1, name_length);
  int32_t result = CopyBaseName(name, n, out);
  delete[] name;
  return result;
}

// The unwrapped content a DRM agent gave the handle, or null.
const DrmInfo* Unwrapped(LoadHandle h) {
  // A record without data does not count: Load_GetDrmInfo may leave an empty one in the handle,
  // and the readers must then fall back to the response.
  return h->drm_info && h->drm_info->data ? h->drm_info : nullptr;
}

// Two nulls are equal, a null and an atom are not; Url_Equal is reached only with two atoms and
// gets the same mask that Load_RequestsEqual uses for URLs.
bool SameAtomOrBothAbsent(StrAtom a, StrAtom b) {
  if (!a || !b) return a == b;
  return Url_Equal(a, b, 63) != 0;
}

// Copies before it frees, so running out of memory answers 0 with the old text intact, and `text`
// may even point into the old buffer. Null text clears the field; a negative length is taken as 0.
int ReplaceText(StrBuf* field, const char* text, int32_t length) {
  StrBuf copy = nullptr;
  if (text) {
    copy = Str_BufFromBytes(text, length > 0 ? length : 0);
    if (!copy) return 0;
  }
  FreeBuf(*field);
  *field = copy;
  return 1;
}

}  // namespace

namespace loader_internal {

// Starts with one reference, which belongs to the caller. Lengths of -1 stand for not known, and
// type -2 for not determined yet: Load_ReplaceJobResponse marks a job's type as known for any
// other value.
ResponseInfo* NewResponse(uint32_t flags) {
  auto* r = Load_NewRecord<ResponseInfo>();
  if (!r) return nullptr;
  r->flags = flags;
  r->ref_count = 1;
  r->total_length = -1;
  r->content_length = -1;
  r->type_id = -2;
  return r;
}

// A response may be shared, since Load_ReplaceJobResponse takes a further reference, so the
// buffers and certificates go only with the last one. Null is accepted.
void ReleaseResponse(ResponseInfo* r) {
  if (!r || --r->ref_count > 0) return;
  FreeBuf(r->body);
  FreeBuf(r->header_block);
  FreeBuf(r->etag);
  FreeBuf(r->last_modified);
  X509_FreeCertList(r->peer_certs);
  Load_FreeRecord(r);
}

// Clearing the field matters as much as freeing: Load_GetDrmInfo takes a null `drm_info` as a sign
// that the agent has to be asked.
void FreeDrmInfo(LoadHandle h) {
  if (!h->drm_info) return;
  if (h->drm_info->name) Str_AtomRelease(h->drm_info->name);
  if (h->drm_info->data) Mem_FreeBuffer(h->drm_info->data);
  Mem_Free(h->drm_info);
  h->drm_info = nullptr;
}

}  // namespace loader_internal

// Requests ---------------------------------------------------------------

int32_t Load_InitRequest(LoadRequest* request, LoaderContext* loader, uint32_t flags,
                         int32_t method, StrAtom referer, StrAtom url, int32_t fragment_charset,
                         LoadHandle parent) {
  *request = LoadRequest{};
  SetWord(request, LREQ_LOADER, reinterpret_cast<intptr_t>(loader));
  SetWord(request, LREQ_METHOD, method);
  SetWord(request, LREQ_FRAGMENT_CHARSET, fragment_charset);
  // These two flags follow the loader's request bits alone; whatever the caller passed for them is
  // dropped first.
  flags &= ~(LOAD_FLAG_NO_COOKIE | LOAD_FLAG_NO_REFERER);
  if (loader->request_bits & LOAD_REQUEST_NO_COOKIE) flags |= LOAD_FLAG_NO_COOKIE;
  if (loader->request_bits & LOAD_REQUEST_NO_REFERER) flags |= LOAD_FLAG_NO_REFERER;
  SetWord(request, LREQ_FLAGS, flags);
  // The request holds a handle of its own on the parent, so the caller may release his at any
  // time. At this point nothing else is owned, which is why a failed clone returns without
  // cleanup.
  if (parent) {
    LoadHandle clone = Load_CloneHandle(parent);
    if (!clone) return LOAD_ERR_NO_MEMORY;
    SetWord(request, LREQ_PARENT, reinterpret_cast<intptr_t>(clone));
  }
  const char* text = Str_AtomText(url);
  UrlParts parts;
  // Measured on the full `url`, even if just the part before the fragment is kept below. Offsets
  // before the cut are the same in both texts; the fragment's own span then lies past the end of
  // the kept URL.
  StoreSpans(request, url, &parts);
  int32_t scheme = parts.scheme.length
                       ? Url_LookupScheme(loader->scheme_registry, parts.scheme.text,
                                          parts.scheme.length)
                       : -1;
  SetWord(request, LREQ_SCHEME, scheme);
  // An URL without a known scheme keeps flags 0 here, so its fragment stays part of the URL.
  uint32_t scheme_flags = 0;
  if (scheme >= 0) Url_GetSchemeInfo(loader->scheme_registry, scheme, &scheme_flags, nullptr);
  StrAtom own_url = nullptr;
  // Jobs are found by URL, so a fragment left in it would keep two places in one document from
  // sharing a fetch. The URL is cut exactly where the fragment span begins; Load_GetFullUrl can
  // therefore join the two without adding anything between them.
  if (parts.fragment.length > 0 && (scheme_flags & URL_SCHEME_SPLIT_FRAGMENT)) {
    own_url = Str_AtomFromBytes(text, static_cast<int32_t>(parts.fragment.text - text));
    StrBuf fragment = Str_BufFromBytes(parts.fragment.text, parts.fragment.length);
    SetWord(request, LREQ_FRAGMENT, reinterpret_cast<intptr_t>(fragment));
    // A null own_url doubles as the failure mark, so that a lost fragment and a lost URL both end
    // in the one check below.
    if (!fragment) {
      ReleaseAtom(own_url);
      own_url = nullptr;
    }
  } else {
    own_url = Str_AtomAddRef(url);
  }
  SetWord(request, LREQ_URL, reinterpret_cast<intptr_t>(own_url));
  if (referer) SetWord(request, LREQ_REFERER, reinterpret_cast<intptr_t>(Str_AtomAddRef(referer)));
  // A referer that was given but could not be referenced fails the request instead of being left
  // out silently. Load_FreeRequest also drops the parent's clone, so after an error the caller has
  // nothing to release.
  if (!own_url || (referer && !request->words[LREQ_REFERER])) {
    Load_FreeRequest(request);
    return LOAD_ERR_NO_MEMORY;
  }
  return LOAD_OK;
}

// Releases the six owned words and zeroes them, so a second call finds nothing left to release.
// The loader is borrowed and stays in place, as do method, flags, scheme and spans.
void Load_FreeRequest(LoadRequest* request) {
  ReleaseAtom(Word<StrAtom>(request, LREQ_URL));
  FreeBuf(Word<StrBuf>(request, LREQ_FRAGMENT));
  ReleaseAtom(Word<StrAtom>(request, LREQ_REFERER));
  if (auto* body = Word<PostBody*>(request, LREQ_BODY)) Http_ReleasePostBody(body);
  FreeBuf(Word<StrBuf>(request, LREQ_EXTRA_HEADERS));
  if (auto parent = Word<LoadHandle>(request, LREQ_PARENT)) Load_ReleaseHandle(parent);
  for (int32_t i : {LREQ_URL, LREQ_FRAGMENT, LREQ_REFERER, LREQ_BODY, LREQ_EXTRA_HEADERS,
                    LREQ_PARENT})
    SetWord(request, i, 0);
}

// Appends one header line to the request's extra header text. With a negative name_length, `name`
// is not a pointer but a header id, whose text from Http_HeaderName is used as it stands. Answers
// 0 when the line is refused or memory runs out; a null value with a positive length adds nothing
// and still answers 1.
int Load_AddRequestHeader(LoadRequest* request, const char* name, int32_t name_length,
                          const char* value, int32_t value_length) {
  if (!value && value_length > 0) return 1;
  const char* name_text = name;
  bool add_colon = false;
  if (name_length < 0) {
    name_text = Http_HeaderName(static_cast<int32_t>(reinterpret_cast<intptr_t>(name)));
    if (!name_text) return 0;
    name_length = static_cast<int32_t>(std::strlen(name_text));
  } else {
    // Blanks and control bytes are trimmed at both ends and a missing colon is added: " Accept "
    // and "Accept:" both end up as "Accept:".
    while (name_length > 0 && static_cast<unsigned char>(*name_text) <= ' ') {
      name_text++;
      name_length--;
    }
    while (name_length > 0 && static_cast<unsigned char>(name_text[name_length - 1]) <= ' ')
      name_length--;
    add_colon = name_length == 0 || name_text[name_length - 1] != ':';
  }
  // A value may not end the line early and start a header of its own.
  for (int32_t i = 0; i < value_length; i++)
    if (value[i] == '\r' || value[i] == '\n') return 0;
  // Trimming cleaned only the ends of the name; a line break in its middle would split the header
  // just as one in the value would.
  for (int32_t i = 0; i < name_length; i++)
    if (name_text[i] == '\r' || name_text[i] == '\n') return 0;
  auto buf = Word<StrBuf>(request, LREQ_EXTRA_HEADERS);
  bool made = false;
  if (!buf) {
    buf = Str_BufFromCStr("");
    if (!buf) return 0;
    made = true;
  }
  // Remembers the way back: if one of the appends fails, an existing buffer is set back to this
  // length, so no half line stays behind the earlier headers. A buffer made in this call is freed
  // instead, as the request does not know it yet.
  int32_t before = Str_BufLength(buf);
  bool ok = Str_BufAppendBytes(buf, name_text, name_length) &&
            (!add_colon || Str_BufAppendBytes(buf, ":", 1)) && Str_BufAppendBytes(buf, " ", 1) &&
            (value_length <= 0 || Str_BufAppendBytes(buf, value, value_length)) &&
            Str_BufAppendBytes(buf, "\r\n", 2);
  if (!ok) {
    if (made) {
      FreeBuf(buf);
    } else {
      Str_BufAssignBytes(buf, static_cast<const char*>(*buf), before);
    }
    return 0;
  }
  SetWord(request, LREQ_EXTRA_HEADERS, reinterpret_cast<intptr_t>(buf));
  return 1;
}

// Makes a request that repeats the handle's load: the job's current URL and method, the handle's
// referer and charset, the job's body, and the handle itself as parent. Extra header text is not
// carried over. A handle without a job, such as the root handle, answers NOT_FOUND.
int32_t Load_InitRequestFromHandle(LoadRequest* request, uint32_t flags, LoadHandle handle) {
  *request = LoadRequest{};
  LoadJob* job = handle ? handle->job : nullptr;
  if (!job || !job->url) return LOAD_ERR_NOT_FOUND;
  int32_t result = Load_InitRequest(request, job->loader, flags, job->method, handle->referer,
                                    job->url, handle->fragment_charset, handle);
  if (result != LOAD_OK) return result;
  // The fragment usually lives in the handle, apart from the job's URL. One that Load_InitRequest
  // has just split off the URL itself takes precedence.
  if (handle->fragment && !request->words[LREQ_FRAGMENT]) {
    StrBuf fragment = Str_BufDuplicate(handle->fragment);
    if (!fragment) {
      Load_FreeRequest(request);
      return LOAD_ERR_NO_MEMORY;
    }
    SetWord(request, LREQ_FRAGMENT, reinterpret_cast<intptr_t>(fragment));
  }
  // The body is shared by reference, not copied. The result needs no check, since
  // Load_SetRequestBody fails only for a null body.
  if (job->body) Load_SetRequestBody(request, job->body);
  return LOAD_OK;
}

// Resolves `text` against `base` and builds the request from the outcome. The request is zeroed
// before anything can fail, so its words hold no stale references after an error; the resolver's
// own error code is passed on unchanged.
int32_t Load_InitRequestRelative(LoadRequest* request, LoaderContext* loader, uint32_t flags,
                                 int32_t method, StrAtom referer, StrAtom base, const char* text,
                                 int32_t length, int32_t fragment_charset, LoadHandle parent) {
  *request = LoadRequest{};
  StrAtom url = nullptr;
  int32_t scheme = -1;
  int32_t result = Url_ResolveRelative(base, text, length, loader->scheme_registry, &url, &scheme);
  if (result != URL_OK) return result;
  if (!url) return LOAD_ERR_NO_MEMORY;
  result = Load_InitRequest(request, loader, flags, method, referer, url, fragment_charset, parent);
  // Load_InitRequest made its own reference or cut copy, so the resolved atom is released whether
  // it succeeded or not.
  ReleaseAtom(url);
  return result;
}

// The old URL is given up only once the new one exists: 0 leaves the request as it was. A request
// without a URL also answers 0.
int Load_SetRequestQuery(LoadRequest* request, const char* text, int32_t length) {
  StrBuf query = Str_BufFromBytes(text, length > 0 ? length : 0);
  if (!query) return 0;
  auto url = Word<StrAtom>(request, LREQ_URL);
  StrAtom replaced = url ? Url_ReplaceQuery(url, query, 0) : nullptr;
  FreeBuf(query);
  if (!replaced) return 0;
  ReleaseAtom(url);
  SetWord(request, LREQ_URL, reinterpret_cast<intptr_t>(replaced));
  UrlParts parts;
  // A query of another length changes the offsets and lengths, so the spans have to be measured
  // again on the new text.
  StoreSpans(request, replaced, &parts);
  return 1;
}

// Takes a reference of its own; the caller keeps his. The new body is retained before the old one
// is released, because both may be the same object and the other order could free it in between.
int Load_SetRequestBody(LoadRequest* request, PostBody* body) {
  if (!body) return 0;
  Http_RetainPostBody(body);
  if (auto* old = Word<PostBody*>(request, LREQ_BODY)) Http_ReleasePostBody(old);
  SetWord(request, LREQ_BODY, reinterpret_cast<intptr_t>(body));
  return 1;
}

// Wraps `data` in a raw post body and attaches it. The whole type string is compared, without
// regard to case, so "text/plain; charset=utf-8" matches none of the three encodings and is sent
// as a Content-Type line with its parameter intact.
int Load_SetRequestRawBody(LoadRequest* request, const char* content_type, const char* data,
                           int32_t length) {
  uint32_t encoding = 0;
  int32_t type_length = content_type ? static_cast<int32_t>(std::strlen(content_type)) : 0;
  if (Str_SpanEqualsCStrNoCase(content_type, type_length, "application/x-www-form-urlencoded"))
    encoding = POST_URL_ENCODED;
  else if (Str_SpanEqualsCStrNoCase(content_type, type_length, "text/plain"))
    encoding = POST_TEXT_PLAIN;
  else if (Str_SpanEqualsCStrNoCase(content_type, type_length, "multipart/form-data"))
    encoding = POST_MULTIPART;
  PostBody* body = Http_NewPostBody(POST_KIND_RAW, encoding);
  if (!body) return 0;
  // Http_SetPostData answers 0 for success, the reverse of the setters here, hence the comparison.
  int ok = Http_SetPostData(body, data, length > 0 ? length : 0) == 0;
  // A type the body encodings do not name travels as a header line of its own.
  if (ok && encoding == 0 && type_length > 0)
    ok = Load_AddRequestHeader(request, "Content-Type", 12, content_type, type_length);
  if (ok) ok = Load_SetRequestBody(request, body);
  // Drops the creator's reference. After success the request's own keeps the body alive; after a
  // failure this was the last one.
  Http_ReleasePostBody(body);
  return ok;
}

// Moves ownership: the emptied source can be freed afterwards without touching what was handed
// over. The destination is overwritten without a release, so it must own nothing when it comes in.
void Load_MoveRequest(LoadRequest* destination, LoadRequest* source) {
  *destination = *source;
  *source = LoadRequest{};
}

// Scheme, URL and method count in any case, the body only for POST. `mask` adds the referer (1),
// the extra header text (2) and LREQ_EXTRA_WORD (4), so 3 compares referer and headers. The
// separate fragment word is not compared, and a request without a URL equals nothing, not even
// itself.
int Load_RequestsEqual(const LoadRequest* a, const LoadRequest* b, uint32_t mask) {
  if (a->words[LREQ_SCHEME] != b->words[LREQ_SCHEME]) return 0;
  auto url_a = Word<StrAtom>(a, LREQ_URL);
  auto url_b = Word<StrAtom>(b, LREQ_URL);
  if (!url_a || !url_b || !Url_Equal(url_a, url_b, 63)) return 0;
  if (a->words[LREQ_METHOD] != b->words[LREQ_METHOD]) return 0;
  if (a->words[LREQ_METHOD] == LOAD_METHOD_POST) {
    auto* body_a = Word<PostBody*>(a, LREQ_BODY);
    auto* body_b = Word<PostBody*>(b, LREQ_BODY);
    // With a body missing on either side, the two are equal only if both are missing.
    if ((!body_a || !body_b) ? body_a != body_b : !Http_PostBodyEqual(body_a, body_b)) return 0;
  }
  if ((mask & 1) && !SameAtomOrBothAbsent(Word<StrAtom>(a, LREQ_REFERER), Word<StrAtom>(b, LREQ_REFERER)))
    return 0;
  if (mask & 2) {
    auto ha = Word<StrBuf>(a, LREQ_EXTRA_HEADERS);
    auto hb = Word<StrBuf>(b, LREQ_EXTRA_HEADERS);
    // Compared byte by byte: the same headers in another order or letter case count as different.
    if (!ha || !hb) {
      if (ha != hb) return 0;
    } else if (Str_BufLength(ha) != Str_BufLength(hb) ||
               std::memcmp(*ha, *hb, Str_BufLength(ha)) != 0) {
      return 0;
    }
  }
  if ((mask & 4) && a->words[LREQ_EXTRA_WORD] != b->words[LREQ_EXTRA_WORD]) return 0;
  return 1;
}

// Responses --------------------------------------------------------------

ResponseInfo* Load_NewResponse() {
  return NewResponse(0);
}

ResponseInfo* Load_RetainResponse(ResponseInfo* response) {
  if (response) ++response->ref_count;
  return response;
}

void Load_ReleaseResponse(ResponseInfo* response) {
  ReleaseResponse(response);
}

// Retains the new response before it releases the old, so passing the one the job already has does
// not free it. `response` must not be null, as its fields are read below.
void Load_ReplaceJobResponse(LoadJob* job, ResponseInfo* response) {
  Load_RetainResponse(response);
  ReleaseResponse(job->response);
  job->response = response;
  if (response->body) job->flags |= JOB_HAS_DATA;
  if (response->type_id != -2) job->flags |= JOB_TYPE_KNOWN;
}

// Body writes --------------------------------------------------------------

void Load_BeginBodyWrite(LoadJob* job, int32_t expected) {
  ResponseInfo* r = job->response;
  // A date of all zeros counts as unset and becomes the time of this write; one set earlier is
  // kept.
  if (r->date.days == 0 && r->date.milliseconds == 0) Time_Now(&r->date);
  // A known total means that more is being added to a body already there. After 100 bytes were
  // written and closed, an opening for 50 raises the total to 150 and keeps `received` at 100; an
  // unknown addition turns the total back to -1. Otherwise this is a first opening, which starts
  // `received` at 0.
  if (r->total_length >= 0) {
    r->total_length = expected < 0 ? -1 : r->total_length + expected;
  } else {
    r->total_length = expected;
    r->content_length = expected;
    r->received = 0;
  }
  job->flags |= JOB_WRITE_OPEN;
}

// Grown by the writer's chunk alone, a body that cannot grow where it lies
// is copied whole at every chunk: a long body costs the square of its
// length. An eighth of what is held more keeps the copies linear.
int32_t Load_GrownBufferSize(int32_t used, int32_t wanted) {
  // With 8000 bytes held and 1000 wanted, 9000 are needed and 1000 more are asked for as slack.
  return Mem_SizeWithSlack(used + wanted, used / 8);
}

// A body whose length was announced grows towards the rest of it by as much
// as it holds (memory allowing), never past it: a 500 KB page is copied
// twice instead of some ten times, and each copy first touches fresh pages.
// A server that announces more than it sends gets at most twice what it sent.
int32_t Load_GrownBodySize(const ResponseInfo* r, int32_t used, int32_t wanted) {
  const int32_t grown = Load_GrownBufferSize(used, wanted);
  // With no announced length, or with all of it already received, there is no end to aim for and
  // the plain growth applies.
  if (r->content_length < 0 || r->content_length <= r->received) return grown;
  // `used` leaves out consumed bytes while the other two count them, so the bytes still to come
  // are added to what the buffer holds. With 4000 of 10000 received, none consumed and 1000
  // wanted, whole is 10000 and the doubled size at most 9000, which is taken; the growth after
  // that stops at 10000. The sum is made in 64 bits because it can pass the int32_t range.
  const int64_t whole = int64_t(used) + (int64_t(r->content_length) - r->received);
  if (whole < int64_t(used) + wanted) return grown;  // more comes than was announced
  const int32_t doubled = Mem_SizeWithSlack(used + wanted, used);
  const int32_t step = doubled > grown ? doubled : grown;
  return whole < step ? int32_t(whole) : step;
}

// Answers where the next bytes go, with the buffer locked, and must be followed by
// Load_CommitBodyWrite even when it answers null. For that reason the failures with a body in
// place lock it too; if no buffer could be made there is nothing to lock, and the commit sees no
// body.
char* Load_GetBodyWriteSpace(LoadJob* job, int32_t wanted, int32_t* out_space) {
  ResponseInfo* r = job->response;
  *out_space = 0;
  if (!r->body) {
    int32_t size = wanted;
    if (r->content_length >= 0) {
      // Reserves the announced length at once, up to LOAD_FIRST_WRITE_MAX, so that a large
      // announcement alone does not claim its memory. A larger `wanted` still wins.
      int32_t reserve = r->content_length < LOAD_FIRST_WRITE_MAX ? r->content_length
                                                                 : LOAD_FIRST_WRITE_MAX;
      if (reserve > size) size = reserve;
    }
    if (size < 1) size = 1;
    r->body = Mem_NewBuffer(size);
    if (!r->body) return nullptr;
    *out_space = size;
    return static_cast<char*>(Mem_LockBuffer(r->body));
  }
  // Load_ConsumeData moves unread bytes to the front, so the write position is not `received`:
  // with 300 received and 100 consumed, the next byte goes to offset 200.
  int32_t used = r->received - job->consumed;
  if (job->buffer_window >= 0) {
    // A full window, or one of 0, offers nothing until the reader consumes data or the window
    // changes. A window of 4096 with 4000 unread bytes offers 96, however much was wanted.
    if (job->buffer_window == 0 || used >= job->buffer_window) {
      Mem_LockBuffer(r->body);
      return nullptr;
    }
    if (Mem_BufferSize(r->body) != job->buffer_window &&
        !Mem_ResizeBuffer(r->body, job->buffer_window)) {
      Mem_LockBuffer(r->body);
      return nullptr;
    }
    *out_space = job->buffer_window - used;
    return static_cast<char*>(Mem_LockBuffer(r->body)) + used;
  }
  // Resizes only if the free tail is too short, and offers the whole tail, which may be more than
  // was wanted.
  if (Mem_BufferSize(r->body) < used + wanted &&
      !Mem_ResizeBuffer(r->body, Load_GrownBodySize(r, used, wanted))) {
    Mem_LockBuffer(r->body);
    return nullptr;
  }
  *out_space = Mem_BufferSize(r->body) - used;
  return static_cast<char*>(Mem_LockBuffer(r->body)) + used;
}

// Closes the pair begun by Load_GetBodyWriteSpace: unlocks the buffer and counts the bytes really
// written, which must not exceed the space offered. Passing 0 gives the space back unused.
void Load_CommitBodyWrite(LoadJob* job, int32_t written) {
  ResponseInfo* r = job->response;
  if (r->body) Mem_UnlockBuffer(r->body);
  if (written > 0) {
    r->received += written;
    job->flags |= JOB_HAS_DATA;
  }
}

// The total becomes what actually arrived, whatever was announced.
void Load_EndBodyWrite(LoadJob* job) {
  ResponseInfo* r = job->response;
  r->total_length = r->received;
  if (r->body) {
    int32_t used = r->received - job->consumed;
    // Gives back the slack from growing: the buffer shrinks to the unread bytes, at least 1 so
    // that it continues to exist, or to the window if that is larger.
    int32_t size = used > 0 ? used : 1;
    if (job->buffer_window > size) size = job->buffer_window;
    Mem_ResizeBuffer(r->body, size);
    job->flags |= JOB_HAS_DATA;
  }
  job->flags &= ~JOB_WRITE_OPEN;
}

int32_t Load_WriteWholeBody(LoadJob* job, const char* bytes, int32_t length) {
  Load_BeginBodyWrite(job, length);
  int32_t space = 0;
  // Asks for at least one byte, so an empty body gets a buffer as well.
  char* at = Load_GetBodyWriteSpace(job, length > 0 ? length : 1, &space);
  int32_t written = 0;
  // The space can be short without memory running out, when a fixed window is smaller than the
  // body. Nothing is copied then, rather than a part.
  if (at && space >= length) {
    if (length > 0) std::memcpy(at, bytes, length);
    written = length;
  }
  // Commit and end run after a failure too; otherwise the buffer would stay locked and
  // JOB_WRITE_OPEN set.
  Load_CommitBodyWrite(job, written);
  Load_EndBodyWrite(job);
  if (written != length || (!at && length > 0)) {
    Load_SetJobError(job, LOAD_ERR_NO_MEMORY);
    return LOAD_ERR_NO_MEMORY;
  }
  return LOAD_OK;
}

// Reading ----------------------------------------------------------------

MemHandle Load_GetDataBuffer(LoadHandle h) {
  // Unwrapped content replaces the response body here and in the length getters below, so buffer
  // and lengths come from the same source. The buffer is lent, not handed over.
  if (const DrmInfo* drm = Unwrapped(h)) return drm->data;
  return h->job ? h->job->response->body : nullptr;
}

int32_t Load_GetReceivedLength(LoadHandle h) {
  if (h->fixed_length >= 0) return h->fixed_length;
  if (const DrmInfo* drm = Unwrapped(h)) return drm->received;
  return h->job ? h->job->response->received : 0;
}

int32_t Load_GetTotalLength(LoadHandle h) {
  // A fixed length stands for the total only when the handle calls it complete. Until then
  // Load_GetReceivedLength reports it while the total still comes from the content.
  if (h->fixed_length >= 0 && h->fixed_complete) return h->fixed_length;
  if (const DrmInfo* drm = Unwrapped(h)) return drm->total_length;
  return h->job ? h->job->response->total_length : -1;
}

int32_t Load_GetUnreadLength(LoadHandle h) {
  // `consumed` counts bytes taken from the response's body, so unwrapped data counts as unread in
  // full.
  if (const DrmInfo* drm = Unwrapped(h)) return drm->received;
  return h->job ? h->job->response->received - h->job->consumed : 0;
}

// Removes up to n bytes from the front of the body and answers how many. The count is kept in the
// job, so other handles on it lose the same bytes. With 500 received, 100 consumed and n = 150,
// the remaining 250 bytes move to the front and `consumed` becomes 250.
int32_t Load_ConsumeData(LoadHandle h, int32_t n) {
  LoadJob* job = h->job;
  if (!job || n < 1) return 0;
  // Comes before the body is looked at: a write space handed out earlier would point into the
  // buffer that is moved and resized below.
  if (job->handler && job->handler_state) job->handler->commit(job->handler_state, 0, job->handler);
  int32_t unread = job->response->received - job->consumed;
  if (n > unread) n = unread;
  MemHandle body = job->response->body;
  if (!body || n <= 0) return 0;
  char* bytes = static_cast<char*>(Mem_LockBuffer(body));
  std::memmove(bytes, bytes + n, unread - n);
  Mem_UnlockBuffer(body);
  job->consumed += n;
  // A growing buffer shrinks with its content. A fixed window keeps its size, and the bytes
  // removed become room for the writer.
  if (job->buffer_window < 0) Mem_ResizeBuffer(body, unread - n > 0 ? unread - n : 1);
  return n;
}

void Load_SetBufferWindow(LoadHandle h, int32_t size) {
  LoadJob* job = h->job;
  if (!job) return;
  if (job->handler && job->handler_state) job->handler->commit(job->handler_state, 0, job->handler);
  // -1 lets the buffer grow, 0 halts writes into an existing body, and a positive size fixes it.
  // For the first two the buffer is left as it is, and the next request for write space applies
  // them.
  job->buffer_window = size;
  // Never below the bytes not read yet: a window smaller than them waits
  // until the reader has taken them (the write space stays 0 until then).
  const int32_t unread = job->response->received - job->consumed;
  if (job->response->body && size > 0 && size >= unread)
    Mem_ResizeBuffer(job->response->body, size);
}

// The handle's override comes first, then the type inside a DRM wrapper, then the response's. The
// inner type starts at -2, so it is passed over until the agent sets it.
int32_t Load_GetContentType(LoadHandle h) {
  if (h->type_override >= 0) return h->type_override;
  if (h->drm_info && h->drm_info->inner_type >= 0) return h->drm_info->inner_type;
  return h->job ? h->job->response->type_id : -1;
}

// Without handle_only the type goes into the shared response and reaches other handles on the job.
// A type_override set earlier on this handle still hides it from Load_GetContentType.
void Load_SetContentType(LoadHandle h, int32_t type, int handle_only) {
  if (handle_only || !h->job) {
    h->type_override = type;
    return;
  }
  h->job->response->type_id = type;
  h->job->flags |= JOB_TYPE_KNOWN;
}

int32_t Load_GetError(LoadHandle h) { return h->job ? h->job->error : 0; }

int32_t Load_GetHeaderContentType(LoadJob* job, int32_t* out_charset) {
  if (out_charset) *out_charset = -1;
  StrBuf block = job->response->header_block;
  if (!block) return -1;
  HttpSpan span{static_cast<const char*>(*block), Str_BufLength(block)};
  // Narrows the span from the whole block to the header's value, which is then parsed. This reads
  // the header afresh and ignores `type_id`, which may have been set from elsewhere.
  if (!Http_FindHeader(&span, "Content-Type", 0)) return -1;
  int32_t type = -1;
  int32_t charset = -1;
  if (!Mime_ParseContentType(job->loader->mime_registry, span.data, span.length, &type, &charset))
    return -1;
  if (out_charset) *out_charset = charset;
  return type;
}

// Tries the sources in order: the Content-Disposition name if asked for, then a URL picked by the
// two low mode bits (2 the first URL, otherwise the current one), then the first URL as a
// fallback. With both low bits 0, only the header counts.
int32_t Load_GetSuggestedFileName(LoadJob* job, StrBuf* out, uint32_t mode) {
  *out = nullptr;
  if ((mode & LOAD_NAME_DISPOSITION) && job->response->header_block) {
    StrBuf block = job->response->header_block;
    HttpSpan span{static_cast<const char*>(*block), Str_BufLength(block)};
    int attachment = 0;
    if (Http_FindHeader(&span, "Content-Disposition", 0) &&
        Http_ParseContentDisposition(&span, &attachment) && span.length > 0) {
      int32_t result = CopyBaseName(span.data, span.length, out);
      // A header name that CopyBaseName refuses, such as "..", moves on to the URLs; success and
      // lack of memory both end here.
      if (result != LOAD_ERR_NOT_FOUND) return result;
    }
  }
  if ((mode & 3) == 0) return LOAD_ERR_NOT_FOUND;
  // `first_url` is set only after a redirect; before that the current URL is the first.
  StrAtom first = job->first_url ? job->first_url : job->url;
  int32_t result = NameFromUrl((mode & 3) == 2 ? first : job->url, out);
  if (result == LOAD_ERR_NOT_FOUND && (mode & LOAD_NAME_FIRST_URL))
    result = NameFromUrl(first, out);
  return result;
}

StrAtom Load_GetFullUrlWithCharset(LoadHandle h, int32_t* out_charset) {
  if (out_charset) *out_charset = h->fragment_charset;
  return Load_GetFullUrl(h);
}

// Answers a reference the caller must release: the job's own URL, or a new atom with the fragment
// joined on in unescaped form. Null stands for no URL as well as for no memory.
StrAtom Load_GetFullUrl(LoadHandle h) {
  if (!h->job || !h->job->url) return nullptr;
  if (!h->fragment) return Str_AtomAddRef(h->job->url);
  StrBuf text = Str_BufFromBytes(Str_AtomText(h->job->url), Str_AtomLength(h->job->url));
  if (!text) return nullptr;
  StrBuf fragment = Load_GetFragmentDecoded(h);
  StrAtom full = nullptr;
  if (fragment && Str_BufAppendBuf(text, fragment)) full = Str_AtomFromBuf(text);
  FreeBuf(fragment);
  FreeBuf(text);
  return full;
}

// Response fields ----------------------------------------------------------------

int32_t Load_GetHeaderCharset(LoadJob* job) {
  int32_t charset = -1;
  Load_GetHeaderContentType(job, &charset);
  return charset;
}

// The copy is made first, so 0 leaves the old block in place; null bytes remove it.
int Load_SetHeaderBlock(LoadJob* job, const char* bytes, int32_t length) {
  StrBuf block = nullptr;
  if (bytes) {
    block = Str_BufFromBytes(bytes, length > 0 ? length : 0);
    if (!block) return 0;
  }
  FreeBuf(job->response->header_block);
  job->response->header_block = block;
  return 1;
}

void Load_SetResponseFlags(ResponseInfo* r, uint32_t bits, int set) {
  if (set) r->flags |= bits;
  else r->flags &= ~bits;
}

// A null time changes just the kind and leaves the stored time. Load_GetResponseExpiry hands the
// time out for kind 1 and zeros for other kinds.
void Load_SetResponseExpiry(ResponseInfo* r, int32_t kind, const TimeValue* time) {
  r->expiry_kind = kind;
  if (time) r->expiry = *time;
}

// Handle getters and setters -----------------------------------------------------

int32_t Load_GetJobState(LoadHandle h) { return h->job ? h->job->state : JOB_STATE_UNSET; }
int32_t Load_GetStatusCode(LoadHandle h) { return h->job ? h->job->status_code : -1; }
int Load_IsStopped(LoadHandle h) { return h->job && (h->job->flags & JOB_STOPPED); }
int Load_IsFailed(LoadHandle h) { return h->job && (h->job->flags & JOB_FAILED); }
// JOB_COMPLETE alone does not mean success, since a failed job can carry it too
// (Load_NewFailedJob). Of the three bits it must be the only one set.
int Load_IsFinishedOk(LoadHandle h) {
  return h->job && (h->job->flags & (JOB_COMPLETE | JOB_FAILED | JOB_STOPPED)) == JOB_COMPLETE;
}
uint32_t Load_GetLoadKind(LoadHandle h) { return h->job ? h->job->flags & LOAD_KIND_MASK : 0; }
int Load_IsHttps(LoadHandle h) { return h->job && h->job->url && Url_IsHttps(h->job->url); }

int Load_HasPeerCertChain(LoadHandle h) {
  return h->job && h->job->response && h->job->response->peer_certs;
}

const CertList* Load_GetPeerCertChain(LoadHandle h) {
  return h->job && h->job->response ? h->job->response->peer_certs : nullptr;
}

int Load_GetResponseDate(LoadHandle h, TimeValue* out) {
  *out = TimeValue{};
  if (!h->job) return 0;
  *out = h->job->response->date;
  // All zeros means no date, the same convention that Load_BeginBodyWrite uses.
  return out->days != 0 || out->milliseconds != 0;
}

int32_t Load_GetResponseExpiry(LoadHandle h, TimeValue* out) {
  *out = TimeValue{};
  if (!h->job || !h->job->response) return 0;
  const ResponseInfo* r = h->job->response;
  if (r->expiry_kind == 1) *out = r->expiry;
  return r->expiry_kind;
}

StrBuf Load_GetHeaderBlock(LoadHandle h) { return h->job ? h->job->response->header_block : nullptr; }
int32_t Load_GetHandleHeaderCharset(LoadHandle h) { return h->job ? Load_GetHeaderCharset(h->job) : -1; }

// The same commit of 0 bytes that Load_ConsumeData and Load_SetBufferWindow make before they touch
// the buffer. A state of 0 means the handler is closed and must not be called.
void Load_DropJobCommit(LoadHandle h) {
  LoadJob* job = h->job;
  if (job && job->handler && job->handler_state) job->handler->commit(job->handler_state, 0, job->handler);
}

// Each lock that succeeds needs a Load_UnlockData. Both look the buffer up anew, so the handle
// must not gain or lose unwrapped DRM content in between, or the unlock would go to another
// buffer.
void* Load_LockData(LoadHandle h) {
  MemHandle body = Load_GetDataBuffer(h);
  return body ? Mem_LockBuffer(body) : nullptr;
}

void Load_UnlockData(LoadHandle h) {
  if (MemHandle body = Load_GetDataBuffer(h)) Mem_UnlockBuffer(body);
}

// Reports the value as an offset into the header block instead of a pointer, so it is good only
// until the block is replaced. Both results are 0 when the header is not found.
int Load_FindResponseHeader(LoadJob* job, const char* name, int32_t id, int32_t* out_offset,
                            int32_t* out_length) {
  *out_offset = *out_length = 0;
  StrBuf block = job->response->header_block;
  if (!block) return 0;
  const char* start = static_cast<const char*>(*block);
  HttpSpan span{start, Str_BufLength(block)};
  if (!Http_FindHeader(&span, name, id)) return 0;
  *out_offset = static_cast<int32_t>(span.data - start);
  *out_length = span.length;
  return 1;
}

int32_t Load_GetDispositionFileName(LoadHandle h, StrBuf* out) {
  *out = nullptr;
  return h->job ? Load_GetSuggestedFileName(h->job, out, LOAD_NAME_DISPOSITION)
                : LOAD_ERR_NOT_FOUND;
}

int32_t Load_GetSaveFileName(LoadHandle h, StrBuf* out) {
  *out = nullptr;
  return h->job
             ? Load_GetSuggestedFileName(h->job, out, LOAD_NAME_DISPOSITION | LOAD_NAME_CURRENT_URL)
             : LOAD_ERR_NOT_FOUND;
}

// Null or empty text removes the fragment but still stores the charset. On failure both keep their
// old values.
int Load_SetHandleFragment(LoadHandle h, const char* text, int32_t length, int32_t charset) {
  StrBuf escaped = nullptr;
  if (text && length > 0) {
    // The pass without a target gives the size to allocate; the second one answers the length
    // really written, and just that much is kept.
    int32_t bound = Url_EscapeText(nullptr, text, length, charset);
    char* buffer = static_cast<char*>(Mem_Alloc(bound + 1));
    if (!buffer) return 0;
    int32_t n = Url_EscapeTextMode(buffer, text, length, charset, URL_ESCAPE_BYTES);
    escaped = Str_BufFromBytes(buffer, n);
    Mem_Free(buffer);
    if (!escaped) return 0;
  }
  FreeBuf(h->fragment);
  h->fragment = escaped;
  h->fragment_charset = charset;
  return 1;
}

StrBuf Load_GetFragment(LoadHandle h) { return h->fragment; }

// Makes a new buffer for the caller to free, unlike Load_GetFragment, which lends the handle's
// own. Null can mean no fragment or no memory.
StrBuf Load_GetFragmentDecoded(LoadHandle h) {
  if (!h->fragment) return nullptr;
  int32_t length = Str_BufLength(h->fragment);
  char* buffer = static_cast<char*>(Mem_Alloc(length + 1));
  if (!buffer) return nullptr;
  int32_t n = Url_Unescape(buffer, static_cast<const char*>(*h->fragment), length);
  StrBuf out = Str_BufFromBytes(buffer, n);
  Mem_Free(buffer);
  return out;
}

int32_t Load_GetHandleCharset(LoadHandle h) { return h->fragment_charset; }

// A nonzero last argument clears the bits here, while in Load_SetResponseFlags it sets them.
void Load_SetHandleFlags(LoadHandle h, uint32_t bits, int clear) {
  if (clear) h->flags &= ~bits;
  else h->flags |= bits;
}

void Load_SetHandleCacheMode(LoadHandle h, uint32_t mode) {
  // The mode is a field, not a set of bits: merely adding 0x200 to a stored 0x400 would read as
  // 0x600, another mode. Bits of `mode` outside the field are ignored.
  h->flags = (h->flags & ~LOAD_CACHE_MASK) | (mode & LOAD_CACHE_MASK);
}

void Load_SetTotalLength(ResponseInfo* r, int32_t length) { r->total_length = length; }
void Load_SetContentLength(ResponseInfo* r, int32_t length) { r->content_length = length; }
void Load_SetResponseType(ResponseInfo* r, int32_t type) { r->type_id = type; }
void Load_SetResponseDate(ResponseInfo* r, const TimeValue* date) { r->date = *date; }

// The response takes the buffer over and frees the one it had, unless it is the same. `received`
// and the job's flags are not adjusted here.
void Load_SetBodyBuffer(ResponseInfo* r, MemHandle buffer) {
  if (r->body != buffer) FreeBuf(r->body);
  r->body = buffer;
}

int Load_SetEtag(ResponseInfo* r, const char* text, int32_t length) {
  return ReplaceText(&r->etag, text, length);
}

int Load_SetLastModified(ResponseInfo* r, const char* text, int32_t length) {
  return ReplaceText(&r->last_modified, text, length);
}

// Takes the chain over, freeing an earlier one unless it is the same, and keeps its serialized
// size beside it, so both must change together.
void Load_SetPeerCertChain(ResponseInfo* r, CertList* chain) {
  if (r->peer_certs != chain) X509_FreeCertList(r->peer_certs);
  r->peer_certs = chain;
  r->peer_certs_size = X509_SerializedSize(chain);
}

// DRM hooks ----------------------------------------------------------------------

int Load_IsDrmContent(LoadHandle h) {
  if (!h->job) return 0;
  // Goes by the response's type, not the handle's override. A negative type, not known yet, does
  // not count as DRM content.
  int32_t type = h->job->response->type_id;
  return type >= 0 && Mime_TestTypeFlags(h->job->loader->mime_registry, type, MIME_CLASS_DRM) != 0;
}

// Asks the agent once per handle and keeps the answer there, so a later call with another argument
// gets the kept record. The record in `out` belongs to the handle. An error from the agent is
// passed on as it is.
int32_t Load_GetDrmInfo(LoadHandle h, intptr_t argument, DrmInfo** out) {
  if (out) *out = nullptr;
  if (!Load_IsDrmContent(h)) return LOAD_ERR_REFUSED;
  if (!Load_IsComplete(h)) return LOAD_ERR_NOT_COMPLETE;
  DrmAgent* agent = h->job->loader->drm_agent;
  if (!h->drm_info) {
    h->drm_info = static_cast<DrmInfo*>(Mem_AllocZeroed(sizeof(DrmInfo)));
    if (!h->drm_info) return LOAD_ERR_NO_MEMORY;
    h->drm_info->inner_type = -2;
    if (agent && agent->get_info) {
      int32_t result = agent->get_info(agent, h, argument, h->drm_info);
      if (result != LOAD_OK) {
        // A failed answer is not kept, so the next call asks the agent again.
        FreeDrmInfo(h);
        return result;
      }
    }
  }
  if (!agent) return LOAD_ERR_NO_DRM_AGENT;  // an empty record stays in the handle
  if (out) *out = h->drm_info;
  return LOAD_OK;
}

// Content without DRM answers 0 without asking. DRM content answers 1 when no agent can check it,
// otherwise whatever the agent says.
int Load_CheckDrmRights(LoadHandle h) {
  if (!Load_IsDrmContent(h)) return 0;
  DrmAgent* agent = h->job->loader->drm_agent;
  if (!agent || !agent->check_rights) return 1;
  return agent->check_rights(agent, h);
}

void Load_InitDrmArg(intptr_t* argument) { *argument = 0; }

// Memory documents -------------------------------------------------------

int32_t Load_NewMemoryHandle(LoaderContext* c, StrAtom url, int32_t type, int32_t forced_charset,
                             uint32_t flags, LoadHandle* out) {
  *out = nullptr;
  // The caller's cache mode is replaced, whatever it was; the other flags pass through to both
  // handle and job.
  flags = (flags & ~LOAD_CACHE_MASK) | LOAD_CACHE_NETWORK;
  auto* handle = NewHandle();
  if (!handle) return LOAD_ERR_NO_MEMORY;
  handle->flags = flags;
  handle->forced_charset = forced_charset;
  LoadJob* job = NewJob(c, LOAD_METHOD_GET, url, nullptr, flags);
  // NewJob can return a job that lacks its URL; that counts as a failure only if a URL was given,
  // as null is allowed. The handle does not refer to the job yet, so the two are freed separately.
  if (!job || (url && !job->url)) {
    if (job) FreeJob(job);
    Load_FreeRecord(handle);
    return LOAD_ERR_NO_MEMORY;
  }
  job->state = JOB_STATE_NO_NETWORK;
  job->response->type_id = type;
  // Opened with an unknown length, so the total reads -1 until Load_FinishMemoryData closes the
  // body.
  Load_BeginBodyWrite(job, -1);
  // The job's one reference from creation passes to the handle.
  handle->job = job;
  *out = handle;
  return LOAD_OK;
}

int Load_AppendMemoryData(LoadHandle h, const char* bytes, int32_t length) {
  LoadJob* job = h->job;
  // The type is marked known when data arrives, not at creation.
  if (job->response->type_id >= 0) job->flags |= JOB_TYPE_KNOWN;
  // Appending after Load_FinishMemoryData opens the body again: the total returns to -1 and the
  // new bytes follow those already received.
  if (!(job->flags & JOB_WRITE_OPEN)) Load_BeginBodyWrite(job, -1);
  int32_t space = 0;
  char* at = Load_GetBodyWriteSpace(job, length, &space);
  if (!at || space < length) {
    // Needed although nothing was written, since Load_GetBodyWriteSpace leaves an existing buffer
    // locked even when it offers no space.
    Load_CommitBodyWrite(job, 0);
    Load_SetJobError(job, LOAD_ERR_NO_MEMORY);
    return 0;
  }
  if (length > 0) std::memcpy(at, bytes, length);
  Load_CommitBodyWrite(job, length);
  return 1;
}

// Closing the body turns the total into the bytes received. The check on JOB_WRITE_OPEN lets a
// second call skip that step.
void Load_FinishMemoryData(LoadHandle h) {
  if (h->job->flags & JOB_WRITE_OPEN) Load_EndBodyWrite(h->job);
  h->job->flags |= JOB_COMPLETE;
}
