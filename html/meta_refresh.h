// A document's timed reload: a META refresh met while the document is
// built, and the response's Refresh header applied when it ends. Both set
// the page's refresh (its delay and URL); the page's refresh timer, armed
// at the end of the document, loads the URL when the delay has passed.
//
// Does not: handle the other META names and http-equiv values (expiry,
// cache directives, cookies, robots): they change nothing here; follow a
// refresh itself (the page's timer does); or check where a refresh goes
// beyond what any link of the page may do (the frame's load checks that).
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
#include "net/loader.h"

struct HtmlLayoutState;
struct PageObject;

// A META element at its start (head or body): an http-equiv "refresh" with
// a CONTENT sets the page's refresh unless the document already has one.
// 1, or 0 out of memory.
int Html_MetaStart(HtmlLayoutState* state, PageObject* page, CellRef node);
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
