// Feed normalisation: a feed shows as two documents of the frame's chain,
// the feed's own tree (feed_builder.h) and a feed-view document: a header
// ITEM for the feed or channel and one ITEM per entry, each holding typed
// data nodes (TEXT, LINK, CONTENT, DATE, INTEGER; vocab_nodes.h). Two
// normalisers write it, the Atom one and the RSS one (which also reads RDF
// documents, RSS 1.0). They walk the source tree in time slices while it
// grows, never past the builder's insertion point, and hand each finished
// item to the item finaliser (Doc_FeedViewFinishItem), whose result the
// feed view lays out; each finished item becomes the view tree's insertion
// point, so it shows without waiting for the rest of the feed. The feed's
// title becomes the frame's when the frame has none.
//
// Decided here: content that an Atom feed gives with mode="base64" is
// decoded before its CONTENT node is written. A feed that ends early (a
// fatal error) still finishes its header and its open item.
//
// Does not: parse bytes (the normaliser has no write), lay anything out,
// or reach frames itself (the title goes through the hooks).
#pragma once

#include <cstdint>

#include "base/tree_store.h"
#include "markup/doc_driver.h"
#include "markup/doc_handler.h"

// Normaliser flags.
enum : uint32_t {
  FEED_NORM_DONE = 1,
  FEED_NORM_FAILED = 2,
  FEED_NORM_HEADER_DONE = 4,
};

// Item kinds of the view's ITEMs, and the kinds of their data nodes.
enum : uint32_t {
  FEED_ITEM_ENTRY = 0,
  FEED_ITEM_HEADER = 1,
  FEED_ITEM_HIDDEN = 14,  // an image or a text input
};

struct FeedNormalizerHooks {
  void* context;
  // Nonzero when the record's frame shows a title already.
  int (*has_title)(void* context, DocumentRecord* record);
  // The frame of the record takes the title (text in the charset).
  void (*set_title)(void* context, DocumentRecord* record, const char* text, int32_t length,
                    int32_t charset);
};

struct FeedNormalizer {
  DocTypeHandler base;        // first
  int32_t atom;               // 1 the Atom normaliser, 0 the RSS and RDF one
  FeedNormalizerHooks hooks;  // all null: no title is set
};

void Doc_InitFeedNormalizer(FeedNormalizer* normalizer, int atom, SchemeRegistry* schemes,
                            const TextOptions* text_options, ResolverCallbacks* resolver_callbacks,
                            const VocabularyRegistry* vocabularies, const intptr_t* settings);
void Doc_TermFeedNormalizer(FeedNormalizer* normalizer);
void Doc_SetFeedNormalizerHooks(FeedNormalizer* normalizer, const FeedNormalizerHooks* hooks);
// 1 when a normaliser's walk stands where its source is parsed, the source
// not yet complete: it has nothing to do until the source's parse moves on
// (0 too for an instance of another handler).
int Doc_FeedNormalizerWaits(const ParserInstance* instance);

// The document class of a feed source: its begin starts the view's
// document (`view`: the normaliser and the feed-view class) as the next of
// the frame's chain unless the record has a next document already; 1 on
// success or when there is one, 0 on failure.
struct FeedSourceClass {
  DocumentClass base;  // {Doc_FeedSourceBegin, Doc_FeedSourceNodeSize}
  DocTypePair view;
};
int Doc_FeedSourceBegin(DocumentRecord* record, const DocumentClass* document_class);

// The payload sizes of a feed-view tree: text nodes keep a word for their
// render record; feed-view elements the words of their kind.
int32_t Doc_FeedViewNodeSize(uint32_t kind, const NameRef* name, int32_t default_size);
