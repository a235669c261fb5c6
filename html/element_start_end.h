// Element start and end: what the box-building walk does for every HTML
// element it enters and leaves. The start picks, per tag, the ordinary
// element box, a dedicated builder (line breaks, rules, images, marquees,
// table parts, numbered list items) or no box at all; the end closes what
// the start opened. Both keep the build flags that switch text off in the
// head, in TITLE and SCRIPT, and the one link-state word: a link nested in
// a link (invalid markup) ends the outer link's state at the inner end.
//
// The root and the BODY are built together when BODY starts, the canvas
// taking the root's background, or the BODY's when the root has none. A
// document without BODY lays out its root's content: the root is built
// alone, and text comes on, when what follows HEAD (or the first element
// when there is no HEAD) is not a BODY.
//
// With a page, every element that got a render record tells the page what
// it needs to know: event-handler attributes on the element's page record
// (BODY's on the document's, as window handlers; the first registration
// of a code wins), a link's URL, target, shortcut key, tab index and
// state, a label's target, an image's map name and server-side map, and
// IDs and anchor names in the page's name index.
//
// Tables, frame sets, frames and inline frames go to their handlers
// (element_handlers.h), form elements to theirs (form_handlers.h). In a
// frame-set document the root shows no body: once the outermost FRAMESET
// started, only FRAMESET and FRAME elements are built.
//
// An OBJECT shows what the loads pass decided (HtmlBoxBuild::object_shown):
// an inline frame, an image or a plug-in instead of its content, or its
// content when nothing was decided or the frame or image cannot be built.
// A plug-in OBJECT or APPLET gets its element record at its start and its
// boxes at its end, with its attributes and PARAMs as the plug-in's
// arguments; an EMBED shown by a plug-in gets its box at once (else an
// empty ordinary box). A TABBABLE plug-in that is not hidden takes the
// focus when the page services allow it.
//
// Does not: move pending window-event records under the document's record,
// build maps or generated content.
//
// Results: 1 done (also when nothing was built), 0 out of memory.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "engine/page.h"
#include "html/html_layout.h"
#include "markup/render/render_tree.h"

// Build flags of HtmlLayoutState::flags beyond HTML_BUILD_DONE..STARTED.
enum : uint32_t {
  HTML_BUILD_PASS1_DONE = 0x8,
  HTML_BUILD_FRAMESET = 0x10,   // frameset mode: content without frameset meaning is skipped
  HTML_BUILD_SKIP_LOADS = 0x20,
  HTML_BUILD_SKIP_STYLE = 0x40,
  HTML_BUILD_HEAD = 0x80,       // head mode: only META and TITLE act
  HTML_BUILD_TEXT_OFF = 0x100,  // text is not laid out
  HTML_BUILD_SKIP_BOXES = 0x200,
  HTML_BUILD_LABEL_INSIDE = 0x400,
  HTML_BUILD_IN_SELECT = 0x800,
};

// Event codes of event-handler attributes.
enum : int32_t {
  HTML_EVENT_NONE = -1,
  HTML_EVENT_CLICK = 3,
  HTML_EVENT_MOUSEDOWN = 4,
  HTML_EVENT_MOUSEUP = 5,
  HTML_EVENT_MOUSEOVER = 6,
  HTML_EVENT_MOUSEMOVE = 7,
  HTML_EVENT_MOUSEOUT = 8,
  HTML_EVENT_LOAD = 9,
  HTML_EVENT_UNLOAD = 10,
  HTML_EVENT_ERROR = 12,
  HTML_EVENT_SELECT = 13,
  HTML_EVENT_CHANGE = 14,
  HTML_EVENT_SUBMIT = 15,
  HTML_EVENT_RESET = 16,
  HTML_EVENT_FOCUS = 17,
  HTML_EVENT_BLUR = 18,
  HTML_EVENT_KEYPRESS = 23,
  HTML_EVENT_KEYDOWN = 24,
  HTML_EVENT_KEYUP = 25,
};

// The code of an attribute (name bytes, case ignored) on an element of the
// tag; HTML_EVENT_NONE for every other attribute (ondblclick, onabort) and
// for onsubmit/onreset off FORM and onunload off BODY.
int32_t Html_EventCodeOfAttribute(int32_t tag, const char* name, int32_t length);

struct HtmlEventAttribute {
  int32_t code;
  const char* text;  // the script text (the attribute's value bytes)
  int32_t length;
};
enum : int32_t { HTML_EVENT_ATTRIBUTES_MAX = 18 };
// The element's event attributes that have a value, one per code (the
// first wins); answers how many were written to out (at most
// HTML_EVENT_ATTRIBUTES_MAX).
int32_t Html_EventAttributes(const HtmlLayoutState* state, CellRef node, HtmlEventAttribute* out);

// Stores an image's ALT value (bytes as written) in its use with its
// references expanded; nothing for an absent or empty value, one that
// cannot be decoded, no page or no use. 1, or 0 out of memory.
int Html_SetImageAltText(HtmlBoxBuild* build, CellRef use, const char* alt, int32_t length);

// OL START: leading decimal digits, clamped to 32767; 1 without digits.
int32_t Html_ParseListStart(const char* value, int32_t length);
// LI VALUE: 1 with *number when the value begins with a digit (clamped to
// 32767), else 0.
int Html_ParseItemValue(const char* value, int32_t length, int32_t* number);
// BR CLEAR: CSS_KW_LEFT, CSS_KW_RIGHT, CSS_KW_BOTH ("all" or "both"), case
// ignored; CSS_KW_NONE for anything else.
uint16_t Html_ClearOfAttribute(const char* value, int32_t length);
// The document's default target: the TARGET of the last BASE in its HEAD
// that gives one. 1 with its bytes, 0 when none does.
int Html_BaseTarget(const HtmlLayoutState* state, const char** bytes, int32_t* length);
// The target a link opens in: its own TARGET (an empty one included), else
// the document's default target. 1 with *target (one reference; null for
// none), 0 out of memory.
int Html_LinkTarget(const HtmlLayoutState* state, CellRef node, StrAtom* target);

// The canvas background: the root's background, or the BODY's when the
// root has none (R and B the root's and the BODY's declarations). *root
// and *body get new blocks (released first); *moved gets
// HTML_CANVAS_COLOUR_MOVED and HTML_CANVAS_IMAGE_MOVED. The BODY keeps its
// own background and is a block, or shown as nothing when either is.
// 1, or 0 out of memory.
enum : uint32_t { HTML_CANVAS_COLOUR_MOVED = 1, HTML_CANVAS_IMAGE_MOVED = 2 };
int Html_PropagateCanvasBackground(HtmlLayoutState* state, CellRef root_decls, CellRef body_decls,
                                   CellRef* root, CellRef* body, uint32_t* moved);

// What an OBJECT shows: its content, a plug-in, an inline frame, an image.
enum : int32_t {
  HTML_OBJECT_CONTENT = 0,
  HTML_OBJECT_PLUGIN = 32,
  HTML_OBJECT_FRAME = 49,
  HTML_OBJECT_IMAGE = 51,
};
// The MIME type an APPLET's plug-in is found by and given.
constexpr char HTML_APPLET_TYPE[] = "application/x-java";

// The state of one box-building walk beside HtmlLayoutState.
struct HtmlBoxBuild {
  HtmlLayoutState* state;
  RenderTree* tree;
  CellRef root_node = 0;   // the HTML element, 0 until entered
  CellRef root_decls = 0;  // its declarations (one reference), for the BODY's start
  std::map<CellRef, int32_t> list_counters;  // OL, UL, DIR, MENU node -> next number
  std::set<CellRef> after_content;           // started elements whose rules have :after ones
  bool root_without_body = false;            // the root element has no BODY child
  PageObject* page = nullptr;                // null: no page records are made
  // The image use the loads pass made for an IMG (0 none); null: images
  // are built without uses.
  CellRef (*image_use)(void* context, CellRef node) = nullptr;
  void* image_context = nullptr;
  // What the loads pass decided an OBJECT or IFRAME shows (image_context is
  // handed back): HTML_OBJECT_* with *word its object record (inline
  // frame); null: objects show their content and inline frames have no
  // object record.
  int32_t (*object_shown)(void* context, CellRef node, CellRef* word) = nullptr;
  // Called once a link element has its link record (HtmlLayoutHandler's
  // link_made); null: links navigate as they are.
  int (*link_made)(HtmlBoxBuild* build, CellRef node, CellRef element) = nullptr;
  // Called as the build enters an element, before its rules are matched
  // (HtmlLayoutHandler's element_entered); null: nothing.
  int (*element_entered)(HtmlBoxBuild* build, CellRef node) = nullptr;
  // Called as the build leaves an element, before its boxes close
  // (HtmlLayoutHandler's element_left); null: nothing.
  int (*element_left)(HtmlBoxBuild* build, CellRef node) = nullptr;
  // Set by a start whose element's content is not built (an OBJECT shown
  // as an inline frame or an image, an IFRAME with its frame box).
  CellRef skip_content = 0;
  // A subtree build puts its records and boxes before those of the nodes
  // that follow it: the cursor's record goes with children of
  // cursor_parent, its block and box with everything built into that block.
  bool cursor_active = false;
  CellRef cursor_parent = 0;
  LayoutCursor cursor = {};
  LayoutCursor inner_cursor = {};  // scratch: the cursor without its record
  // A link's HREF as its start resolved it for the link's state, kept for
  // its link record (one reference, null when the value is no URL) while
  // the start of that node runs: a link's URL is resolved once.
  CellRef resolved_href_node = 0;
  StrAtom resolved_href = nullptr;
  // While a build step runs, the declarations of the last few elements
  // whose declarations follow from their tag and the attributes their rules
  // read (Html_ElementDeclsFollowFrom), with what they followed from: an
  // element equal in all of it to one of them takes the block instead of
  // writing and storing the same one again (a run of siblings, the cells of
  // a table, a chain of unclosed marks, the same marks in every paragraph).
  struct DeclMemo {
    CellRef block = 0;         // the element's block, one reference; 0: nothing kept
    CellRef parent_block = 0;  // the parent's computed block, one reference (0 none)
    CellRef context = 0;       // the node around it the block follows from, else 0
    const CssCascadeList* matched = nullptr;  // the element's matched rules
    const void* rules = nullptr;              // the rule store they were matched in
    StrAtom base_url = nullptr;               // the page's base URL (not held)
    int32_t tag = -1;
    int32_t base_font_size = 0;
    uint32_t link_state = 0;
    uint32_t dynamic_states = 0;
    HtmlReadAttributes read = {};  // the attributes its rules read, with their values
  };
  static constexpr int32_t kDeclMemos = 8;
  DeclMemo decl_memo[kDeclMemos];
  int32_t decl_memo_next = 0;  // the entry the next kept block replaces
  bool decl_memo_on = false;  // a build step runs: the memo may keep a block
};

// The cursor for boxes built under the parent record (null: at the end).
const LayoutCursor* Html_CursorFor(HtmlBoxBuild* build, CellRef parent);

// Registers the element's names in the page's index from its attributes
// as the build does (its ID, the NAME of A, AREA and IMG; a MAP its map
// name): 1, or 0 out of memory. The caller drops the old entries first.
int Html_RegisterElementNames(HtmlBoxBuild* build, CellRef node);
// The areas of the MAP around the node (or the MAP itself) are taken again
// from its content, as the MAP's end did: 1, or 0 out of memory (nothing
// happens to a MAP the page has not registered).
int Html_UpdateMapAreas(HtmlBoxBuild* build, CellRef node);
// An image's map binding follows its USEMAP again and the page's focus
// orders are rebuilt: 1, or 0 out of memory.
int Html_RenewImageMap(HtmlBoxBuild* build, CellRef node);

// The page's element record of a DOM node, kept with its render record
// (made when missing): the record, 0 without a page (or one that is not
// the render tree's) or out of memory.
CellRef Html_PageRecordOf(HtmlBoxBuild* build, CellRef node, CellRef render_record);
// Registers event texts on the page record of `target` (made with the
// render record); a code that already has a text keeps it. 1, or 0 out of
// memory (what was registered stays).
// `record_flags` go to every record made (PNR_FOR_BODY for BODY's).
int Html_RegisterEventTexts(HtmlBoxBuild* build, CellRef target, CellRef render_record,
                            const HtmlEventAttribute* found, int32_t count,
                            uint16_t record_flags);
// The states a focusable element's rules are matched again under.
enum : uint32_t { HTML_PAIR_FOCUS_STATES = 0x600 };
// Gives a page element record its style-state pair (the states to match
// again and the element's matched rules), unless it has one: 1, 0 out of
// memory.
int Html_SetStatePair(HtmlBoxBuild* build, CellRef element, uint32_t states,
                      const CssCascadeList* matched);
// The same for a page of any layout handler.
int Html_AttachStatePair(PageObject* page, CellRef element, uint32_t states,
                         const CssCascadeList* matched);
// Registers the element's event attributes on the page record of `target`
// (the element, or the document for BODY), made with the render record
// when the element has any: 1, or 0 out of memory (what was registered
// stays).
// Once the document is built: when a later BODY tag brought attributes
// after the BODY's boxes were made, its colour rules, the root's and the
// BODY's declarations, the canvas background and the BODY's window
// handlers are taken again. 1, or 0 out of memory.
int Html_RefreshRootAndBody(HtmlBoxBuild* build);
int Html_RegisterEventAttributes(HtmlBoxBuild* build, CellRef node, CellRef target,
                                 CellRef render_record);

// Enters an element of the tag (Doc_HtmlTagOf of the node): computes its
// declarations and runs the start (1, or 0 out of memory); -1 when the
// node has no parent.
int Html_Pass3ElementStart(HtmlBoxBuild* build, CellRef node, int32_t tag);
// Leaves an element of the tag (1, 0 out of memory, -1 no parent).
int Html_Pass3ElementEnd(HtmlBoxBuild* build, CellRef node, int32_t tag);
// Lets the walk keep the last element's declarations for the next (on, for
// one build step) or drops what it kept (off).
void Html_KeepElementDecls(HtmlBoxBuild* build, bool on);
// The start and end themselves, with the element's declarations given.
int Html_ElementStart(HtmlBoxBuild* build, CellRef node, const CssCascadeList* matched,
                      CellRef decls);
int Html_ElementEnd(HtmlBoxBuild* build, CellRef node);
// Gives back what the walk holds (the root's declarations).
void Html_EndBoxBuild(HtmlBoxBuild* build);
// A text node's runs under the nearest element with a record; nothing
// while text is off. 1, or 0 out of memory.
int Html_AddTextRuns(HtmlBoxBuild* build, CellRef node);
