// The engine pieces the document fuzz targets share: registries, a loader,
// the markup vocabularies, text options, resolver callbacks (with the
// document sniffers) and a record pool. A target derives its engine from
// DocFuzzBase and adds its builder.
#pragma once

#include <cstdint>

#include "base/text_build.h"
#include "fuzz/net_fuzz_support.h"
#include "markup/doc_driver.h"
#include "markup/doc_sniff.h"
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
