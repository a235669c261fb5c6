// The WML deck builder: turns a WML deck, textual (fed to the XML SAX
// parser) or binary (fed to the WBXML parser with the WML token tables),
// into a document tree, checking every element against the WML content
// model as it arrives, running the deck's access (referrer) check, and
// abandoning the deck on a fatal error.
//
// Does not: load anything, decode the text (textual decks come in the
// storage charset, UTF-8), post messages or step history itself (the
// hooks do), lay cards out, or substitute variables. Options 0 make every
// validation error end the deck; WML_DECK_TOLERANT takes implied ends,
// stray text and bad attributes.
//
// Feeding: the builder keeps the bytes fed so far (the parser reads them in
// place), so a deck may arrive in any cuts and builds the same tree.
#pragma once

#include <cstdint>
#include <string>

#include "base/text_build.h"
#include "markup/dom_tree.h"
#include "markup/sax_parser.h"
#include "markup/wbxml_parser.h"

// Parse options.
enum : uint32_t {
  WML_DECK_IGNORE_UNKNOWN = 1,  // unknown element and attribute names are skipped
  WML_DECK_TOLERANT = 2,        // implied ends, stray text, bad attributes, empty groups
  WML_DECK_IGNORE_GRAMMAR = 4,  // the parser's "ignore-grammer-error" feature
  WML_DECK_PERMIT_BAD_REF = 8,  // the parser's "permit-invalid-reference" feature
};

// State flags.
enum : uint32_t {
  WML_DECK_COMPLETE = 1,
  WML_DECK_RESTART = 8,     // the textual deck's charset became known: parse again
  WML_DECK_RESTARTED = 16,  // the deck was parsed again once
  WML_DECK_FATAL = 32,      // a fatal parse error was reported
  WML_DECK_PARSE_FAILED = 64,
  WML_DECK_DENIED = 128,    // access denied, or the parser answered unexpectedly
  WML_DECK_FAILURE = 224,
};

// Open flags: the WML containers open at the current position.
enum : uint32_t {
  WML_OPEN_WML = 1,
  WML_OPEN_HEAD = 2,
  WML_OPEN_TEMPLATE = 4,
  WML_OPEN_CARD = 8,
  WML_OPEN_P = 16,
  WML_OPEN_PRE = 32,
  WML_OPEN_EVENT = 64,   // anchor, do, onevent
  WML_OPEN_TASK = 128,   // go, noop, prev, refresh
  WML_OPEN_TIMER = 0x100,
  WML_OPEN_ENTITY = 0x200,  // inside the entity-reference callback
};

// What the builder needs of its surroundings (null slots: nothing done).
struct WmlDeckHooks {
  void* context;
  // The deck declared a charset: 1 when the text must be read again in it.
  int (*charset_declared)(void* context, int32_t charset);
  // A fatal parse error (exception may be null): 1 posted, 0 out of memory.
  int (*post_xml_error)(void* context, const SaxException* exception);
  // Access denied: the deck's URL, the referrer ("" none), domain and path.
  int (*post_access_denied)(void* context, const std::string& url, const std::string& referrer,
                            const std::string& domain, const std::string& path);
  // The deck is abandoned: step the window's history back.
  void (*abandon)(void* context);
};

struct WmlDeck {
  uint32_t options;       // WML_DECK_* options
  uint32_t state;         // WML_DECK_* state flags
  int32_t binary;         // 1 WBXML, 0 textual
  uint32_t open;          // WML_OPEN_*
  DomTree* tree;          // the tree built, not owned
  const Vocabulary* vocabulary;  // WML names of the nodes
  CellRef current;        // the element new content goes into
  SaxParser parser;       // the parse of this deck
  int32_t parser_made;    // 1 while `parser` must be terminated
  SaxInputSource input;   // over `bytes`
  std::string bytes;      // everything fed so far
  int32_t fed_final;      // the last block was fed
  const SaxTokenSource* source;  // the token source of the parser kind
  HandlerRef content_ref, error_ref, lexical_ref;
  SaxCallbacks callbacks;
  TextConverter converter;   // resolves "nbsp" and "shy" for the parser
  WbxmlTokenPair tokens;     // the WML token tables
  std::string url;           // the deck's URL
  std::string referrer;      // the load's referrer, "" none
  WmlDeckHooks hooks;
};

// Sets up a parse into `tree` (its root must exist): 1, or 0 out of
// memory (nothing left to release). `source` is the engine's XML or WBXML
// token source for the kind.
int Wml_DeckBegin(WmlDeck* deck, DomTree* tree, const Vocabulary* vocabulary,
                  const SaxTokenSource* source, int binary, uint32_t options,
                  const WmlDeckHooks* hooks, const char* url, const char* referrer);
// Feed results.
enum : int32_t {
  WML_FEED_MORE = 0,      // give more data
  WML_FEED_DONE = 1,      // the deck is complete
  WML_FEED_FAILED = -1,   // a failure bit is set; the tree is partial
  WML_FEED_RESTART = 2,   // feed the whole deck again from its first byte
};
// Hands on the next block (final: nothing follows).
int32_t Wml_DeckFeed(WmlDeck* deck, const char* data, int32_t length, int final);
// Empties the tree and makes a new parser for a restart: 1, or 0 failure.
int Wml_DeckRestart(WmlDeck* deck);
void Wml_DeckEnd(WmlDeck* deck);

// The names the parser treats as elements without content.
int Wml_IsEmptyElementName(const char* name, int32_t length);
// "nbsp" 160, "shy" 173, else 0.
uint32_t Wml_ResolveEntityName(const char* name, int32_t length);
// The referrer check of an access element: 1 passes.
int Wml_CheckAccess(const std::string& referrer, const char* domain, int32_t domain_length,
                    const char* path, int32_t path_length);
