// DOM changes on a shown page: the HTML layout handler's change queue.
// Scripts insert, move, replace and remove nodes and restyle the page while
// it is shown, often while it is still being parsed and built. The DOM does
// not change a tree the build is working on: it asks the handler (slots
// 10-17 and 20-22), which checks the change, queues it and applies it from
// the format step once the build passes have passed the places it touches.
// The boxes of moved or removed nodes are released in slices of 100 ms;
// inserted nodes are built by running the three build passes over just
// those nodes (a subtree build), nested inside the outer build.
//
// While markup written into an element is parsed the queue takes only new
// nodes appended to the document's top elements; while the document itself
// is parsed, nodes the parser has not closed are refused and nodes the
// build has not passed are deferred.
//
// Does not: run scripts (a -2 answer asks the caller to try again later),
// keep page modules' hold on nodes (HtmlChangeQuestions::mayFree asks), or
// release form controls, image uses, plug-ins or child views itself (the
// page does, through HtmlChangeQuestions::elementReleased and nodeFreed).
// The DOM operations, box removal and restyles are their modules' (node
// ranges in markup/, box removal and restyle in style/layout/).
//
// Results: 0 ok, -2 try again later, -6 out of memory, -8 refused as a
// hierarchy error.
#pragma once

#include <cstdint>
#include <vector>

#include "base/tree_store.h"
#include "html/attribute_changes.h"
#include "html/html_layout.h"
#include "html/incremental_build.h"
#include "markup/render/render_tree.h"

enum : int32_t {
  HTML_CHANGE_OK = 0,
  HTML_CHANGE_RETRY = -2,
  HTML_CHANGE_NO_MEMORY = -6,
  HTML_CHANGE_HIERARCHY = -8,
};

// Kinds of queued changes.
enum HtmlChangeKind : int32_t {
  HTML_CHANGE_INSERT = 0,
  HTML_CHANGE_REPLACE = 1,
  HTML_CHANGE_REPARSE = 2,  // becomes a replacement when processed
  HTML_CHANGE_REMOVE = 3,
  HTML_CHANGE_RESTYLE = 4,
};

// Entry flags.
enum : uint32_t {
  HTML_CHANGE_REPLACES_ITSELF = 1,  // a re-parse replaces the target, not its children
  HTML_CHANGE_BUILD_OPTION = 2,     // an OPTION left the build range's old place
  HTML_CHANGE_REMOVAL_OPTION = 4,   // an OPTION is in the removal range
  HTML_CHANGE_AT_PARSE_POINT = 8,   // touches the parser's position: later entries may overtake
  HTML_CHANGE_RELOAD_IMAGES = 16,
  HTML_CHANGE_SHEETS_CHANGED = 32,
};

// Entry states.
enum HtmlChangeState : int32_t {
  HTML_CHANGE_NEW = 0,
  HTML_CHANGE_SEEN = 1,               // waiting for pass 3 to pass the build range
  HTML_CHANGE_RELEASING_BUILD = 2,    // releasing the build range's boxes
  HTML_CHANGE_RELEASING_REMOVAL = 3,  // releasing the removal range's boxes
  HTML_CHANGE_APPLYING = 4,
};

// Build flag of a subtree build whose range holds an OPTION: the SELECT
// is re-measured at its end.
enum : uint32_t { HTML_BUILD_SUBTREE_OPTION = 0x1000 };

// Cascade order of the style-sheet guard rule (above every sheet's).
enum : uint32_t { HTML_SHEET_GUARD_ORDER = 0x70000000 };

// Flags of a restyle request (slot 17).
enum : uint32_t { HTML_RESTYLE_IMAGES = 1, HTML_RESTYLE_SHEETS = 2 };

// One queued change. Nodes are DOM nodes of the state's tree; 0 none.
struct HtmlChangeEntry {
  int32_t kind;         // HtmlChangeKind
  uint32_t flags;       // HTML_CHANGE_... flags
  int32_t state;        // HtmlChangeState
  CellRef parent;       // where the build range goes, or whose children a re-parse replaces
  CellRef reference;    // insert before this child; 0 appends
  CellRef holder;       // re-parse: holds the newly parsed children, freed when applied
  CellRef build_first;  // nodes placed and built
  CellRef build_last;
  CellRef removal_first;  // nodes removed
  CellRef removal_last;
  CellRef build_parent;     // parent of the build range's old place
  CellRef removal_parent;   // parent of the removal range
  CellRef current_element;  // re-parse: the parser's current element
};

// What the queue asks of the page (context is handed back). A slot left
// null means the page has nothing of that kind: every node may be freed,
// no module hears of changes, nothing reloads.
struct HtmlChangeQuestions {
  void* context;
  // 1 when no page module holds an element of the removed subtree.
  int (*mayFree)(void* context, CellRef node);
  // The page's modules hear of a changed node (a parent whose children
  // changed, or a restyled element).
  void (*nodeChanged)(void* context, CellRef node);
  // Empties the page's rule store and builds it again from its style
  // sheets, clearing the block-on-style-sheets flag: 1, or 0 out of memory.
  int (*reapplySheets)(void* context);
  // Sets the page's block-on-style-sheets flag (the guard rule is the
  // queue's): 1, or 0.
  int (*blockOnSheets)(void* context);
  // Recomputes the frame's image and plug-in options and brings the page's
  // images and plug-ins in line with them: 1, or 0 out of memory.
  int (*reloadImages)(void* context);
  // A SELECT whose options changed is measured again; its box is
  // invalidated when its size changed.
  void (*measureSelect)(void* context, CellRef select);
  // An element's boxes are going: its form control, image use, plug-in
  // window or child view lets go of them.
  void (*elementReleased)(void* context, CellRef node, int32_t tag);
  // A removed node goes (freed 1) or is kept detached (0): the page's
  // records that point back to it lose the link.
  void (*nodeRemoved)(void* context, CellRef node, int freed);
  // A change was queued or a reformat asked for: the page's service must
  // run soon even when the engine sleeps between passes (the engine's host
  // is woken; inside a pass nothing is needed).
  void (*wake)(void* context);
};

// Time slice of a box release (ms).
enum : int32_t { HTML_RELEASE_SLICE_MS = 100 };

// The walk state a subtree build saves and restores.
struct HtmlSavedWalk {
  int32_t phase;
  uint32_t flags;
  uint32_t link_state;
  uint32_t base_font_color;
  int32_t base_font_size;
  uint32_t body_text_color;
  TreeWalker walkers[3];
  HtmlPassReach reach[2];
  int32_t new_image_uses;
  CellRef skipping[3];
};

struct HtmlChangeQueue {
  std::vector<HtmlChangeEntry> entries;  // in arrival order
  HtmlChangeQuestions questions = {};
  HtmlAttributeQuestions attributes = {};  // what attribute reactions ask of the page
  // A running box release: the range and where its walk stands.
  bool releasing = false;
  CellRef release_first = 0;
  CellRef release_last = 0;
  TreeWalker release_walker = {};
  uint32_t* release_option = nullptr;  // the entry flags an OPTION sets
  uint32_t release_option_bit = 0;
  // A running subtree build.
  bool subtree = false;
  CellRef subtree_first = 0;
  CellRef subtree_last = 0;
  CellRef subtree_parent = 0;         // parent of the built range
  CellRef subtree_second_parent = 0;  // reformatted too when it differs
  HtmlSavedWalk saved = {};
  LayoutCursor cursor = {};       // where the built boxes go
  uint32_t subtree_builds = 0;    // started so far (a statistic)
  bool guard_installed = false;   // the style-sheet guard rule is in the rule store
  uint32_t (*ticks)() = nullptr;  // the engine clock; null: Port_GetEngineTicks
};

// The render tree the state builds into (null without one), the render
// record of an element (0 for other nodes and elements without one), and
// whether a node lies in the document (not under the holder of detached
// nodes).
RenderTree* Html_RenderTreeOf(const HtmlLayoutState* state);
CellRef Html_RenderRecordOf(const HtmlLayoutState* state, CellRef node);
bool Html_InDocument(const HtmlLayoutState* state, CellRef node);

// Asks the page for a service pass soon (HtmlChangeQuestions::wake).
void Html_WakeService(HtmlLayoutState* state);

// Installs the change slots (10-17, 20-22) and the attribute slots (18, 19)
// on the handler record.
void Html_InstallChangeSlots(HtmlLayoutHandler* handler);

// The state's queue, made on first use (null out of memory).
HtmlChangeQueue* Html_ChangeQueue(HtmlLayoutState* state);
// Frees the state's queue (the slot 1 release calls it).
void Html_FreeChangeQueue(HtmlLayoutState* state);

// The slots, by the binding of an HtmlLayoutState.
int32_t Html_NodesInserting(LayoutBinding* binding, CellRef parent, CellRef reference,
                            CellRef node);                                              // 10
int32_t Html_NodeRemoved(LayoutBinding* binding, CellRef node, int freed, int notify);  // 11
int Html_MayFreeNode(LayoutBinding* binding, CellRef node, CellRef same);               // 12
int32_t Html_QueueInsert(LayoutBinding* binding, CellRef parent, CellRef reference, CellRef first,
                         CellRef last);  // 13
int32_t Html_QueueReplace(LayoutBinding* binding, intptr_t parent, intptr_t new_node,
                          intptr_t old_node);  // 14
int32_t Html_QueueParseProgress(LayoutBinding* binding, CellRef target, int replace_itself,
                                CellRef holder, intptr_t current_element);  // 15
int32_t Html_QueueRemove(LayoutBinding* binding, CellRef parent, CellRef first,
                         CellRef last);                                           // 16
int32_t Html_QueueRestyle(LayoutBinding* binding, CellRef node, uint32_t flags);  // 17
int Html_IsParseNode(LayoutBinding* binding, CellRef node, CellRef same);         // 20
int Html_IsNodeBusy(LayoutBinding* binding, CellRef node, CellRef same);          // 21
int Html_IsNodeBusy2(LayoutBinding* binding, CellRef node, CellRef same);         // 22

// A script's new text for a text node, before the node takes it (the
// pool's text_changed hook): the run that shows the node's whole text
// moves to the new span and its lines are formatted again. 1 done; 0 when
// no single run shows it or the new text is empty (a build makes no run
// for empty text): the node is built again then.
int Html_TextChanged(LayoutBinding* binding, CellRef node, int32_t offset, int32_t length,
                     int32_t change);

// The queue processor the format step runs while no subtree build runs:
// 0 nothing blocks, -2 a box release needs more time, -6 out of memory.
int Html_ProcessChanges(HtmlLayoutState* state);

// The subtree build of first..last (siblings under one parent): saves the
// outer walk and points the three passes at the range. second_parent is
// reformatted at the end too when it differs; option_flag marks a SELECT
// to re-measure. 0, or -6.
int Html_StartSubtreeBuild(HtmlLayoutState* state, CellRef first, CellRef last,
                           CellRef second_parent, int option_flag);
// Ends the running subtree build: reformats what it touched and restores
// the outer walk. 1 when more entries are queued, else 0.
int Html_EndSubtreeBuild(HtmlLayoutState* state);

// The style-sheet guard: a locked `display: none` for every element at the
// highest cascade order, so that nothing shows with half-applied sheets.
// 1, or 0 out of memory. Reapplying the sheets empties the rule store and
// takes the guard with it.
int Html_InstallSheetGuard(HtmlLayoutState* state);
