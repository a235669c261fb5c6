// META refresh and the Refresh header (see meta_refresh.h).
#include "html/meta_refresh.h"

#include <cstring>

#include "base/bytes.h"
#include "base/strings.h"
#include "engine/instance.h"
#include "engine/page.h"
#include "engine/views.h"
#include "html/html_layout.h"
#include "markup/attr_values.h"
#include "net/cache_store.h"
#include "net/http_headers.h"
#include "net/http_library.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/url.h"

namespace {

// A delay of 0 counts as a refresh too; only a negative delay means the page has none. Both the
// META path and the header path test this to let the first refresh stand.
bool HasRefresh(const PageObject* page) { return page->refresh_delay >= 0; }

// Where the job's expiry came from (its scheduling flags).
enum : uint32_t { HTML_EXPIRY_FROM_MAX_AGE = 4, HTML_EXPIRY_FROM_EXPIRES = 8 };

}  // namespace

// The new address is worked out completely before the page is touched, so running out of memory
// leaves the old refresh whole. `target` holds one reference, which passes to page->refresh_url.
int Html_SetRefresh(HtmlLayoutState* s, PageObject* page, const char* url, int32_t length,
                    int32_t delay_ms) {
  StrAtom target = nullptr;
  const HtmlPageContext& c = s->page;
  // Without a scheme registry nothing can be resolved, so a given address is dropped and the
  // document reloads itself.
  if (url && length > 0 && c.schemes) {
    int32_t r = Url_ResolveAndEncode(c.base_url, url, length, c.charset, c.charset, c.schemes,
                                     &target);
    if (r == -6) return 0;
    if (r != 0) target = nullptr;
  }
  if (!target) {
    // No address, or one that is none: the document reloads itself.
    StrAtom own = page->frame ? Frm_GetDocumentUrl(page->frame) : nullptr;
    if (!own) own = c.base_url;
    // `own` is borrowed from the frame or the page context, while the page releases its
    // refresh_url when it is replaced, so it needs a reference of its own.
    target = own ? Str_AtomAddRef(own) : nullptr;
  }
  // The old atom is released only now, when `target` already has its reference: if both are the
  // same atom, it stays alive.
  if (page->refresh_url) Str_AtomRelease(page->refresh_url);
  page->refresh_url = target;
  page->refresh_delay = delay_ms;
  if (delay_ms == 0) page->flags |= PAGE_REFRESH_KIND;
  return 1;
}

int Html_ApplyRefresh(HtmlLayoutState* s, PageObject* page, const char* content, int32_t length) {
  int32_t delay = -1;
  const char* url = nullptr;
  int32_t url_length = 0;
  // The parsed delay goes on unchanged as delay_ms, so it is in milliseconds here: "5; url=a.html"
  // sets 5000.
  if (!Doc_ParseRefreshContent(content, length, &delay, &url, &url_length)) return 1;
  return Html_SetRefresh(s, page, url, url_length, delay);
}

namespace {

bool Attribute(HtmlLayoutState* s, CellRef node, const char* name, const char** value,
               int32_t* length) {
  return Html_GetAttribute(s, node, name, value, length) && *value;
}

// Null for a page without a frame. Html_MetaHttpEquiv relies on this: once it has a load, it may
// use page->frame without testing it again.
LoadHandle DocumentLoad(const PageObject* page) {
  return page->frame ? reinterpret_cast<LoadHandle>(page->frame->document_load) : nullptr;
}

// The server's Date of the response, when it has one that parses.
bool ServerDate(LoadHandle load, TimeValue* out) {
  StrBuf block = Load_GetHeaderBlock(load);
  if (!block) return false;
  // The span starts as the whole header block; Http_FindHeader narrows it to the value of the
  // header it finds.
  HttpSpan value{static_cast<const char*>(*block), Str_BufLength(block)};
  return Http_FindHeader(&value, "date:", 0) &&
         Time_Parse(value.data, value.length, TIME_PARSE_DEFAULT_UTC, out) != 0;
}

}  // namespace

int Html_ApplyCacheMeta(LoadHandle load, const char* equiv, int32_t equiv_length,
                        const char* content, int32_t length, int headers_win) {
  TimeValue response{}, server{};
  // A response date of all zeros counts as unknown, so that no expiry is reckoned from time zero.
  const bool response_known = Load_GetResponseDate(load, &response) != 0 &&
                              (response.days != 0 || response.milliseconds != 0);
  const bool server_known = ServerDate(load, &server);
  HtmlCacheDirective d = {equiv, equiv_length, nullptr, 0, 0, 0};
  TimeValue expiry{};
  if (Str_SpanEqualsCStrNoCase(equiv, equiv_length, "expires")) {
    TimeValue given{};
    if (!Time_Parse(content, length, TIME_PARSE_DEFAULT_UTC, &given)) {
      // A date that is none expires the page at once.
      if (!response_known) return 1;
      expiry = response;
    } else if (response_known && server_known) {
      // Taking the difference on the server's clock and adding it to the response time cancels a
      // clock that runs differently here. With Date 12:00:00, Expires 12:10:00 and a response at
      // 11:58:00, the 600 seconds give 12:08:00; an Expires of 11:50:00 gives 0 seconds, so
      // 11:58:00.
      const int64_t seconds = Time_DiffSeconds(&given, &server);
      expiry = response;
      Time_AddSeconds(&expiry, seconds < 0 ? 0 : seconds);
    } else {
      expiry = given;
    }
    d.expiry = &expiry;
  } else {
    // -1 stands for no max-age, so that max-age=0 still sets an expiry: the response time itself.
    int32_t max_age = -1;
    int must_revalidate = 0;
    Http_ParseCacheControl(content, length, &max_age, &d.no_cache, &d.no_store, &must_revalidate);
    if (max_age >= 0) {
      // Without a known time the page has expired already.
      if (response_known || server_known) {
        expiry = response_known ? response : server;
        Time_AddSeconds(&expiry, max_age);
      }
      d.expiry = &expiry;
      d.from_max_age = 1;
    }
  }
  // The directive points at the local `expiry`, so it has to be applied before this function
  // returns.
  Html_ApplyCacheDirective(load, &d, headers_win);
  return 1;
}

void Html_ApplyCacheDirective(LoadHandle load, const HtmlCacheDirective* d, int headers_win) {
  LoadJob* job = load ? load->job : nullptr;
  if (!job || !job->response) return;
  if (headers_win && d->name_length > 0) {
    StrBuf block = Load_GetHeaderBlock(load);
    if (block) {
      HttpSpan value{static_cast<const char*>(*block), Str_BufLength(block)};
      // The header's name as the META gives it, with its colon.
      char name[64];
      // The longest name that fits has 62 characters, leaving room for the colon and the closing
      // zero. A longer one is not looked up and the directive applies.
      if (d->name_length < int32_t(sizeof name) - 1) {
        std::memcpy(name, d->name, size_t(d->name_length));
        name[d->name_length] = ':';
        name[d->name_length + 1] = 0;
        // The header drops the whole directive, its no-cache and no-store as well as its expiry.
        if (Http_FindHeader(&value, name, 0)) return;
      }
    }
  }
  if (d->expiry) {
    const uint32_t own = d->from_max_age ? HTML_EXPIRY_FROM_MAX_AGE : HTML_EXPIRY_FROM_EXPIRES;
    // Traced: an Expires sets flag 8; a max-age after it finds no flag 4, replaces the expiry and
    // makes the flags 12; any later Expires or max-age then finds flag 4 and is passed over.
    const bool kept = (job->sched_flags & HTML_EXPIRY_FROM_MAX_AGE) ||
                      (!d->from_max_age && (job->sched_flags & HTML_EXPIRY_FROM_EXPIRES));
    if (!kept) {
      Load_SetResponseExpiry(job->response, CACHE_EXPIRY_KNOWN, d->expiry);
      job->sched_flags |= own;
    }
  }
  // These flags are only ever set here, and even when the expiry above was kept, so directives
  // from several METAs add up.
  if (d->no_cache) Load_SetResponseFlags(job->response, RESP_NO_CACHE, 1);
  if (d->no_store) Load_SetResponseFlags(job->response, RESP_NO_STORE, 1);
}

int Html_RobotsNoFollow(const char* content, int32_t length) {
  // "index, nofollow" has length 15: the first token is 0 to 5, the second starts at 6, is trimmed
  // to 7 to 15 and matches. The `<=` lets empty content run once with an empty token, which
  // matches nothing; `end + 1` then ends the loop.
  for (int32_t at = 0; at <= length;) {
    int32_t end = at;
    while (end < length && content[end] != ',') ++end;
    int32_t a = at, b = end;
    while (a < b && content[a] == ' ') ++a;
    while (b > a && content[b - 1] == ' ') --b;
    if (Str_SpanEqualsCStrNoCase(content + a, b - a, "nofollow") ||
        Str_SpanEqualsCStrNoCase(content + a, b - a, "none"))
      return 1;
    at = end + 1;
  }
  return 0;
}

int Html_MetaName(HtmlLayoutState* s, PageObject* page, CellRef node) {
  const char* name = nullptr;
  const char* content = nullptr;
  int32_t name_length = 0, length = 0;
  if (!page || !Attribute(s, node, "name", &name, &name_length) ||
      !Str_SpanEqualsCStrNoCase(name, name_length, "robots") ||
      !Attribute(s, node, "content", &content, &length))
    return 1;
  if (Html_RobotsNoFollow(content, length)) page->flags |= HTML_PAGE_NO_FOLLOW;
  return 1;
}

int Html_MetaHttpEquiv(HtmlLayoutState* s, PageObject* page, CellRef node) {
  const char* equiv = nullptr;
  const char* content = nullptr;
  int32_t equiv_length = 0, length = 0;
  if (!page || !Attribute(s, node, "http-equiv", &equiv, &equiv_length) ||
      !Attribute(s, node, "content", &content, &length))
    return 1;
  // The frame may be set to ignore what a document says of its headers.
  if (page->frame && (page->frame->display.flags_a & VIEW_A_IGNORE_META_EQUIV)) return 1;
  // Refresh is handled before the load is fetched because it needs none: a page without a frame
  // can still get one, with the base URL as its fallback.
  if (Str_SpanEqualsCStrNoCase(equiv, equiv_length, "refresh")) {
    // A later refresh of the same document is ignored.
    if (HasRefresh(page)) return 1;
    return Html_ApplyRefresh(s, page, content, length);
  }
  LoadHandle load = DocumentLoad(page);
  if (!load) return 1;
  if (Str_SpanEqualsCStrNoCase(equiv, equiv_length, "expires") ||
      Str_SpanEqualsCStrNoCase(equiv, equiv_length, "cache-control") ||
      Str_SpanEqualsCStrNoCase(equiv, equiv_length, "pragma"))
    return Html_ApplyCacheMeta(load, equiv, equiv_length, content, length, s->page.meta_headers_win);
  if (Str_SpanEqualsCStrNoCase(equiv, equiv_length, "set-cookie")) {
    EngineInstance* engine = page->frame->frame_class->engine;
    StrAtom url = Frm_GetDocumentUrl(page->frame);
    if (!engine || !engine->http_ready || !url) return 1;
    // Only running out of memory is reported as failure; any other outcome, such as a cookie not
    // accepted, lets the build go on.
    return Http_SetCookieFromText(&engine->http_handler.library, url, content, length) ==
                   COOKIE_NO_MEMORY
               ? 0
               : 1;
  }
  return 1;
}

int Html_MetaStart(HtmlLayoutState* s, PageObject* page, CellRef node) {
  if (!page) return 1;
  // One element may carry both a NAME and an HTTP-EQUIV. Html_MetaName returns 1 in every case, so
  // the second call is always reached.
  return Html_MetaName(s, page, node) && Html_MetaHttpEquiv(s, page, node);
}

int Html_ApplyRefreshHeader(HtmlLayoutState* s, PageObject* page, LoadHandle load,
                            int header_wins) {
  // When header_wins is set, Html_SetRefresh replaces the META's delay and address with the
  // header's.
  if (!page || !load || (HasRefresh(page) && !header_wins)) return 1;
  StrBuf block = Load_GetHeaderBlock(load);
  if (!block) return 1;
  HttpSpan value{static_cast<const char*>(*block), Str_BufLength(block)};
  if (!Http_FindHeader(&value, "refresh:", 0)) return 1;
  return Html_ApplyRefresh(s, page, value.data, value.length);
}

namespace {

// A state that carries only what META handling reads: the document and
// its page context.
void StateFor(const HtmlMetaSource* source, HtmlLayoutState* state) {
  *state = HtmlLayoutState{};
  // The state borrows the source's pointers and takes no references, so the source must outlive
  // the call that uses it.
  state->binding.tree = source->tree;
  state->page.schemes = source->schemes;
  state->page.base_url = source->base_url;
  state->page.charset = source->charset;
  state->page.meta_headers_win = source->headers_win;
}

}  // namespace

int Html_MetaStartIn(const HtmlMetaSource* source, PageObject* page, CellRef node) {
  if (!source || !source->tree) return 1;
  HtmlLayoutState state;
  StateFor(source, &state);
  return Html_MetaStart(&state, page, node);
}

int Html_ApplyRefreshHeaderIn(const HtmlMetaSource* source, PageObject* page, LoadHandle load,
                              int header_wins) {
  // Unlike Html_MetaStartIn this does not ask for a tree: the header path reads no attributes,
  // only the addresses, schemes and charset.
  if (!source) return 1;
  HtmlLayoutState state;
  StateFor(source, &state);
  return Html_ApplyRefreshHeader(&state, page, load, header_wins);
}
