// The HTML content sink: turns HTML text into a document tree. It owns an
// HTML tokenizer, pumps the arriving bytes through it and applies HTML's
// tree-building rules to each token: implicit HTML, HEAD and BODY, which
// start tags close which open elements, how stray table content is wrapped
// in implicit "_x_caption", "_x_tr" and "_x_td" elements, which end tags are
// honoured, raw-text elements, white space, and the element handling of
// LINK, STYLE, META, BASE, TITLE, SCRIPT and framesets (real, or flattened
// into tables for a handset); also markup fragments for script, and the
// generated page of a single image or object.
//
// Does not: run scripts itself (an inline SCRIPT's text is handed to the
// handler's HtmlSinkScripts at its end tag, and the input then waits while
// the handler says so; without them nothing runs and nothing waits; NOSCRIPT
// content is ordinary markup unless the frame hides it), load anything, lay out, decode attribute values (they are
// stored as written), build elements of other vocabularies than HTML (with
// namespaces processed, a tag in another namespace is skipped like an
// unknown name), or read the bytes itself: the caller feeds decoded text with Doc_HtmlSinkWrite, in chunks of
// any size, and ends it with Doc_HtmlEndDocument.
// What the sink asks of the page it builds for (the frame title, style
// sheets, content start, URL resolution, charset switches, mutation notices)
// goes through HtmlSinkServices, any slot of which may be null.
//
// Malformed markup never fails a parse; only running out of memory stops the
// sink (Doc_HtmlSinkWrite answers -1, what was built stays in the tree).
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "base/text_build.h"
#include "markup/dom_tree.h"
#include "markup/tokenizer.h"
#include "markup/vocabulary.h"

struct ParserInstance;

// Builder flags: the sink's state between tokens.
enum : uint32_t {
  SINK_IN_BODY = 0x1,               // a BODY (or the frameset that replaced it) is open
  SINK_IN_CELL = 0x2,               // flow content is allowed in the innermost table
  SINK_IN_SELECT = 0x4,             // a SELECT is open
  SINK_IN_IFRAME = 0x8,             // an IFRAME is open (its content is ignored)
  SINK_IN_APPLET = 0x10,            // an APPLET is open
  SINK_IN_MAP = 0x20,               // a MAP is open
  SINK_FRAMESET = 0x40,             // a FRAMESET was started (also while flattening)
  SINK_CONTENT_STARTED = 0x80,      // visible content has begun
  SINK_RESTART = 0x100,             // parse again from the start (charset change)
  SINK_STOP = 0x200,                // stop consuming tokens after the current one
  SINK_HEAD_ELEMENT = 0x400,        // a TITLE, SCRIPT, STYLE, META or LINK was just made
  SINK_CHARSET_DECIDED = 0x800,     // a declared charset was acted upon (once)
  SINK_BASE_SET = 0x1000,           // the first BASE HREF was taken
  SINK_SKIP_SPACE_START = 0x2000,   // drop white space after the last start tag
  SINK_SKIP_SPACE_END = 0x4000,     // drop white space after the last end tag
  SINK_DROP_NEWLINE = 0x8000,       // drop one line end at the start of the next text
  SINK_NODE_ADDED = 0x10000,        // the last tag created or closed a node
  SINK_XHTML = 0x20000,             // XHTML: empty-element tags are accepted
  SINK_NAMESPACES = 0x40000,        // namespace declarations are processed
  SINK_SCRIPT_PENDING = 0x80000,    // a SCRIPT waits for its end tag
  SINK_LAYOUT_NOTIFIED = 0x100000,  // the frame was told that content or a frameset begins
  SINK_FRAGMENT = 0x200000,         // a fragment is parsed: no notices, no parse position
  SINK_SCRIPT_DEFERRED = 0x400000,  // the pending SCRIPT has "defer": it runs after the load
};

// Frame options the sink reads.
enum : uint32_t {
  SINK_FRAME_NO_TABLES = 0x8,       // table markup is ignored
  SINK_FRAME_NO_PLUGINS = 0x10,     // NOEMBED content is markup
  SINK_FRAME_NO_FRAMES = 0x20,      // FRAMESET and FRAME are ignored; NOFRAMES content is markup
  SINK_FRAME_NO_IFRAMES = 0x40,     // IFRAME is ignored
  SINK_FRAME_HIDE_NOSCRIPT = 0x80,  // NOSCRIPT content is kept as text
  SINK_FRAME_NAMESPACES = 0x100,    // namespace declarations are processed
  SINK_FRAME_SCRIPTING = 0x200,     // scripts run in the frame: NOSCRIPT content is kept as text
};
// Frame-flattening setting bits.
enum : uint32_t {
  SINK_FLATTEN = 0x1,            // framesets become tables
  SINK_FLATTEN_IFRAMES = 0x2,    // frames become inline frames instead of links
  SINK_FLATTEN_SHARE_ROW = 0x4,  // frames share a row up to the column count
};
// Style-sheet registration flags.
enum : uint32_t {
  SINK_SHEET_INLINE = 0x20,
  SINK_SHEET_LINKED = 0x21,
  SINK_SHEET_ALTERNATE = 0x41,
  SINK_SHEET_IN_BODY = 0x80,
};
// Tree flag the sink sets when a second BODY tag's attributes were merged.
constexpr uint32_t kDomTreeBodyMerged = 8;
// Mutation codes sent to the page.
enum : int32_t { SINK_MUTATION_ELEMENT = 2, SINK_MUTATION_TEXT = 5, SINK_MUTATION_ATTRS = 9 };
// Token dispatch answers (the pump's sink answers).
enum : int { SINK_TOKEN_CONSUMED = 0, SINK_TOKEN_REFUSED = 2, SINK_TOKEN_ABORT = 3 };

// What the sink asks of the page and frame it builds for. Null slots: the
// request is not made (no title, no sheets, no notice); a null resolver
// leaves BASE and LINK without URLs.
struct HtmlSinkServices {
  void* context;  // first argument of every slot
  // The document has content (0) or is a frameset (1); 0 fails the token.
  int (*contentStart)(void* context, int frameset);
  int (*hasTitle)(void* context);  // 1 when the frame has a title already
  void (*setTitle)(void* context, const char* text, int32_t n, int32_t charset);
  // A linked sheet (url) or an inline one (url null) for `node` (0 for an
  // xml-stylesheet instruction): 1 registered, 0 out of memory.
  int (*addStyleSheet)(void* context, CellRef node, StrAtom url, uint32_t media, uint32_t flags);
  // Resolves text against base: 0 with a new *out, -6 out of memory, other
  // negative values when the text is no URL.
  int32_t (*resolveUrl)(void* context, StrAtom base, const char* text, int32_t n, int32_t charset,
                        StrAtom* out);
  // A declared charset: 1 when the document must be read again in it.
  int (*switchCharset)(void* context, int32_t charset);
  // A node was made or changed (SINK_MUTATION_*): 0 refuses (out of memory).
  int (*mutation)(void* context, int32_t code, CellRef node);
  // The document's base URL became `url` (BASE HREF); the page takes its
  // own reference when it keeps it.
  void (*baseChanged)(void* context, StrAtom url);
};

// What the sink asks about the scripts of the document it builds (installed
// by the handler after begin; null: scripts never run).
struct HtmlSinkScripts {
  void* context;  // first argument of every slot
  // Nonzero while the tokens fed must wait: a script's written text comes
  // before the rest of the input that ran it.
  int (*inputWaits)(void* context);
  // Nonzero while the text fed is written by a script or is a fragment: it
  // neither counts source lines nor moves source positions.
  int (*nested)(void* context);
  // Nonzero when no further script may run (the nesting limit is reached).
  int (*levelsFull)(void* context);
  // Runs an inline script's text (its first source line, the text's
  // charset): 1, or 0 out of memory.
  int (*run)(void* context, CellRef script, const char* text, int32_t n, int32_t line,
             int32_t charset);
  // An external script (its src text): the tokens after it wait until the
  // handler has its text or gives up. 1, or 0 out of memory.
  int (*external)(void* context, CellRef script, const char* src, int32_t n);
  // An inline script with "defer": its text runs after the document's
  // load. 1, or 0 out of memory.
  int (*deferred)(void* context, CellRef script, const char* text, int32_t n, int32_t line);
};

struct HtmlSinkInstance;
struct AttrCollector;
// Hooks of a handler derived from the HTML builder (a reduced-mode
// builder): a token hook that is set replaces the built-in handling of its
// kind and answers a dispatch answer (SINK_TOKEN_*); the attribute hook sees
// (and may edit) a new element's collected attributes before they are
// stored and answers how many to store (below 1: none).
enum : int {
  SINK_HOOK_TEXT = 0,
  SINK_HOOK_START_TAG = 1,
  SINK_HOOK_END_TAG = 2,
  SINK_HOOK_CDATA = 3,
  SINK_HOOK_DOCTYPE = 4,
  SINK_HOOK_COMMENT = 5,
  SINK_HOOK_PI = 6,
  SINK_HOOK_REFERENCE = 7,
  SINK_HOOK_COUNT = 8,
};
struct HtmlSinkHooks {
  int (*token[SINK_HOOK_COUNT])(HtmlSinkInstance* sink, const MarkupToken* token);
  int32_t (*attributes)(AttrCollector* collector, const HtmlElementInfo* element, CellRef node);
};

// The per-document options of a sink instance.
struct HtmlSinkOptions {
  uint32_t frameOptions;       // SINK_FRAME_*
  uint32_t flatten;            // SINK_FLATTEN_*
  int32_t charset;             // charset id of the text fed to the sink (its storage charset)
  int32_t sourceCharset;       // charset id of the document's source, -1: the same
  int32_t xhtml;               // nonzero: XHTML (empty-element tags)
  int32_t namespaces;          // nonzero: process namespace declarations (also SINK_FRAME_NAMESPACES)
  uint32_t defaultMedia;       // media mask of a sheet without "media"
  StrAtom documentUrl;         // the base URL until a BASE is taken (a reference is added)
  int32_t presetCharset;       // nonzero: the charset was fixed by the user or protocol
  const HtmlSinkHooks* hooks;  // a derived handler's hooks, or null
  // The document's parse session: the HTML binding and character
  // references are looked up through it. Null (a sink of its own): through
  // the tree's registry and the sink's converter.
  ParserInstance* session;
};

constexpr int32_t kSinkMaxAttributes = 254;  // the most an element keeps
constexpr int32_t kSinkTagNameCache = 16;    // longest tag name the sink remembers
constexpr int32_t kSinkTagCacheSlots = 32;   // tag names it remembers, a power of 2

// A tag name looked up in HTML's table and what it found.
struct SinkTagSlot {
  char name[kSinkTagNameCache];  // the name's bytes as written, exact case
  int32_t length;                // bytes in name, 0: nothing remembered
  const HtmlElementInfo* info;   // the table's record for it, null when none
};

constexpr int32_t kSinkAttrCacheSlots = 16;  // attribute names remembered, a power of 2

// An attribute name looked up through the HTML binding on an element, and
// what it found.
struct SinkAttrSlot {
  char name[kSinkTagNameCache];     // the name's bytes as written, exact case
  int32_t length;                   // bytes in name, 0: nothing remembered
  const HtmlElementInfo* element;   // the element it was looked up on
  const HtmlAttrRecord* record;     // the binding's record for it, null when none
};

// One attribute of the tag being turned into an element.
struct SinkAttrEntry {
  NameRef name;       // HTML attribute (indexed), or an interned name; word 0 = removed
  const char* value;  // source bytes, null for an attribute without value
  int32_t length;     // bytes
};
// The attributes of one tag, before they are stored.
struct AttrCollector {
  const Vocabulary* html;                     // the tree's HTML vocabulary (ids)
  const Vocabulary* generic;                  // the generic one (names no table holds)
  int32_t count;                              // entries in use
  uint32_t seen[8];                           // 256-bit set of attribute ids collected
  SinkAttrEntry entries[kSinkMaxAttributes];  // in source order
};

// The builder state of a parse interrupted by a fragment.
struct HtmlSinkSaved {
  uint32_t flags;      // builder flags
  CellRef current;     // current node
  uint32_t rawBits;    // the tokenizer's raw-text bits
  int32_t rawElement;  // raw-text element
  int32_t tableDepth;  // open tables
  int32_t preDepth;    // open PREs
  CellRef openForm;    // open FORM
  int32_t scriptLine;  // inline script line
  CellRef parseNode;   // the tree's parse position
  int32_t parseEdge;
  uint32_t parsePoint;   // the tree's DOM_TREE_PARSE_POINT bit
  int64_t sourceBase;    // source bytes consumed
  CellRef lineText;      // text node a next line continues
  const uint8_t* chunk;  // the write in progress
  CellRef heldText;      // text node the rest of a held line continues
};

// A namespace declaration met in the document (while namespaces are
// processed); it lasts until its scope node becomes current again.
enum : uint32_t { SINK_NS_SCOPED = 1 };  // the scope is assigned
struct HtmlNsDecl {
  uint32_t flags;  // SINK_NS_*
  StrAtom prefix;  // empty text for the default namespace; one reference
  StrAtom uri;     // the namespace name as written (empty: none); one reference
  CellRef scope;   // the node whose becoming current again ends the declaration
};

struct HtmlSinkInstance {
  DomTree* tree;                     // the document's tree (not owned)
  const HtmlSinkServices* services;  // never null after begin
  HtmlSinkOptions options;
  uint32_t flags;           // SINK_* builder flags
  CellRef current;          // the element new nodes are appended to
  int32_t rawElement;       // tag id whose end tag ends raw-text mode, -1 none
  int32_t tableDepth;       // open TABLE elements
  int32_t preDepth;         // open PRE elements
  CellRef openForm;         // the FORM that is open, 0 none
  int32_t lineCount;        // line ends consumed so far
  int32_t scriptLine;       // 1-based line of the inline script being read
  int64_t sourceBase;       // source bytes consumed by earlier writes
  const uint8_t* chunk;     // the bytes of the write in progress
  CellRef lastText;         // the text node the current text token stored into
  CellRef lineText;         // the last text token's node when that token ended a line
  CellRef heldText;         // the node of text handed on while the input stalled, which
                            //   the rest of its line continues
  int32_t handOn;           // nonzero: the writes are all that came for now
                            //   (Doc_HtmlSinkWriteHeld, or set around a reader's pump)
  StrAtom baseUrl;          // the document base (BASE or the document URL)
  StrAtom defaultTarget;    // the last BASE TARGET, or null
  int32_t failed;           // out of memory stopped the sink
  int32_t ended;            // the end of the document was built
  HtmlTokenizer tokenizer;  // HTML class, sink-driven raw-text bits
  MarkupTokenizerClass tokenizerClass;
  SinkWriter writer;
  PipeSink sink;
  Pump pump;
  PipeSource source;
  TextOptions textOptions;  // entity lookup, C1 controls as windows-1252
  TextConverter converter;
  AttrCollector attrs;
  CellRef fragment;     // the detached document node a fragment builds into, 0 none
  HtmlSinkSaved saved;  // the parse's state while a fragment is parsed
  CellRef lastOpened;                   // the element Doc_HtmlOpenElement made last
  const NamespaceBinding* htmlBinding;  // the binding of HTML (namespace 0), null without registry
  HtmlNsDecl* nsDecls;                  // Mem_Alloc'd; searched from the end (innermost first)
  int32_t nsCount;                      // declarations in use
  int32_t nsCapacity;                   // room in nsDecls
  const HtmlSinkScripts* scripts;       // the document's scripts, null: none run
  // Tag names looked up in HTML's table (a page repeats a few dozen tags),
  // each in the slot its length and end bytes pick.
  SinkTagSlot tagCache[kSinkTagCacheSlots];
  // Attribute names looked up through the HTML binding, the same way.
  SinkAttrSlot attrCache[kSinkAttrCacheSlots];
};

// Sets up the instance over an initialised tree (with its settings) and
// starts the document: HTML and HEAD exist, HEAD is current. 1, or 0 when
// out of memory (the instance is ended).
int Doc_HtmlSinkBegin(HtmlSinkInstance* sink, DomTree* tree, const HtmlSinkServices* services,
                      const HtmlSinkOptions* options);
// Feeds decoded text (the whole document need not be there): the bytes
// consumed (a token cut by the chunk's end waits for the next write, which
// must repeat the unconsumed bytes), or -1 when out of memory stopped it.
// With `final` everything is consumed.
int32_t Doc_HtmlSinkWrite(HtmlSinkInstance* sink, const uint8_t* bytes, int32_t n, int final);
// A write of all that came while the input stalls (its server holds the
// rest): the text of an unfinished line goes into the tree as far as it
// came, except in preformatted text (whose TABs are expanded by column) and
// raw text; the rest of the line, when it comes, continues the same text
// node, so the tree is the one a whole input builds. Same answer.
int32_t Doc_HtmlSinkWriteHeld(HtmlSinkInstance* sink, const uint8_t* bytes, int32_t n);
// Ends the document (once): BODY guaranteed, everything closed, text store
// in reuse mode.
void Doc_HtmlEndDocument(HtmlSinkInstance* sink);
// Releases what the instance holds (not the tree).
void Doc_HtmlSinkRelease(HtmlSinkInstance* sink);
// After a write left SINK_RESTART set (a declared charset must be acted
// upon): the tree is rebuilt empty and the document begins again; the
// caller feeds it from its first byte in the new charset. 1, or 0 when out
// of memory.
int Doc_HtmlSinkRestart(HtmlSinkInstance* sink, int32_t charset);

// The built-in handling of a start or empty-element tag, for a derived
// handler's start-tag hook: the tag is built as `as` when given (a renamed
// element), else as the element its name looks up. SINK_TOKEN_CONSUMED, or
// SINK_TOKEN_ABORT when out of memory stopped the sink.
int Doc_HtmlBuiltinStartTag(HtmlSinkInstance* sink, const MarkupToken* token,
                            const HtmlElementInfo* as);
// The built-in handling of an end tag, for a derived handler's end-tag hook.
int Doc_HtmlBuiltinEndTag(HtmlSinkInstance* sink, const MarkupToken* token);
// The built-in handling of any token (what a hook that is not set does).
int Doc_HtmlBuiltinToken(HtmlSinkInstance* sink, const MarkupToken* token);

// The pipe's write function: SINK_TOKEN_*.
int Doc_HtmlDispatchToken(PipeSink* pipe, const FilterToken* token, void* instance);

// Building primitives.
int Doc_HtmlOpenElement(HtmlSinkInstance* sink, const HtmlElementInfo* info, const char* attrs,
                        int32_t length, int32_t source_offset);
CellRef Doc_HtmlAddEmptyElementNode(HtmlSinkInstance* sink, const HtmlElementInfo* info,
                                    const char* attrs, int32_t length, int32_t source_offset);
int Doc_HtmlAddEmptyElement(HtmlSinkInstance* sink, const HtmlElementInfo* info, const char* attrs,
                            int32_t length, int32_t source_offset);
void Doc_HtmlCloseCurrent(HtmlSinkInstance* sink);
void Doc_HtmlCloseElements(HtmlSinkInstance* sink, int32_t count);
// Walks up from the current node: mode bit 0 takes `key` as a content-flag
// mask (else an HtmlElementInfo*); bit 1 also stops at a TABLE, bit 2 at a
// SELECT. The count of elements up to the stopping one, 0 when none; *info
// the stopping element's.
enum : int { SINK_FIND_FLAGS = 1, SINK_FIND_STOP_TABLE = 2, SINK_FIND_STOP_SELECT = 4 };
int32_t Doc_HtmlFindOpen(HtmlSinkInstance* sink, uintptr_t key, const HtmlElementInfo** info,
                         int mode);
int Doc_HtmlAddText(HtmlSinkInstance* sink, const char* bytes, int32_t n, int white_only);
const HtmlElementInfo* Doc_HtmlCurrentInfo(HtmlSinkInstance* sink);

// Attribute collection.
void Doc_AttrCollectorInit(AttrCollector* collector, const Vocabulary* html,
                           const Vocabulary* generic);
// Collects the tag's attributes: known names by id (the first of an id
// wins); other names only on APPLET, EMBED and OBJECT. The entry count, or
// -1 out of memory.
int32_t Doc_AttrCollectorParse(AttrCollector* collector, const HtmlElementInfo* element,
                               const char* text, int32_t length);
// The same with the names looked up by `lookup`: 1 with the HTML record of
// a name (null: not an HTML name), 0 to leave the attribute out. The
// element the attributes belong to comes along, so a binding may refuse
// an attribute on some elements only.
using SinkAttrLookupFn = int (*)(void* context, const HtmlElementInfo* element, const char* name,
                                 int32_t n, const HtmlAttrRecord** info);
int32_t Doc_AttrCollectorParseWith(AttrCollector* collector, const HtmlElementInfo* element,
                                   const char* text, int32_t length, SinkAttrLookupFn lookup,
                                   void* context);
// By id (name null) or by name (interned): the entry index, -1 when that id
// is present already or the collector is full, -6 out of memory.
int32_t Doc_AttrCollectorAdd(AttrCollector* collector, const char* name, int32_t id_or_length,
                             const char* value, int32_t length);
int32_t Doc_AttrCollectorFind(const AttrCollector* collector, int32_t id, const char** value,
                              int32_t* length);
void Doc_AttrCollectorRemove(AttrCollector* collector, int32_t index);
// A new list of the named entries: 1 with *list (0 when there are none), 0
// out of memory.
int Doc_AttrCollectorBuild(AttrCollector* collector, DomTree* tree, CellRef* list);
void Doc_AttrCollectorClear(AttrCollector* collector);

// Namespaces (with SINK_NAMESPACES). Read: every "xmlns" and "xmlns:p"
// attribute of a tag becomes a declaration without scope (0, or 3 out of
// memory). Scope: the unscoped ones get `scope`. Drop: those scoped to
// `scope` end. Free: all end.
int Doc_HtmlReadNamespaceDecls(HtmlSinkInstance* sink, const char* attrs, int32_t length);
int Doc_HtmlAddNamespaceDecl(HtmlSinkInstance* sink, const char* prefix, int32_t prefix_length,
                             const char* uri, int32_t uri_length);
void Doc_HtmlScopeNamespaceDecls(HtmlSinkInstance* sink, CellRef scope);
void Doc_HtmlDropNamespaceDecls(HtmlSinkInstance* sink, CellRef scope);
void Doc_HtmlFreeNamespaceDecls(HtmlSinkInstance* sink);
// The namespace name bound to a prefix (empty span: the default namespace),
// innermost declaration first; null when none is declared.
StrAtom Doc_HtmlFindNamespace(HtmlSinkInstance* sink, const char* prefix, int32_t length);
// Splits a qualified name at its first ":" into *local and the binding of
// its prefix: the declared namespace's (null for one no vocabulary binds),
// or, undeclared, the HTML binding. An element's name without prefix takes
// the default declaration; an attribute's takes the HTML binding.
const NamespaceBinding* Doc_HtmlResolvePrefix(HtmlSinkInstance* sink, const char* name,
                                              int32_t length, int is_attribute, const char** local,
                                              int32_t* local_length);
// 1 when a binding builds HTML elements (HTML, XHTML; any with no registry).
int Doc_HtmlIsHtmlBinding(const HtmlSinkInstance* sink, const NamespaceBinding* binding);
// Collects a tag's attributes namespace-aware: "xmlns" ones are left out,
// unprefixed names are HTML ones, prefixed ones are looked up through their
// prefix's binding; names no HTML binding knows are kept (by qualified name)
// only on APPLET, EMBED and OBJECT. The count, or -1 out of memory.
int32_t Doc_HtmlCollectNsAttributes(AttrCollector* collector, const HtmlElementInfo* element,
                                    const char* text, int32_t length, HtmlSinkInstance* sink);

// Fragments: markup a script assigns to an element, parsed into a detached
// document node (under the tree's holder) with the raw-text mode of the
// context element, while the document's own parse waits. Begin: 0, -2 a
// fragment is open, -8 the context is a document node or the HTML element,
// -6 out of memory. The text goes in with Doc_HtmlSinkWrite (final); End
// closes what the fragment opened, restores the parse and answers the holder.
int32_t Doc_HtmlBeginFragment(HtmlSinkInstance* sink, CellRef context, int plain_text);
CellRef Doc_HtmlEndFragment(HtmlSinkInstance* sink);

// A generated document that shows one object: BODY holding IMG src=url
// (`image` set) or, with "scroll=no marginwidth=0 marginheight=0", OBJECT
// width/height 100% with the type's name and data=url; then the document
// ends. 1, or 0 when out of memory.
int Doc_HtmlSinkObjectDocument(HtmlSinkInstance* sink, int image, StrAtom url, const char* type);

// Script text trimming: a last line "-->" is cut unless it holds "//".
void Doc_TrimScriptText(const char** text, int32_t* length);
