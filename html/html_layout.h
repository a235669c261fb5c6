// The HTML layout handler: the presentation class of HTML and XHTML
// documents (the LayoutHandler of kind 0), the per-frame state it keeps in
// the frame's binding, and the element cascade that writes every element's
// declarations at six levels: the element defaults and the default style
// sheet (0x20), the user style sheet (0x40), the presentational attributes
// (0x60), the author style sheets (0x80), the style attribute (0xA0) and the
// handler's own defaults (0xC0), each level overriding the ones below it
// property by property and none overriding a locked declaration.
//
// Does not: queue DOM changes (dom_changes.h installs those slots), match
// selectors (the page's rule store does: css_cascade.h), or compute
// styles. A declaration put that would pass the block's size limit is
// dropped (decl_block.h counts it).
//
// Results: 1 done, 0 out of memory, unless a function says otherwise.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "markup/dom_tree.h"
#include "markup/layout_handler.h"
#include "style/css_cascade.h"
#include "style/decl_block.h"

struct SchemeRegistry;
struct VisitedStore;

// The presentation metrics: 21 signed words, counted from 0. Every reader
// names its word through these constants.
enum : int32_t {
  HTML_METRIC_BLOCKQUOTE_TOP = 0,     // 0-3: BLOCKQUOTE margins top, right, bottom, left (px)
  HTML_METRIC_LIST_TOP = 4,           // DL and top-level list margin-top (px)
  HTML_METRIC_LIST_BOTTOM = 5,        // DL and top-level list margin-bottom (px)
  HTML_METRIC_HEADING_FIRST = 8,      // 8-19: H1..H6 margin top and bottom, in pairs (scaled)
  HTML_METRIC_DD_INDENT = 20,         // the start indent of a DD (px)
  HTML_METRIC_COUNT = 21,
};

struct HtmlPresentationMetrics {
  int32_t words[HTML_METRIC_COUNT];  // see HTML_METRIC_...
};

extern const HtmlPresentationMetrics kHtmlDefaultMetrics;

// The start indent of DIR, MENU, OL and UL (px).
enum : int32_t { HTML_LIST_INDENT = 30, HTML_DEFAULT_BASE_FONT_SIZE = 3 };

// The handler record: the generic slots, then the HTML words.
struct HtmlLayoutHandler {
  LayoutHandler base;                // kind LAYOUT_KIND_HTML
  HtmlPresentationMetrics metrics;   // copied at init
  int32_t default_base_font_size;    // 3
  // A variant's own activation of links: called when the box build gave a
  // link element its link record (element: its page record); 1, or 0 out
  // of memory. Null for HTML.
  int (*link_made)(struct HtmlBoxBuild* build, CellRef node, CellRef element);
  // Called as the box build enters an element, before its rules are
  // matched; 1, or 0 out of memory. Null for HTML.
  int (*element_entered)(struct HtmlBoxBuild* build, CellRef node);
  // Called as the box build leaves an element, before its boxes close; 1,
  // or 0 out of memory. Null for HTML.
  int (*element_left)(struct HtmlBoxBuild* build, CellRef node);
};

// Link state of the enclosing link, for the cascade's state mask.
enum : uint32_t { HTML_LINK_NONE = 0, HTML_LINK_UNVISITED = 2, HTML_LINK_VISITED = 4 };

// Frame view flags the element defaults read.
enum : uint32_t {
  HTML_VIEW_FIT_TO_WIDTH = 4,    // widths shrink into the pane; cells note their content
  HTML_VIEW_SHOW_NOEMBED = 16,   // NOEMBED content is shown
  HTML_VIEW_SHOW_NOFRAMES = 32,  // NOFRAMES content is shown
};
// Frame flags the element defaults read.
enum : uint32_t {
  HTML_FRAME_SCRIPTS_OFF = 0x200,   // scripts do not run in this frame
  HTML_FRAME_HIDE_NOSCRIPT = 0x1000,
};

// What the cascade reads of the page, the frame and the engine. The page's
// parts are borrowed: the state frees none of them.
struct HtmlPageContext {
  DeclStore* decls;                 // the page's declaration store
  CssParser* parser;                // the page's rule store, null: no style sheets
  const SchemeRegistry* schemes;    // URL resolution, may be null
  StrAtom base_url;                 // the document's base (or its own) URL, may be null
  int32_t charset;                  // the document's charset id
  int32_t margin_width;             // the frame's margins (px), -1 when it has none
  int32_t margin_height;
  int32_t page_margin_h;            // the engine's default page margins (px)
  int32_t page_margin_v;
  uint32_t view_flags;              // HTML_VIEW_...
  uint32_t frame_flags;             // HTML_FRAME_...
  int scripts_enabled;              // the engine's script setting
  int32_t frame_mode;               // the frame's table-layout mode (1: plain boxes, 2: columns may wrap)
  VisitedStore* visited;            // the frame's visited links, null: every link unvisited
  int meta_headers_win;             // a response header wins over a META of its name
};

// Atoms (font families, URLs) an element's writer names: the writer holds
// no reference on them, so the state holds one until the block is stored.
enum : int32_t { HTML_HELD_ATOMS = 8 };

// What every cell of a table reads from the TABLE element, looked up for its
// first cell and kept for the others while one build step runs.
struct HtmlTableMemo {
  CellRef table;          // the TABLE element described, 0 = nothing kept
  uint32_t border_color;  // its bordercolor, kDocNoColor when absent or invalid
  int32_t padding;        // its cellpadding in px, -1 when absent
};

// The HTML state of a frame: its binding, then the HTML fields.
struct HtmlLayoutState {
  LayoutBinding binding;     // generic words; binding.tree is the document
  int32_t phase;             // build phase 0-4
  uint32_t flags;            // build flags (HTML_BUILD_...)
  uint32_t link_state;       // HTML_LINK_...
  // The dynamic states (CSS_STATE_HOVER, _ACTIVE, _FOCUS) the cascade
  // matches beside the link state; set only while an element is restyled
  // for a new state, else 0.
  uint32_t dynamic_states;
  uint32_t base_font_color;  // from BASEFONT COLOR, 0xFF000000 none
  int32_t base_font_size;    // 1-7, from BASEFONT SIZE; starts at the handler's default
  uint32_t body_text_color;  // the BODY's computed colour
  HtmlPageContext page;      // set by the caller before the build
  const CssCascadeList* matched;  // the element the cascade is writing: its matched rules
  StrAtom held[HTML_HELD_ATOMS];  // one reference each, until Html_ReleaseHeldAtoms
  int32_t held_count;
  HtmlLayoutState* next_bound;    // the list of states bound to frames (html_frames.h)
  // The format step's walks and questions (incremental_build.h): made by
  // attach (slot 2), freed by release (slot 1); null in a state started by
  // hand, whose builder keeps its own.
  struct HtmlIncrementalBuild* build;
  // Queued DOM changes (dom_changes.h): made on the first change, freed by
  // release; null while there was none.
  struct HtmlChangeQueue* changes;
  // Kept only while a format step runs (keep_table_memo): between steps a
  // script may change the table's attributes.
  HtmlTableMemo table_memo;
  bool keep_table_memo;
};

enum : uint32_t {
  HTML_BUILD_DONE = 0x1,  // stopped, or the document is completely built
  HTML_BUILD_FAILED = 0x2,
  HTML_BUILD_STARTED = 0x4,
};

// ---- The handler record ----

// The metrics of the state's handler (the built-in ones without a handler).
const HtmlPresentationMetrics& Html_Metrics(const HtmlLayoutState* state);

// Fills the record; null metrics take kHtmlDefaultMetrics.
void Html_InitLayoutHandler(HtmlLayoutHandler* handler, const HtmlPresentationMetrics* metrics);
// The slots take the binding as the first member of an HtmlLayoutState: a
// frame that binds this handler keeps the whole state.
// Slot 2: sets the state's HTML words to their starting values.
int Html_AttachLayout(LayoutBinding* binding, LayoutHandler* handler, DocumentRecord* record,
                      void* frame);
// Slot 3: one format step of the attached build (Html_FormatStep).
uint32_t Html_FormatStepSlot(LayoutBinding* binding);
// Slot 4: marks the build stopped.
void Html_StopLayout(LayoutBinding* binding);
// Slot 1: frees the attached build (nothing of the frame's).
void Html_ReleaseLayout(LayoutBinding* binding, int32_t mode);
// Starts a state by hand (what attach does), for builders without a frame.
void Html_StartState(HtmlLayoutState* state, HtmlLayoutHandler* handler, DomTree* tree);
// Drops the kept table words; keep says whether new ones may be kept (only
// while a format step runs).
void Html_ForgetTableMemo(HtmlLayoutState* state, bool keep);

// Payload bytes of a DOM node of the HTML kind (node kind, its name or null,
// the builder's default): the DOM builders of HTML documents ask it for
// every new node.
int32_t Html_NodePayloadSize(uint32_t node_kind, const NameRef* name, int32_t default_size);

// ---- The element cascade ----

// Matches the element against the page's rules: 0 with the list (null when
// nothing matched), -5 without a rule store (*out null), -6 out of memory.
int Html_MatchStyleRules(HtmlLayoutState* state, CellRef node, const CssCascadeList** out);
// The same for an element of another document view (a WML card's link):
// the page's rule matching with the document's base URL.
int Html_MatchDocumentRules(HtmlLayoutState* state, const CssDocument* document, CssNode element,
                            const CssCascadeList** out);
// A walk over the matched list's winners in the states (CSS_STATE_*,
// the base state always included), through the page's rule store: 1, or 0
// when it could not start. End every walk begun.
int Html_BeginRuleWalk(HtmlLayoutState* state, const CssCascadeList* matched, uint32_t states,
                       CssCascadeCursor* cursor);
void Html_EndRuleWalk(HtmlLayoutState* state, CssCascadeCursor* cursor);

// Slot 5: writes the element's declarations, level by level, into the open
// writer. `matched` is the element's matched list (may be null); through
// the slot it comes as the payload argument, since the DOM node keeps no
// matched-rules word of its own.
int Html_ComputeElementCascade(HtmlLayoutState* state, CellRef node,
                               const CssCascadeList* matched, DeclWriter* writer);
// Opens a writer on the page's store, runs the cascade and stores the block
// in *block (released first); 1, or 0 out of memory (*block 0). `parent` is
// the parent element's computed block (the inherited direction), 0 none.
int Html_BuildElementDecls(HtmlLayoutState* state, CellRef node, const CssCascadeList* matched,
                           CellRef parent, CellRef* block);

// What an element's declarations follow from, beside its matched rules, the
// parent's block, the state's link and dynamic states, its base font size
// and the page's base URL.
enum HtmlPresentationSource : int32_t {
  HTML_FOLLOWS_MORE = 0,            // more: its surroundings, or the rules change the state
  HTML_FOLLOWS_TAG = 1,             // its tag (and the attributes its rules read)
  HTML_FOLLOWS_TAG_AND_PARENT = 2,  // those and its parent node (Html_PresentationContext)
};

// A set of HTML attribute ids (HTML_ATTR_...).
struct HtmlAttrSet {
  static constexpr int32_t kIds = 192;
  uint64_t words[3];  // bit (id AND 63) of word id / 64
  bool Has(int32_t id) const {
    return id >= 0 && id < kIds && ((words[id >> 6] >> (id & 63)) & 1u);
  }
  // False for an id the set cannot hold.
  bool Add(int32_t id) {
    if (id < 0 || id >= kIds) return false;
    words[id >> 6] |= uint64_t{1} << (id & 63);
    return true;
  }
};

// The attributes of an element its presentational rules read, in the order
// of its attribute list.
enum : int32_t { HTML_READ_ATTRIBUTES_MAX = 4 };
struct HtmlReadAttributes {
  int32_t count;  // 0..HTML_READ_ATTRIBUTES_MAX
  struct {
    int32_t id;      // HTML_ATTR_...
    int32_t offset;  // the value's span in the document's text store, -1: no value
    int32_t length;  // bytes
  } items[HTML_READ_ATTRIBUTES_MAX];
};

// Whether the element's declarations follow from its tag, the values of
// the attributes its rules read (put in *read), its matched rules, the
// parent's block and the state's words named above alone
// (HTML_FOLLOWS_TAG), or from those and a node around it
// (HTML_FOLLOWS_TAG_AND_PARENT), so that an element equal in those gets the
// same block: the handler runs the HTML cascade, no presentational rule of
// the tag looks further, and every attribute of the element is an HTML one
// known by id (at most HTML_READ_ATTRIBUTES_MAX of them read).
HtmlPresentationSource Html_ElementDeclsFollowFrom(const HtmlLayoutState* state, CellRef node,
                                                   int32_t tag, HtmlReadAttributes* read);
// Whether two elements' read attributes (Html_ElementDeclsFollowFrom) are
// the same attributes with the same values.
bool Html_SameReadAttributes(const HtmlLayoutState* state, const HtmlReadAttributes& a,
                             const HtmlReadAttributes& b);

// The declarations of what comes after the element's content: its matched
// rules of every origin under the after state, on a writer inheriting from
// `parent` (the element's computed block), stored in *block (released
// first); 1, or 0 out of memory.
int Html_BuildAfterDecls(HtmlLayoutState* state, const CssCascadeList* matched, CellRef parent,
                         CellRef* block);

// Takes over the caller's reference on an atom until the element's block
// is stored: 1, or 0 when the state holds as many as it can (the reference
// is then dropped and the caller writes nothing).
int Html_HoldAtom(HtmlLayoutState* state, StrAtom atom);
// Drops the held references; call after ending the writer the cascade
// wrote into (Html_BuildElementDecls does).
void Html_ReleaseHeldAtoms(HtmlLayoutState* state);

// The matched winners of one origin (0-3, -1 all) for the state's link
// state, copied into the writer at its level.
void Html_ApplyMatchedRules(HtmlLayoutState* state, const CssCascadeList* matched,
                            int32_t origin, DeclWriter* writer);
// The image an element's own matched rules give its list marker: the first
// winning list-style-image that names a URL (an inherited or "none" value
// gives none), in *url (null without one; the rules' store keeps it). 1, or
// 0 when the rules cannot be walked.
int Html_MatchedListImage(HtmlLayoutState* state, const CssCascadeList* matched, StrAtom* url);

// ---- Tree questions ----

// The render record (DomElementPayload::renderRecord) of the nearest
// ancestor element that has one; 0 when none. Text runs and child boxes are
// opened under it.
CellRef Html_EnclosingRecord(const HtmlLayoutState* state, CellRef node);

// The number of OL, UL, DIR and MENU elements among node and its ancestors,
// and the nearest of them (0 when none).
int32_t Html_ListDepth(const HtmlLayoutState* state, CellRef node);
CellRef Html_EnclosingList(const HtmlLayoutState* state, CellRef node);
// Whether the element has no attribute list at all (or no node is given):
// most elements of a long page carry none, and a reader of several of its
// attributes then learns at once that each is absent. Nodes of other kinds
// answer false and take the ordinary lookups.
bool Html_HasNoAttributes(const HtmlLayoutState* state, CellRef node);
// The value span of an attribute (name NUL-terminated, case ignored): 1 with
// the bytes, 0 when absent; *value is null for an attribute without value.
int Html_GetAttribute(const HtmlLayoutState* state, CellRef node, const char* name,
                      const char** value, int32_t* length);
// An attribute value (bytes as Html_GetAttribute gave them) with its
// character and entity references expanded, in the document's charset: a
// new StrBuf the caller frees, null when it cannot be decoded or memory
// runs out.
StrBuf Html_DecodeAttribute(const HtmlLayoutState* state, const char* value, int32_t length);
