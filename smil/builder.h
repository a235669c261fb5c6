// The SMIL document builder: parses a SMIL presentation's bytes with the
// SAX parser into a document tree that holds only elements and attributes
// of the SMIL vocabulary.
//
// Does not: keep character data (but the text of `layout` elements, which
// may be a style sheet), keep attributes the vocabulary does not know, or
// build elements the player does not support: those are skipped with their
// whole content, however deeply nested. An element name the vocabulary
// does not know, or a built element whose requirement fails (an `img`
// without `src`, a `body` outside `smil`, ...), is a validity error
// "xml/vc-element": the parse ends, the partial tree stays, and the hooks
// post the error and step away from the document.
#pragma once

#include <cstdint>
#include <string>

#include "markup/doc_handler.h"
#include "markup/dom_tree.h"
#include "markup/sax_parser.h"
#include "markup/vocabulary.h"

// What the builder asks of its owner.
struct SmilBuilderHooks {
  void* context;
  // Posts the parse's fatal error for the host: 1, or 0 out of memory.
  int (*post_xml_error)(void* context, const SaxException* exception);
  // Leaves the failed document (the frame's history steps away).
  void (*abandon)(void* context);
  // A `layout` element of type "text/css" ended: makes and inserts its
  // style sheet. 1 done, 0 out of memory.
  int (*sheet_ended)(void* context, CellRef layout);
};

// Builder flags.
enum : uint32_t {
  SMIL_BUILD_FINISHED = 1,       // the document ended
  SMIL_BUILD_FATAL = 32,         // a fatal error was reported
  SMIL_BUILD_NO_MEMORY = 64,
  SMIL_BUILD_PARSE_FAILED = 128,
  SMIL_BUILD_FAILURE = SMIL_BUILD_FATAL | SMIL_BUILD_NO_MEMORY | SMIL_BUILD_PARSE_FAILED,
};

// Feed results.
enum : int32_t {
  SMIL_FEED_MORE = 0,    // give more data
  SMIL_FEED_DONE = 1,    // the document is complete (the tree is marked so)
  SMIL_FEED_FAILED = -1, // a failure flag is set; the tree is partial
};

struct SmilBuilder {
  uint32_t flags;                       // SMIL_BUILD_*
  DomTree* tree;                        // the tree built, not owned
  ParserInstance* session;              // the parse's names are looked up through it
  const Vocabulary* vocabulary;         // the SMIL vocabulary of the names
  DocTypeHandler own_handler;           // `session`'s handler when none was given
  ParserInstance own_session;           // `session` when none was given
  CellRef current;                      // the element new children go into
  int32_t skip_depth;                   // open elements inside a skipped subtree, 0 = building
  SaxParser parser;
  int32_t parser_made;                  // 1 while `parser` and `input` must be terminated
  SaxInputSource input;                 // over the block being written
  const char* window;                   // that block while it is parsed, else null
  int32_t window_length;                // its length, bytes
  int32_t used;                         // bytes of the document parsed before it
  std::string pending;                  // Smil_BuilderFeed's unread tail (a token still arriving)
  SaxTokenSource source;                // the engine's XML token source, tokens seen by the builder
  const MarkupToken* token;             // the token being dispatched, null between tokens
  HandlerRef content_ref, error_ref, lexical_ref;
  SmilBuilderHooks hooks;
  std::string url;                      // the document's URL, the parser's system id
};

// The bindings of a SMIL document's names: SMIL's for the default (-1) and
// for the SMIL vocabulary, else the vocabulary's own (a handler's
// bindingFor).
const NamespaceBinding* Smil_BindingFor(ParserInstance* instance, int32_t vocabulary, int32_t);

// Sets up a parse into `tree` (its root, the document node, must exist): 1,
// or 0 (nothing left to release). Names are looked up through the
// document's parse `session` (its default binding and its handler's
// bindingFor); without one, through `registry`'s vocabularies. `source`
// is the XML token source.
int Smil_BuilderBegin(SmilBuilder* builder, DomTree* tree, const VocabularyRegistry* registry,
                      const SaxTokenSource* source, const SmilBuilderHooks* hooks,
                      const char* url, ParserInstance* session = nullptr);
// Parses what it can of the block within `budget` milliseconds (negative:
// no limit; final: nothing follows the block): the bytes used, or -1 when
// a failure flag is set. What is left unused (a token still arriving, or
// the rest when the budget ran out) must be handed in again, at the start
// of the next block. Once the document is complete (SMIL_BUILD_FINISHED,
// the tree marked so) every block is used.
int32_t Smil_BuilderWrite(SmilBuilder* builder, const char* data, int32_t length, int final,
                          int32_t budget);
// Hands on the next block of a document fed whole or in pieces (final:
// nothing follows), keeping only a token still arriving until the next
// block: SMIL_FEED_*.
int32_t Smil_BuilderFeed(SmilBuilder* builder, const char* data, int32_t length, int final);
void Smil_BuilderEnd(SmilBuilder* builder);
