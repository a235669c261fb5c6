// Engine views and their frame trees. A view is the engine side of one
// browser window or tab: it owns the root frame of a tree, a block of
// display words every frame copies, and its place in its class's ring.
// Frames form a tree per view (parent, first child, next sibling), walked
// with a FrameIterator.
//
// Does not: keep history or render trees (documents are reached through
// the FrameDocumentHooks below while they are not built). Loading documents
// into frames is in engine/navigation.h.
//
// Frame records are fixed blocks (five preallocated in the frame class,
// then the heap): the port keeps a bound frame's address, so a frame never
// moves while it lives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/cell_pool.h"
#include "engine/frame_services.h"
#include "engine/link_targets.h"
#include "engine/page.h"
#include "engine/viewport.h"
#include "engine/session_history.h"
#include "engine/visited_store.h"
#include "markup/attr_values.h"
#include "net/load_jobs.h"
#include "port/ui/frame_draw.h"

struct EngineInstance;
struct UiPlatformTable;
struct PluginPlatformTable;
struct CFrameViewWnd;
struct FrameClass;
struct ViewClass;
struct FrameViewEngine;
struct ChildViewEngine;

// View state bits.
enum : uint32_t {
  VIEW_STATE_HOLD_DRAWING = 1,
  VIEW_STATE_FLAG_4 = 4,  // setting 115 was nonzero at creation
  VIEW_STATE_HOST_NAVIGATED = 8,
  VIEW_STATE_BUSY = 16,
  // Every request its frames prepare carries NAV_REQUEST_MARKED, which the
  // loader reads as "write nothing to the cache" (an Auto-Cruise crawl).
  VIEW_STATE_MARKS_REQUESTS = 128,
};

// Display flags A.
enum : uint32_t {
  VIEW_A_TEXT_SCALE = 1,
  VIEW_A_ZOOM = 2,
  VIEW_A_FIT = 4,
  VIEW_A_BIT_3 = 8,
  VIEW_A_PLUGINS_OFF = 16,
  VIEW_A_BIT_5 = 32,
  VIEW_A_BIT_6 = 64,
  VIEW_A_NO_WORD_WRAP = 128,
  VIEW_A_NO_KINSOKU = 256,
  VIEW_A_BIT_9 = 512,
  VIEW_A_BIT_10 = 1024,
  VIEW_A_NO_INLINE_FRAMES = VIEW_A_BIT_6,  // an OBJECT of HTML shows its content instead
  VIEW_A_IGNORE_META_EQUIV = 0x800,        // META http-equiv does nothing
  VIEW_A_NO_TYPE_DISCOVERY = 0x1000,       // an OBJECT without TYPE does not ask its DATA's
};

// Display flags B.
enum : uint32_t {
  VIEW_B_IMAGES_OFF = 1,
  VIEW_B_BIT_1 = 2,
  VIEW_B_NO_ANIMATION = 4,
  VIEW_B_STYLE_BITS = 0x1f8,
  VIEW_B_SCRIPT_BITS = 0x600,
  VIEW_B_SET_FOCUS = 0x800,
};

// Frame flags.
enum : uint32_t {
  FRAME_FREE = 1,
  FRAME_DOCUMENT = 2,
  FRAME_OUTER_FRAMESET = 4,
  FRAME_NESTED_FRAMESET = 8,
  FRAME_OBJECT = 0x10,
  FRAME_HAS_OBJECTS = 0x20,
  FRAME_NEW_CHILD = 0x40,
  FRAME_LOAD_COUNTED = 0x80,  // the document load was counted as finished
  FRAME_PARSED = 0x100,
  FRAME_FINISHED = 0x200,
  FRAME_UNLOAD_RUNNING = 0x400,  // unload handlers queued
  FRAME_UNLOAD_DONE = 0x800,     // no unload handlers left
  FRAME_PLACEHOLDER = 0x1000,    // shows a placeholder "about:blank"
  FRAME_TICKING = 0x2000,
  FRAME_SCRIPTS_BLOCKED = 0x4000,
  FRAME_BIT_15 = 0x8000,  // cleared when the document is left
  FRAME_STOP_WORK = 0x20000,     // stop parsing, layout and page work
  FRAME_STOP_STARTS = 0x40000,   // stop starting page loads
  FRAME_STOP_LOADS = 0x80000,    // stop the pending load, abort the document load
  FRAME_STOP_ALL = 0xe0000,
  FRAME_HISTORY_MOVES = 0x100000,  // a history request to this URL may move within it
  FRAME_RELOAD_MARK = 0x400000,
  FRAME_FORCED_CHARSET = 0x1000000,  // a re-parse with a forced character set is pending
  FRAME_KEPT = 0x800000,
  FRAME_QUIET = 0x2000000,
  FRAME_CHILD_VIEWS_SHOWN = 0x4000000,
  FRAME_NEW_RECORD = FRAME_PARSED | FRAME_FINISHED,
};

enum : int32_t {
  FRAME_INSTANCE_LIMIT = 64,
  FRAME_VIEW_LIMIT = 48,
  FRAME_DEPTH_LIMIT = 8,
  FRAME_POOL = 5,
  VIEW_BLOCK_WORDS = 11,
  VIEW_SCALE_ONE = 256,
};

// Leave modes and reset modes.
enum : int32_t {
  FRAME_LEAVE_DROP = 0,
  FRAME_LEAVE_REPLACE = 1,
  FRAME_LEAVE_KEEP = 2,
  FRAME_RESET_DESTROY = 0,
  FRAME_RESET_REPLACE = 1,
  FRAME_RESET_KEEP = 2,
  FRAME_RESET_RELOAD = 3,
};

// The eleven display words a frame copies from its view, in this order.
struct ViewDisplayBlock {
  uint32_t flags_a;
  uint32_t flags_b;
  int32_t text_scale;  // 1/256 units
  int32_t zoom_scale;
  int32_t image_scale;
  uint32_t media_mask;
  uint32_t media_features;
  intptr_t word_132;
  int32_t decode_margin;
  int32_t load_margin;
  intptr_t word_119;
};

// The document side of a frame (its parse session, document record,
// layout handler and render tree), which the document layer installs on the
// frame class. A null table or slot: the step is left out, a document
// begins without a parse session (1), is parsed and laid out at once, and
// answers "unknown" to queries.
struct FrameDocumentHooks {
  void* context;
  // Leaving a document: unbind the layout handler and end the parse
  // session (kept in leave mode 2).
  void (*leave)(void* context, FrameRecord* frame, int32_t mode);
  // Starts the parse session on the load with the handler pair; 1 or 0.
  int (*begin)(void* context, FrameRecord* frame, LoadHandle load, intptr_t handler,
               intptr_t handler_context);
  // 1 when every parse is complete; 2 when it waits for a load (no pass
  // needed until the load moves on); 0 when there is more to do at once.
  int (*parse_step)(void* context, FrameRecord* frame);
  // 1 when layout reports done; 2 when it waits for a load (no pass is
  // needed until one moves); 0 more to do at once.
  int (*layout_step)(void* context, FrameRecord* frame);
  void (*stop)(void* context, FrameRecord* frame);        // stop parsing and layout
  // The current document record can hold the keyboard focus: its builder
  // is chosen and, for the HTML and resource-collector builders, its
  // record's bit 20 is set.
  int (*focusable)(void* context, FrameRecord* frame);
  // The document's top node handles events (unload handlers).
  int (*handles_events)(void* context, FrameRecord* frame);
  // Character-set id of the document (which 0: its text; 1: its stored
  // text; FRM_CHARSET_SOURCE: the one its source was read in, forced or
  // detected), -1 unknown.
  int32_t (*charset)(void* context, FrameRecord* frame, int32_t which);
  void (*clear_selection)(void* context, FrameRecord* frame);  // of its render tree
  // Queues an unload event on the frame's document, naming the committing
  // frame as source (count: the number of frames, on the committing
  // frame's own event, else 0); 1 queued. The event's default action sets
  // the frame's FRAME_UNLOAD_DONE.
  int (*queue_unload)(void* context, FrameRecord* frame, FrameRecord* source, int32_t count);
  // Re-creates the document from the load it already has: resets the
  // parse session, with a forced character-set pair when one is given.
  int (*restart)(void* context, FrameRecord* frame, const intptr_t* charset_pair);
  // The document's base URL (not held), null when it names none.
  StrAtom (*base_url)(void* context, FrameRecord* frame);
  // A navigation in the frame is about to start: the document's layout
  // handler may refuse it. The navigation goes on only when *go_on is set;
  // otherwise the frame answers the result. Null: every navigation goes on.
  int32_t (*navigate)(void* context, FrameRecord* frame, LoadRequest* request, StrAtom url,
                      int* go_on);
  // The host answered the content processor of the current document: the
  // record stops waiting for the answer and takes it. Null: no document
  // takes answers.
  void (*processor_answered)(void* context, FrameRecord* frame, int32_t answer);
};

// Content dispatch of a ready pending load by its content type (committed,
// handed to the host or refused): the result the pump hands on (0 done,
// -2 later, -5 no handler; anything else drops the pending load).
using FrameDispatchHook = int32_t (*)(FrameRecord* frame);

// The frame's scroll words until the viewport owns them: the position, the
// scroll target a new document restores, and the viewport pair.
struct FrameScroll {
  int32_t x, y;                   // scroll position, document coordinates
  int32_t target_x, target_y;     // -1 none
  int32_t target_focus;           // focus number to restore, -1 none
  int32_t pair_a, pair_b;         // viewport pair, -1 none
  int32_t pair_mode;              // mode bits, 0 none
};

struct FrameClass {
  EngineInstance* engine;  // first word: frames reach their engine through it
  int32_t frame_limit;     // over all views
  void* (*alloc_hook)(int32_t size);
  void (*free_hook)(FrameRecord* frame);
  void (*leave_hook)(FrameRecord* frame, int32_t mode);
  const FrameDocumentHooks* documents;             // null: leaving a document only clears its flags
  void (*display_block_hook)(FrameRecord* frame);  // after the view's block is copied
  void (*document_flags_hook)(FrameRecord* frame);  // after a document's flags are fixed
  int32_t (*prepare_request_hook)(FrameRecord* frame, LoadRequest* request);  // replaces the default
  void (*stop_pending_hook)(FrameRecord* frame, int32_t reason);             // replaces the default
  int32_t (*start_load_hook)(FrameRecord* frame, LoadRequest* request, LoadHandle* out);
  int (*content_group_hook)(FrameRecord* frame);  // replaces the default test
  LoaderContext* loader;                          // the instance's loader
  PageServices* page_services;                    // every page points to it
  FrameDispatchHook dispatch;                     // null: a ready load is refused
  // The frame element's layout asks it before loading a child's source:
  // 0 handled, -5 the caller loads the source itself.
  int32_t (*child_load_hook)(FrameRecord* parent, FrameRecord* child, uint32_t load_flags,
                             StrAtom url, int32_t charset, int32_t a, int32_t b, int32_t mode);
  int32_t open_frames;                              // frames open over all views
  FrameRecord* pool;                                // FRAME_POOL records
  ViewportSettings viewport_settings;               // shared by every frame's viewport
};

// A frame's frameset grid is the document's parsed FRAMESET record
// (DocFrameGrid, attr_values.h): the rows and cols texts, the row entries
// and then the column entries (units 0 pixels, 1 percent, 2 relative). Its
// two layout words are the frame code's: the border width and the child
// that last held the focus; each entry's word packs the edge beside it.
enum : int32_t {
  FRAME_GRID_BORDER_WORD = 0,  // DocFrameGrid::words: border width, pixels
  FRAME_GRID_FOCUS_WORD = 1,   // index of the child that last held the focus
};
// An entry's edge: the border colour 0x00RRGGBB, the no-resize flag and the
// frame-border value, in one word (colour in the low 32 bits, the flag in
// bit 32, the frame-border value from bit 33).
intptr_t Frm_PackGridEdge(int32_t color, int32_t no_resize, int32_t border);
void Frm_UnpackGridEdge(intptr_t word, int32_t out[3]);
inline bool Frm_HasFrameGrid(const DocFrameGrid& grid) { return grid.entries != nullptr; }

// The record handed to the host for a frameset layout, in the 32-bit words
// the host's grid layout works on: the header, then one entry per unit of
// the first count and per unit of the second.
struct FrameLayoutEntry {
  int32_t value;
  int32_t unit;
  int32_t words[3];  // border colour, no-resize, edge
  int32_t host[2];   // the host's computed and final sizes, pixels
};
struct FrameLayoutRecord {
  int32_t word0;  // the host's (0 when handed over)
  int32_t first_count;
  int32_t second_count;
  int32_t border;
  FrameLayoutEntry entries[1];  // first_count + second_count
};

struct FrameRecord {
  FrameClass* frame_class;
  uint32_t flags;
  ViewDisplayBlock display;
  intptr_t document_load;
  int32_t document_load_state;
  intptr_t document_extra[3];
  uint32_t next_flags;
  intptr_t pending_load;
  int32_t pending_load_state;
  intptr_t pending_extra[3];
  FrameRecord* parent;
  FrameRecord* first_child;
  FrameRecord* next_sibling;
  FrameRecord* opener;
  int32_t depth;
  FrameRecord* self;
  EngineView* view;
  void* host_window;
  CFrameViewWnd* drawing_target;
  intptr_t focused_record;
  intptr_t previous_focused_record;
  intptr_t spare[2];
  int32_t repaint_lock;
  DocFrameGrid grid;      // the frameset grid of the document, empty none
  Rect object_rect;       // an object frame's box
  CellRef next_keyed;     // keyed records for the next document
  CellRef current_keyed;  // keyed records of the current document
  int32_t layout_mode;
  int32_t layout_sub_state;
  int32_t target_layout_mode;
  FrameDrawState draw;  // what the drawing wrappers read; bound through slot 12
  StrBuf title;         // the document title, 0 none
  int32_t title_charset;  // the character set the title is kept in, -1 none
  StrAtom name;         // the frame element's name, one reference
  StrAtom source_url;   // the frame element's source URL, one reference
  intptr_t history_marker;  // nonzero while a history load into the frame runs
  // The character-set pair the shown document was last re-parsed with (a
  // user's forced choice); frames the document re-creates take it over.
  intptr_t charset_pair[2];
  int32_t charset_pair_kept;  // 1 when charset_pair holds one
  FrameScroll scroll;
  PageObject page;  // the page controller of the shown document
  Viewport viewport;  // scroller of the shown document; owns its render tree
};

struct FrameIterator {
  FrameRecord* frame;
  int16_t phase;  // 1 entering, 0 leaving
  uint8_t started;
};

struct ViewClass {
  FrameClass* frame_class;
  intptr_t history_class;
  EngineView* ring;  // head, null when empty
  intptr_t reserved[2];
  int32_t page_byte_limit;
  int32_t record_size;
  int (*init_hook)(EngineView* view);
  void (*destroy_hook)(EngineView* view);
  // Optional: the host's control focus moves (default Page_MoveControlFocus's
  // work through the page's focus hooks), the view slice's progress poll
  // (default Page_PollProgress) and the progress computation (default
  // Page_ComputeProgress).
  void (*control_focus_hook)(EngineView* view, FrameRecord* new_frame, intptr_t new_record,
                             FrameRecord* old_frame, intptr_t old_record);
  int (*progress_poll_hook)(EngineView* view);
  void (*progress_compute_hook)(EngineView* view, ViewProgress* progress);
  VisitedStore visited;  // the visits its views' frames record
};

struct EngineView {
  ViewClass* view_class;
  uint32_t state;
  ViewDisplayBlock display;  // flags A, B, scales, media, margins: frames copy it
  const UiPlatformTable* ui;
  const PluginPlatformTable* plugins;
  void* host_context;
  int32_t frame_count;
  int32_t frame_limit;
  int32_t depth_limit;
  EngineInstance* engine;
  EngineView* next;
  FrameRecord* root;
  FrameRecord* capture_frame;
  FrameRecord* hover_frame;
  FrameRecord* focus_frame;
  FrameRecord* selection_frame;
  FrameRecord* active_frame;
  FrameRecord* saved_active_frame;
  int32_t busy_loads;
  int32_t pending_loads;
  int32_t page_byte_limit;
  CellRef keyed;  // the view's keyed records
  int32_t layout_mode;
  ViewDrawState draw;  // what the drawing wrappers read
  ViewProgress progress;  // the load progress last computed
  int32_t fit_mode;       // 0 none, 2 Smart-Fit
  SessionHistory history;  // the back/forward list
  uint32_t host_options;   // a host's view: VIEW_HOST_* bits
  uint32_t extension_flags;  // the host's first extension word: VIEW_EXT_* bits, 0 at creation
};
// Host option bits of a view.
enum : uint32_t {
  VIEW_HOST_START_CACHE_MODE = 1,  // start loads take the cache mode the settings give
  VIEW_HOST_RECORD_VISITS = 2,     // visited links are recorded
};
// Bits of a view's first extension word.
enum : uint32_t {
  VIEW_EXT_VIEWER_IMAGES_LOAD = 1,  // images of a multi-document view load as a page's do
};

// The views of an instance: the standard class, the host class and the
// frame class; Eng_InitViews installs the frame services on the instance.
struct EngineViews {
  VisitedSettings visited_settings;  // shared by the view classes' stores
  HistoryClass history;              // shared by every view's history
  FrameClass frames;
  ViewClass standard;
  ViewClass host;
  FrameServices services;
};

// The instance runs both as one of its set-up steps, after the cell store
// (the keyed records live there) and the message queue (ending a view
// cancels its messages); Eng_TermViews deletes every view left.
int Eng_InitViews(EngineInstance* instance, EngineViews* views);
void Eng_TermViews(EngineInstance* instance, EngineViews* views);

// The shell's entries: a view for a window needs the engine, the host's
// view context, its window and its drawing target, and answers 0 when one
// is missing. Views from Eng_CreateView and Eng_CreateViewFromOpener (the
// opener may be 0) are of the standard class, those from
// Eng_CreateHostView of the host class. Eng_DestroyView ends the view's
// frame tree and frees the view; each entry wakes the host afterwards.
EngineView* Eng_CreateView(EngineInstance* instance, void* host_context, void* host_window,
                           CFrameViewWnd* drawing_target);
EngineView* Eng_CreateViewFromOpener(EngineInstance* instance, void* host_context,
                                     void* host_window, CFrameViewWnd* drawing_target,
                                     EngineView* opener);
EngineView* Eng_CreateHostView(EngineInstance* instance, void* host_context, void* host_window,
                               CFrameViewWnd* drawing_target);
void Eng_DestroyView(EngineInstance* instance, EngineView* view);

void Page_InitViewClass(ViewClass* view_class, FrameClass* frame_class, intptr_t history_class);
EngineView* Page_CreateView(ViewClass* view_class, EngineInstance* instance, void* host_context,
                            void* host_window, CFrameViewWnd* drawing_target, EngineView* opener,
                            int32_t display_kind);
void Page_DestroyView(EngineView* view);
void Page_DeleteView(EngineView* view);
void Page_SetViewTextScale(EngineView* view, int32_t numerator, int32_t denominator);
void Page_SetViewZoomScale(EngineView* view, int32_t numerator, int32_t denominator);
void Page_SetViewImageScale(EngineView* view, int32_t numerator, int32_t denominator);
// Stores the media mask and recomputes the media feature word from it.
void Page_SetViewMediaMask(EngineView* view, uint32_t mask);
// Moves the text selection to the frame, clearing the old holder's.
void Page_SetSelectionFrame(EngineView* view, FrameRecord* frame);

void Frm_InitFrameClass(FrameClass* frame_class, EngineInstance* instance, FrameRecord* pool);
FrameRecord* Frm_Alloc(FrameClass* frame_class);
void Frm_Free(FrameRecord* frame);
FrameRecord* Frm_Create(FrameClass* frame_class, EngineView* view, FrameRecord* parent,
                        CFrameViewWnd* drawing_target);
void Frm_Destroy(FrameRecord* frame);
int Frm_CanAddFrames(FrameRecord* frame, int32_t count);

void Frm_IterBegin(FrameIterator* it, FrameRecord* root, int32_t phase);
int Frm_IterAtEnd(const FrameIterator* it, const FrameRecord* frame, int32_t phase);
int32_t Frm_IterNext(FrameIterator* it, FrameRecord** frame, int32_t* phase, int skip_kept);
void Frm_IterSkipChildren(FrameIterator* it);
void Frm_IterCurrent(const FrameIterator* it, FrameRecord** frame, int32_t* phase);

// The standard walk of a subtree from its top: every frame entering
// (phase 1), then after its children leaving (phase 0).
struct FrameWalk {
  FrameIterator it;
  FrameRecord* top;
  int skip_kept;
  FrameRecord* frame = nullptr;
  int32_t phase = 0;
  FrameWalk(FrameRecord* walk_top, int skip) : it{}, top(walk_top), skip_kept(skip) {
    Frm_IterBegin(&it, walk_top, 1);
  }
  // Steps on; false once the top was left.
  bool Next() {
    if (Frm_IterAtEnd(&it, top, 0)) return false;
    Frm_IterNext(&it, &frame, &phase, skip_kept);
    return true;
  }
  bool Entering() const { return phase == 1; }
};

int Frm_IsAncestorOrSelf(const FrameRecord* frame, const FrameRecord* other);
void Frm_Unlink(FrameRecord* frame, int32_t mode);
void Frm_RelinkChild(FrameRecord* parent, FrameRecord* previous, FrameRecord* child);
void Frm_UpdateDepth(FrameRecord* frame);
void Frm_DropFramesetChildren(FrameRecord* frame);
void Frm_ResetTree(FrameRecord* frame, int32_t mode);
FrameRecord* Frm_TakeKeptChild(FrameRecord* parent, int32_t object_kind);  // bit 23 cleared
// A frame for an embedded object or inline frame, appended under the
// parent, with a host view of its own.
FrameRecord* Frm_CreateObjectFrame(FrameRecord* parent, const Rect* rect, void* host_window,
                                   CFrameViewWnd* drawing_target);
FrameLayoutRecord* Frm_BuildFrameLayout(const FrameRecord* frame);
int32_t Frm_BuildFramesetChildren(FrameRecord* frame, void* grid_context,
                                  const uint8_t* cell_flags);

// Keyed records: small records a frame keeps by key for its current or
// next document, stored in the instance's cell store (their addresses move:
// lists and records are named by cell). Copy and release functions are
// handed copies on the stack and must not keep the address.
enum : uint8_t { KEYED_TRAVELS = 1 };  // goes with the session history
struct KeyedRecord {
  uint32_t key;
  void (*release)(KeyedRecord* record);  // optional
  uint8_t flags;                         // KEYED_* bits
  uint8_t spare;
  uint16_t size;                                          // the whole record
  int (*copy)(const KeyedRecord* src, KeyedRecord* dst);  // optional; nonzero done
};
CellRef Frm_NewKeyedList(EngineInstance* instance);  // 0 when out of memory
void Frm_ReleaseKeyedList(EngineInstance* instance, CellRef list);
void Frm_ClearKeyedList(EngineInstance* instance, CellRef list);  // the records, not the root
// The record with the key in the list, copied out (up to capacity bytes);
// its size, 0 when there is none.
int32_t Frm_ReadKeyedRecord(EngineInstance* instance, CellRef list, uint32_t key, void* out,
                            int32_t capacity);
int32_t Frm_KeyedCount(EngineInstance* instance, CellRef list);
CellRef Frm_PutKeyedRecord(FrameRecord* frame, const KeyedRecord* record, int next_document);
CellRef Frm_CopyKeyedRecords(FrameRecord* frame, CellRef list, int marked_only);
CellRef Frm_SaveKeyedRecords(FrameRecord* frame);
void Frm_MergeKeyedRecords(FrameRecord* frame, CellRef source, CellRef destination, int replace);
int Frm_RestoreKeyedRecords(FrameRecord* frame, CellRef list);

// The port's page-view and child-view hooks, filled from the views and
// frames (installed by Eng_InitLibrary).
const FrameViewEngine* Eng_FrameViewHooks();
const ChildViewEngine* Eng_ChildViewHooks();
void Eng_InstallViewHooks();

// Fixes the display words of a document starting in the frame (its
// content type given) and answers which kinds of loads must now stop:
// FRAME_STOP_* bits.
enum : uint32_t {
  FRAME_STOP_IMAGES = 1,
  FRAME_STOP_PLUGINS = 2,
  FRAME_STOP_STYLE_SHEETS = 4,
  FRAME_STOP_SCRIPTS = 8,
};
uint32_t Frm_ApplyDocumentFlags(FrameRecord* frame, int32_t content_type);
// The frame's two option words (display flags A and B) taken again from its
// view, its layout mode and its shown document's type while the document
// stays (a page restyle that asks for its images again); the frame's scales,
// margins and media stay as the document was laid out with. Answers which
// kinds were just switched off (FRAME_STOP_* bits, as above).
uint32_t Frm_RecomputeOptions(FrameRecord* frame);

// Small queries of a frame's shown document (0 or -1 without one).
StrAtom Frm_GetDocumentUrl(const FrameRecord* frame);  // no reference added
uint32_t Frm_GetLoadModeBits(const FrameRecord* frame);
uint32_t Frm_GetLoadKindBits(const FrameRecord* frame);
int32_t Frm_GetDocumentCharset(const FrameRecord* frame, int32_t which);
enum { FRM_CHARSET_SOURCE = 2 };  // which: the charset the source was read in
intptr_t Frm_GetFocusedRecord(const FrameRecord* frame);
int Frm_InContentGroup(FrameRecord* frame);
// The title: handed to the host (unless the frame is quiet) and kept; a
// null text keeps none and hands the host an empty one.
void Frm_SetTitle(FrameRecord* frame, const char* text, int32_t length, int32_t charset);
int Frm_CanTakeFocus(FrameRecord* frame);
// Called once per document by the document builder: 1 a frameset, 0
// ordinary content.
void Frm_OnDocumentKind(FrameRecord* frame, int is_frameset);

// Scroll words (forwarded to the viewport once it exists).
void Frm_SetViewportPair(FrameRecord* frame, int32_t a, int32_t b, int32_t mode);
void Frm_GetViewportPair(const FrameRecord* frame, int32_t* a, int32_t* b, int32_t* mode);
void Frm_GetScrollPosition(const FrameRecord* frame, int32_t* x, int32_t* y);
// Scroll the frame's viewport, repainting (nothing while it shows no
// document); the frame's words follow the viewport.
void Frm_ScrollTo(FrameRecord* frame, int32_t x, int32_t y);
void Frm_ScrollBy(FrameRecord* frame, int32_t dx, int32_t dy);
// The viewport's position noted in the frame's words (the viewport's own
// business: it calls this whenever it moves).
void Frm_NoteScrollPosition(FrameRecord* frame, int32_t x, int32_t y);
// The position a new document restores (history, reload); a document
// already begun gets it as its viewport's pending scroll at once.
void Frm_SetScrollTarget(FrameRecord* frame, int32_t x, int32_t y, int32_t focus);
// A newly begun document's viewport takes the frame's scroll target.
void Frm_TakeScrollTarget(FrameRecord* frame);

int32_t Frm_ScaleTextSize(const FrameRecord* frame, int32_t size);
int32_t Frm_ScaleImageSize(const FrameRecord* frame, int32_t size);
int32_t Frm_UnscaleTextSize(const FrameRecord* frame, int32_t size);
