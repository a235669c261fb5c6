// The engine pieces the document fuzz targets share: registries, a loader,
// the markup vocabularies, text options, resolver callbacks (with the
// document sniffers) and a record pool. A target derives its engine from
// DocFuzzBase and adds its builder.
#pragma once

#include <cstdint>

#include "base/cs_names.h"
#include "base/text_build.h"
#include "fuzz/net_fuzz_support.h"
#include "markup/doc_driver.h"
#include "markup/doc_sniff.h"
#include "markup/html_builder.h"
#include "markup/script_text.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/scheme.h"

struct DocFuzzBase {
  TreeStore store;
  SchemeRegistry schemes;
  MimeRegistry mime;
  LoaderContext loader;
  VocabularyRegistry vocabularies;
  DomSettings dom;
  TextOptions text;
  int32_t group = 0;
  ResolverCallbacks callbacks;
  intptr_t settings[1] = {-1};  // parse budget: none
  DocumentRecord slots[DOC_POOL_RECORDS];
  DocumentRecordPool pool;
  DocumentRecordPool* pool_word = nullptr;
};

// Sets everything up once the fuzz heap is there; false when it is not.
inline bool DocFuzzInitBase(DocFuzzBase* e) {
  if (!SetUpNetFuzzHeap()) return false;
  Str_AtomTableInit();
  Coll_TreeInit(&e->store);
  Url_InitSchemeRegistry(&e->schemes, &e->store);
  Mime_InitRegistry(&e->mime, &e->store);
  Load_InitLoader(&e->loader, 0, 0, &e->mime, &e->schemes);
  Doc_InitVocabRegistry(&e->vocabularies);
  Doc_RegisterMarkupVocabularies(&e->vocabularies);
  Doc_InitDomSettings(&e->dom, &e->vocabularies);
  Cs_InitTextOptions(&e->text, nullptr);
  Load_InitResolverCallbacks(&e->callbacks, &e->group, &e->mime);
  e->callbacks.markup_sniff = Doc_SniffRootType;
  e->callbacks.custom_charset = Doc_SniffMetaCharset;
  Doc_InitRecordPool(&e->pool, e->slots, DOC_POOL_RECORDS, nullptr, &e->dom, &e->loader,
                     &e->callbacks);
  Doc_SetRecordPool(&e->pool_word, &e->pool);
  return true;
}

// An engine that parses HTML pages into one document chain, for targets that
// feed a page in chunks and add their own frame and script hooks.
struct HtmlDocFuzzBase : DocFuzzBase {
  HtmlSinkHandler html;
  DocumentClass html_class = {nullptr, nullptr};
  DocTypePair pair = {nullptr, nullptr};
  DocFrameHooks frames{};
  DocScriptHooks scripts{};
  DocumentChain chain;
};

// Text written into the page goes nowhere else.
inline int HtmlDocFuzzLoadWritten(void*, void*, StrAtom, int32_t, StrBuf, int32_t, uint32_t) {
  return 1;
}

// DocFuzzInitBase and the HTML builder, with the frame hooks in the pool; the
// target then fills in `scripts` and points the pool at them.
inline bool HtmlDocFuzzInit(HtmlDocFuzzBase* e) {
  if (!DocFuzzInitBase(e)) return false;
  if (!Doc_InitHtmlBuilder(&e->html, &e->schemes, &e->text, &e->callbacks, &e->vocabularies,
                           e->settings))
    return false;
  e->pair = {&e->html.base, &e->html_class};
  e->frames.load_written_text = HtmlDocFuzzLoadWritten;
  e->pool.frames = &e->frames;
  return true;
}

// Starts the chain on a new UTF-8 HTML memory load for `frame`; answers the
// load, or null when none could be made.
inline LoadHandle HtmlDocFuzzBegin(HtmlDocFuzzBase* e, void* frame) {
  LoadHandle handle = nullptr;
  StrAtom url = Str_AtomFromCStr("http://fuzz/");
  const int32_t made = Load_NewMemoryHandle(&e->loader, url, MIME_TEXT_HTML, CS_UTF8, 0, &handle);
  Str_AtomRelease(url);
  if (made != 0) return nullptr;
  Doc_InitChain(&e->chain, &e->pool_word);
  e->chain.frame = frame;
  Require(Doc_ChainBegin(&e->chain, handle, &e->pair) == 1);
  return handle;
}

// Services the load and the chain until the document ends or a bound on
// passes runs out, calling `check` after each pass; answers whether it ended.
inline int HtmlDocFuzzDrain(HtmlDocFuzzBase* e, int32_t length, void (*check)()) {
  int ended = 0;
  for (int i = 0; i < 8 * length + 256 && !ended; i++) {
    Load_Service(&e->loader, nullptr);
    int32_t wake = 0;
    ended = Doc_ChainService(&e->chain, &wake);
    check();
  }
  return ended;
}

// Traps unless the subtree at `node` is well formed: parent and sibling
// links agree, no cycle (bounded depth and count), text spans inside the
// text store, text nodes without children.
inline void DocFuzzCheckTree(DomTree* tree, CellRef node, int depth, int* count) {
  Require(depth < 4096 && ++*count < 1 << 20);
  TreeLinks* links = Coll_TreeLinks(&tree->store, node);
  const DomNodeType* type = Doc_NodeType(tree, node);
  Require(type != nullptr && type->kind <= DOM_KIND_TEXT);
  if (type->kind == DOM_KIND_TEXT) {
    auto* t = static_cast<DomTextPayload*>(Doc_NodePayload(tree, node));
    Require(t->offset >= 0 && t->length >= 0 && t->offset + t->length <= tree->textEnd);
    Require(links->first_child == 0);
  }
  CellRef previous = 0;
  for (CellRef c = links->first_child; c != 0; c = Coll_TreeLinks(&tree->store, c)->next) {
    Require(Coll_TreeLinks(&tree->store, c)->parent == node);
    if (previous != 0) Require(Coll_TreeLinks(&tree->store, c)->previous == previous);
    previous = c;
    DocFuzzCheckTree(tree, c, depth + 1, count);
  }
  if (links->first_child != 0)
    Require(Coll_TreeLinks(&tree->store, links->first_child)->previous == previous);
}
