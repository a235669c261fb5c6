// A document's timed reload: a META refresh met while the document is
// built, and the response's Refresh header applied when it ends. Both set
// the page's refresh (its delay and URL); the page's refresh timer, armed
// at the end of the document, loads the URL when the delay has passed.
//
// Beside the refresh, a META may say what its response's headers would:
// Expires, Cache-Control and Pragma change the expiry and the no-cache and
// no-store flags of the document's response (so of its cached copy), and
// Set-Cookie hands a cookie to the jar under its acceptance policy; NAME
// "robots" with "nofollow" (or "none") marks the page as one whose links
// the crawler does not follow.
//
// Does not: follow a refresh itself (the page's timer does); or check
// where a refresh goes beyond what any link of the page may do (the
// frame's load checks that).
//
// Values: an unsigned number of seconds (above 32767 counts as 32767,
// fractions dropped), then optionally "url=" and an address, quoted or
// not. A value without a leading number is ignored; one without an address
// reloads the document; an address that does not resolve reloads the
// document too. Only the first refresh of a document counts, unless the
// Refresh header is set to win over a META refresh.
#pragma once

#include <cstdint>

#include "base/tree_store.h"
#include "base/time.h"
#include "net/load_jobs.h"

struct DomTree;
struct HtmlLayoutState;
struct PageObject;
struct SchemeRegistry;

// Page flag: the crawler follows no link of the page.
enum : uint32_t { HTML_PAGE_NO_FOLLOW = 0x100 };

// A META element at its start (head or body): its NAME, then its
// HTTP-EQUIV. 1, or 0 out of memory.
int Html_MetaStart(HtmlLayoutState* state, PageObject* page, CellRef node);
// NAME "robots": a CONTENT token "nofollow" or "none" (split at commas,
// spaces trimmed, case ignored) marks the page HTML_PAGE_NO_FOLLOW. 1.
int Html_MetaName(HtmlLayoutState* state, PageObject* page, CellRef node);
// 1 when a robots CONTENT holds a "nofollow" or "none" token.
int Html_RobotsNoFollow(const char* content, int32_t length);
// HTTP-EQUIV with a CONTENT: "refresh" sets the page's refresh unless the
// document already has one; "expires", "cache-control" and "pragma" go to
// the response (Html_ApplyCacheDirective); "set-cookie" to the cookie jar
// for the document's URL. Others are ignored. 1, or 0 out of memory.
int Html_MetaHttpEquiv(HtmlLayoutState* state, PageObject* page, CellRef node);

// A cache META ("expires", "cache-control" or "pragma" with its CONTENT)
// against the document's load: the expiry from the response time R (when
// the load knows it) and the server's Date S: an Expires date is R plus
// the seconds from S to it (negative as 0), or the date itself without R
// or S; a date that is none is R (nothing without R); a max-age is added
// to R, else to S, else the page has expired (time zero). 1.
int Html_ApplyCacheMeta(LoadHandle load, const char* equiv, int32_t equiv_length,
                        const char* content, int32_t length, int headers_win);

// What one cache META says.
struct HtmlCacheDirective {
  const char* name;        // the HTTP-EQUIV text, a header name
  int32_t name_length;
  const TimeValue* expiry;  // null: none
  int from_max_age;        // the expiry comes from a max-age (else from an Expires)
  int no_cache;
  int no_store;
};
// Applies it to the response of the document's load: ignored when
// headers_win is set and the response has a header of that name; an
// expiry is taken unless the job has one from a max-age already, or, for
// an Expires, one from an Expires (so a max-age wins over an Expires and
// the first of each kind wins); no-cache and no-store set their flags.
void Html_ApplyCacheDirective(LoadHandle load, const HtmlCacheDirective* directive,
                              int headers_win);
// Reads a refresh value and sets the page's refresh from it. 1 when set or
// when the value has no delay (ignored); 0 out of memory.
int Html_ApplyRefresh(HtmlLayoutState* state, PageObject* page, const char* content,
                      int32_t length);
// Sets the page's refresh: the address (resolved against the document's
// base; empty or unresolvable: the document's own address) after delay_ms.
// A delay of 0 marks the refresh as one at once. 1, or 0 out of memory.
int Html_SetRefresh(HtmlLayoutState* state, PageObject* page, const char* url, int32_t length,
                    int32_t delay_ms);
// The end of the document: the response's Refresh header (of `load`, the
// document's load) applies unless the document has a refresh already and
// header_wins is 0. 1, or 0 out of memory.
int Html_ApplyRefreshHeader(HtmlLayoutState* state, PageObject* page, LoadHandle load,
                            int header_wins);

// META elements of other vocabularies (a WML deck's): their layout handler
// names the document and what its addresses resolve against; attributes
// are found by their literal names in any vocabulary, so the META acts as
// an HTML one would.
struct HtmlMetaSource {
  DomTree* tree;                  // the document
  const SchemeRegistry* schemes;  // URL resolution, may be null
  StrAtom base_url;               // the document's base (or its own) URL, may be null
  int32_t charset;                // the document's charset id
  int headers_win;                // a response header wins over a META of its name
};
// As Html_MetaStart, for a META of the source's document.
int Html_MetaStartIn(const HtmlMetaSource* source, PageObject* page, CellRef node);
// As Html_ApplyRefreshHeader, at the end of the source's document.
int Html_ApplyRefreshHeaderIn(const HtmlMetaSource* source, PageObject* page, LoadHandle load,
                              int header_wins);
