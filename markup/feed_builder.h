// The feed tree builders: the document-type handlers of Atom
// (application/atom+xml, 31), RSS (application/rss+xml, 30) and RDF
// (application/rdf+xml, 29, which carries RSS 1.0) documents. The SAX
// parser reads the feed and each element becomes a node of its feed
// vocabulary (Atom, RSS, RDF, Dublin Core, Syndication, Content module),
// chosen through the namespace bindings; an element whose name no binding
// knows becomes an element of the unknown vocabulary and attributes no
// table knows are dropped.
//
// Markup of the HTML, XHTML, SMIL or SVG vocabularies inside a feed (Atom
// content in XHTML) is not built: it is captured whole, from its start tag
// (rewritten with every namespace binding in force made explicit) to its
// end tag as written, as one text node, so that it can be shown later as a
// page of its own. Named references resolve through the engine's HTML
// entity table; a reference to U+00A0 becomes a no-break-space node and
// one to U+00AD a soft-hyphen node.
//
// The builder keeps every byte of the document it was handed, so the
// captured ranges are whole whatever pieces the text came in, and the tree
// is the same for any cut of the input. The tree's parse position follows
// the builder (an element when it opens and again when it closes, a text
// node when it is added): the normaliser never walks past it.
//
// Does not: post messages itself (a fatal error goes through the hooks and
// leaves the tree built so far), walk the tree into a feed view (the
// normaliser does), or lay anything out.
#pragma once

#include <cstdint>

#include "markup/doc_handler.h"
#include "markup/sax_parser.h"

struct DocumentRecord;

// Per-document flags.
enum : uint32_t {
  FEED_BUILD_FINISHED = 1,
  FEED_BUILD_ERROR_REPORTED = 2,
  FEED_BUILD_NO_MEMORY = 4,
  FEED_BUILD_PARSE_FAILED = 8,
  FEED_BUILD_ENTITY = 16,    // an entity's character is being delivered
  FEED_BUILD_CDATA = 32,     // inside a CDATA section
  FEED_BUILD_CAPTURE = 64,   // capturing markup
};

// Entity modes: bit 0 resolves through the HTML entity table; without it,
// bit 1 accepts "nbsp" and bit 2 "shy".
enum : uint32_t {
  FEED_ENTITY_TABLE = 1,
  FEED_ENTITY_NBSP = 2,
  FEED_ENTITY_SHY = 4,
};

struct FeedBuilderHooks {
  void* context;
  // A fatal parse error of the record's document (exception may be null):
  // 1 posted, 0 out of memory.
  int (*post_xml_error)(void* context, DocumentRecord* record, const SaxException* exception);
};

struct FeedBuilder {
  DocTypeHandler base;             // first: the handler the dispatch entries name
  int32_t mimeType;                // 29 RDF, 30 RSS, 31 Atom
  int32_t ownNamespace;            // DOC_NS_RDF, DOC_NS_RSS_MODULE, DOC_NS_ATOM
  SaxTokenSource source;           // the engine's XML token source, tokens seen by the builder
  FeedBuilderHooks hooks;          // all null: nothing is posted
};

// Sets a builder of the MIME type (29, 30 or 31) up over the engine's XML
// token source: 1, or 0 for another type.
int Doc_InitFeedBuilder(FeedBuilder* builder, int32_t mime_type, SchemeRegistry* schemes,
                        const TextOptions* text_options, ResolverCallbacks* resolver_callbacks,
                        const VocabularyRegistry* vocabularies, const intptr_t* settings,
                        const SaxTokenSource* xml_source);
void Doc_TermFeedBuilder(FeedBuilder* builder);
void Doc_SetFeedBuilderHooks(FeedBuilder* builder, const FeedBuilderHooks* hooks);

// The per-document flags of a feed document's parser instance (0 when the
// instance is none of a feed builder's).
uint32_t Doc_FeedBuildFlags(const ParserInstance* instance);
// 1 when a feed document's parse took all it can of what its load
// delivered (up to a token still arriving) and waits for the load's next
// bytes; 0 while it has work, has ended, or is none of a feed builder's.
int Doc_FeedBuildWaitsForBytes(const ParserInstance* instance);

// The payload sizes of a feed source tree: the defaults (its nodes carry no
// extra words).
int32_t Doc_FeedSourceNodeSize(uint32_t kind, const NameRef* name, int32_t default_size);

// The by-name lookups of the name tables: the record, or null.
const void* Doc_LookupSmilElement(const char* name, int32_t length);
const void* Doc_LookupSmilAttr(const char* name, int32_t length);
const void* Doc_LookupAtomElement(const char* name, int32_t length);
const void* Doc_LookupAtomAttr(const char* name, int32_t length);
const void* Doc_LookupRssElement(const char* name, int32_t length);
const void* Doc_LookupRssAttr(const char* name, int32_t length);
const void* Doc_LookupRdfName(const char* name, int32_t length);
