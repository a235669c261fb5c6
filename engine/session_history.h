// Session history: a view's back/forward list. Each entry records the whole
// frame tree of the view at that moment (frame names and kinds, each frame's
// document with its URL, method, referer, POST body and load kind, scroll
// position, focused item, viewport words and saved form values), so that
// going back to a frameset restores every frame and going back to a page
// restores its scroll position and form input.
//
// The list is delta-encoded: only the current entry holds the complete
// frame tree; every other entry holds the subtree that differs from its
// neighbour towards the current entry and the node of that neighbour's tree
// where it belongs (its attach node). Moving one step exchanges the two
// subtrees, so a navigation in one frame of a frameset stores one small
// subtree.
//
// Does not: reach live frames except through HistoryFrameOps (installed by
// the frame layer; tests install their own), make content groups itself
// (their states make them again), or read form controls itself (the frame
// layer's capture_forms fills saved forms).
//
// Offsets are signed: negative back, positive forward. Results: 1 done / 0
// failed unless said otherwise.
#pragma once

#include <cstdint>

#include "base/strings.h"

struct EngineInstance;
struct EngineView;
struct FrameRecord;
struct PostBody;
struct ContentGroup;
struct GroupState;
struct SessionHistory;
struct HistoryEntry;

// HistoryFrameNode::flags and HistoryDocState::flags.
enum : uint32_t {
  HIST_NODE_FRAME = 1,        // a frame node
  HIST_ATTACHED = 2,          // the live frame already shows this document
  HIST_FRAMESET_OUTER = 4,    // the frame holds its document's outermost frameset
  HIST_FRAMESET_NESTED = 8,   // a nested frameset
  HIST_OBJECT_FRAMES = 16,    // object-frame children
  HIST_NOT_RESTORABLE = 32,   // the entry is dropped when left
  HIST_KEEP_NEWER = 64,       // keep the newer entries when the next document commits
  HIST_DOC_PASSWORDS = 128,   // password values are held in the saved forms
  HIST_KIND_BITS = HIST_FRAMESET_OUTER | HIST_FRAMESET_NESTED | HIST_OBJECT_FRAMES,
};

// SessionHistory::flags.
enum : uint32_t {
  HIST_DROP_CURRENT = 1,  // drop the current entry when it is left
  HIST_GO_POSTED = 4,     // a go was requested and its message is outstanding
  HIST_SAVING = 8,
  HIST_LOADING = 16,
};

// Load flag bits the history reads and sets.
enum : uint32_t {
  HIST_LOAD_BACK = 0x4000,
  HIST_LOAD_FORWARD = 0x8000,
  HIST_LOAD_KIND_HISTORY = 0xc000,  // load-kind bits of a history load
  HIST_LOAD_FLAG_2000 = 0x2000,     // from go flags bit 0
  HIST_LOAD_FLAG_40000 = 0x40000,   // from go flags bit 1
  HIST_LOAD_NO_ENTRY = 0x10000,     // the commit adds no entry of its own
  HIST_LOAD_KEEP = 0x20000,         // the before-load step changes nothing
  HIST_LOAD_UNRESTORABLE = 0x100000,
  HIST_LOAD_REPLACE = 0x8000000,    // the document is replaced in place
  HIST_LOAD_KIND_MASK = 0xfff000,
};

enum : int32_t { HIST_GET = 1, HIST_POST = 3 };

// Form control kinds the saved values distinguish.
enum : int32_t {
  HIST_CONTROL_TEXT = 0,
  HIST_CONTROL_PASSWORD = 1,
  HIST_CONTROL_CHECKBOX = 2,
  HIST_CONTROL_RADIO = 3,
  HIST_CONTROL_FILE = 6,
  HIST_CONTROL_TEXTAREA = 10,
  HIST_CONTROL_SELECT = 11,
  HIST_CONTROL_OPTION = 12,
};

struct SavedOption {
  SavedOption* next;
  uintptr_t flags;  // the option's flag word (nonzero selected)
};

struct SavedControl {
  SavedControl* next;
  int32_t kind;         // HIST_CONTROL_*
  int32_t charset;      // of text
  StrBuf text;          // text kinds; null when none
  uintptr_t value;      // checkbox and radio: nonzero checked
  SavedOption* options; // select
};

struct SavedForm {
  SavedForm* next;
  SavedControl* controls;
};

struct HistoryDocState {
  uint32_t flags;      // HIST_ATTACHED, HIST_DOC_PASSWORDS
  int32_t method;      // HIST_GET or HIST_POST
  uint32_t load_kind;  // the load-kind bits (0xfff000)
  StrAtom url;         // full URL, fragment included
  int32_t url_charset;
  StrAtom referer;      // null when none
  int32_t focus;        // focused element's position, -1 none
  PostBody* body;       // one reference held; null unless POST
  int32_t scroll_y;
  int32_t scroll_x;
  SavedForm* forms;
  GroupState* group_state;  // of the content group the document came from (one reference), or 0
};

struct HistoryFrameNode {
  uint32_t flags;  // HIST_NODE_FRAME ...
  FrameRecord* frame;
  HistoryFrameNode* first_child;
  HistoryDocState* document;
  HistoryFrameNode* next_sibling;
  StrAtom name;
  intptr_t viewport[2];
  int32_t viewport_mode;  // the viewport's mode bits 2 and 4
  int32_t layout_mode;
  intptr_t keyed;                // copy of the frame's keyed records that travel with it, 0 none
  EngineInstance* keyed_engine;  // whose record pool holds that copy
};

// A record another layer keeps with one history entry, by key: it lives
// exactly as long as the entry (released when the entry is dropped, by the
// limit, by new entries replacing the newer ones, or with the history).
struct HistoryEntryRecord {
  HistoryEntryRecord* next;
  uint32_t key;
  void (*release)(HistoryEntryRecord* record);  // frees the record
};

struct HistoryEntry {
  HistoryEntry* newer;
  HistoryEntry* older;
  StrAtom url;  // the top frame's full URL, null until captured
  int32_t url_charset;
  StrBuf title;  // null when none
  int32_t title_charset;
  HistoryFrameNode* attach;  // delta entries: the node their root replaces
  HistoryFrameNode* root;
  HistoryEntryRecord* records;  // owned, one per key
};

struct HistoryGoItem;
struct HistoryFrameInfo;

struct HistoryClass {
  int32_t limit;         // entries kept (setting 79); 0 keeps none
  int32_t text_budget;   // saved form text per capture, -1 or 0 unlimited
  uint32_t load_flags;   // cache mode bits ORed into every history load
  void (*notify)(SessionHistory* history, int32_t kind);  // 1 a go, 0 entries changed
  int32_t group_limit;   // content groups kept alive
  uint32_t remember_forms;  // nonzero: form values are captured (setting 120)
  // Optional replacements of the defaults (null: the default runs):
  // releasing an entry already taken out of the list (the hook frees it);
  // performing an approved go; deciding on and adding the entry of a
  // committed document (the trim and the notice follow either way); the
  // step before a frame's document is replaced.
  void (*remove_entry_hook)(SessionHistory* history, HistoryEntry* entry);
  int (*go_hook)(SessionHistory* history, int32_t offset, int32_t count, const HistoryGoItem* items,
                 intptr_t extra);
  void (*add_entry_hook)(SessionHistory* history, FrameRecord* frame);
  void (*before_load_hook)(SessionHistory* history, FrameRecord* frame,
                           const HistoryFrameInfo* next);
};

// What a live frame shows, as the history captures it. Atoms and buffers
// are the frame's (no reference added).
struct HistoryFrameInfo {
  StrAtom name;
  uint32_t kind_bits;     // HIST_KIND_BITS as the frame's flags give them
  int has_load;           // a document load (or else a pending one)
  int32_t method;
  uint32_t load_flags;    // the load's flags, load-kind bits included
  StrAtom url;            // full URL, fragment included
  int32_t url_charset;
  StrAtom referer;
  PostBody* body;
  StrBuf title;  // the document's title, null none
  int32_t title_charset;
  int32_t scroll_x;
  int32_t scroll_y;
  int32_t focus;  // -1 unless the view's focused frame is this frame
  intptr_t viewport[2];
  int32_t viewport_mode;
  int32_t layout_mode;
  int uncacheable;  // fetched from the network, not from the cache
  ContentGroup* group;  // the content group the load came from, or 0
};

// A saved document to load into a frame.
struct HistoryLoad {
  StrAtom url;
  int32_t url_charset;
  int32_t method;
  StrAtom referer;
  PostBody* body;
  uint32_t flags;    // load flags
  uint32_t options;  // bit 0: post a load-URL message for the host's approval
  intptr_t extra;
  HistoryEntry* entry;  // becomes the frame's history marker
  int confirm_post;     // a POST the cache no longer holds: the host confirms resending
  ContentGroup* group;  // the document is started inside this group, or 0
};

// The frame layer as the history reaches it.
struct HistoryFrameOps {
  void* context;
  FrameRecord* (*top)(void* context, EngineView* view);
  FrameRecord* (*first_child)(void* context, FrameRecord* frame);
  FrameRecord* (*next_sibling)(void* context, FrameRecord* frame);
  void (*info)(void* context, FrameRecord* frame, HistoryFrameInfo* out);
  // 1 started, 0 failed, -6 out of memory.
  int32_t (*load)(void* context, FrameRecord* frame, const HistoryLoad* load);
  int (*load_about_blank)(void* context, FrameRecord* frame, uint32_t load_kind);
  // The node's name, layout mode, scroll target and viewport words back
  // into the frame; the title with it for the top frame (entry not null).
  void (*restore)(void* context, FrameRecord* frame, const HistoryFrameNode* node,
                  const HistoryEntry* entry);
  intptr_t* (*marker)(void* context, FrameRecord* frame);  // the frame's history marker
  // Posts the history-navigation message; 1 posted.
  int (*post_go)(void* context, EngineView* view, int32_t offset, uint32_t flags, intptr_t extra);
  // The HTTP cache's entry for a frame's document, holding one use; 0 not
  // cached.
  intptr_t (*keep_cached)(void* context, FrameRecord* frame, StrAtom url, int32_t method,
                          PostBody* body);
  // Fills the document's saved forms (Hist_AddSavedForm ...); 0 when the
  // page keeps no form store. May be null.
  int (*capture_forms)(void* context, FrameRecord* frame, SessionHistory* history,
                       HistoryDocState* document);
  // A copy of the frame's keyed records that travel with the history (a
  // list in the engine's record pool; 0 when there are none or memory is
  // short), and putting a copy of such a list back into the frame's
  // current records, replacing those of the same keys. Either may be null.
  intptr_t (*save_keyed)(void* context, FrameRecord* frame);
  void (*restore_keyed)(void* context, FrameRecord* frame, intptr_t list);
};

struct SessionHistory {
  HistoryClass* history_class;
  EngineInstance* engine;
  EngineView* view;
  const HistoryFrameOps* frames;
  HistoryEntry* oldest;
  HistoryEntry* current;
  int32_t count;
  uint32_t flags;  // HIST_DROP_CURRENT ...
  HistoryEntry* pending_target;
  int32_t pending_offset;
  int32_t host_navigated;  // nonzero: the host navigates the view, no entries
  uint32_t posting_flags;  // the go flags while its message is made (its frame list)
  struct KeptGroup* kept;  // content groups kept alive for their entries, oldest first
  int32_t kept_count;
};

// One load a go would start (the message's frame list).
struct HistoryGoItem {
  FrameRecord* frame;
  intptr_t cache_entry;  // one use held, 0 not cached
  uint32_t load_flags;
};

void Hist_InitClass(HistoryClass* history_class, void (*notify)(SessionHistory*, int32_t));
void Hist_Init(SessionHistory* history, HistoryClass* history_class, EngineInstance* engine,
               EngineView* view, const HistoryFrameOps* frames);
void Hist_Term(SessionHistory* history);

HistoryEntry* Hist_EntryAt(SessionHistory* history, int32_t offset);
int Hist_RequestGo(SessionHistory* history, int32_t offset, uint32_t flags, intptr_t extra);
int32_t Hist_CollectLoads(SessionHistory* history, int32_t offset, uint32_t flags,
                          HistoryGoItem* items, int32_t capacity);
int Hist_AnswerGo(SessionHistory* history, int32_t offset, int32_t count,
                  const HistoryGoItem* items, intptr_t extra, int approved);
int Hist_Go(SessionHistory* history, int32_t offset, int32_t count, const HistoryGoItem* items,
            intptr_t extra);
// The pending go is settled: outstanding and pending marks cleared.
void Hist_SettlePending(SessionHistory* history);
int Hist_GetEntryInfo(SessionHistory* history, int32_t offset, StrAtom* out_url,
                      StrBuf* out_title, int32_t* out_title_charset);
int Hist_SaveCurrentState(SessionHistory* history);
int Hist_SaveCurrentStateDropForms(SessionHistory* history);
void Hist_Prune(SessionHistory* history, int drop_older, int drop_newer);
void Hist_Clear(SessionHistory* history);
// Removes the entries whose top document came from a group with an equal
// state (a saved page deleted); the current entry is only marked to be
// dropped when left.
void Hist_RemoveByGroupState(SessionHistory* history, const GroupState* state);
int32_t Hist_ReloadFrame(SessionHistory* history, FrameRecord* frame, uint32_t flags,
                         intptr_t extra);
// Values of a restored page's controls; `record_kind` and the outputs stand
// for the control record: text (a new buffer) and charset for text kinds,
// checked for checkbox and radio, selected for an option.
int Hist_RestoreControlValue(SessionHistory* history, FrameRecord* frame, int32_t record_kind,
                             int32_t form, int32_t control, int32_t option, StrBuf* out_text,
                             int32_t* out_charset, int* out_flag);

// Frame load hooks.
void Hist_OnBeforeLoad(SessionHistory* history, FrameRecord* frame, const HistoryFrameInfo* next);
void Hist_OnDocumentCommitted(SessionHistory* history, FrameRecord* frame);
void Hist_OnHistoryLoadCommitted(SessionHistory* history, FrameRecord* frame);
void Hist_DropFormsIfUncacheable(SessionHistory* history, FrameRecord* frame);
void Hist_BindFrames(SessionHistory* history, FrameRecord* frame, uint32_t frame_kind_bits);

// Saved form cells, appended in document order (for capture_forms and the
// stream reader). Null when out of memory.
SavedForm* Hist_AddSavedForm(HistoryDocState* document);
SavedControl* Hist_AddSavedControl(SavedForm* form, int32_t kind);
SavedOption* Hist_AddSavedOption(SavedControl* control, uintptr_t flags);

// The entry's record of a key, null none; adding one hands it to the entry
// (a record of the same key already there is released first).
HistoryEntryRecord* Hist_FindEntryRecord(HistoryEntry* entry, uint32_t key);
void Hist_AddEntryRecord(HistoryEntry* entry, HistoryEntryRecord* record);

// Internals shared with the stream of saved histories.
HistoryEntry* Hist_NewEntry(SessionHistory* history);
HistoryFrameNode* Hist_NewNode();
HistoryDocState* Hist_NewDocState();
void Hist_FreeNodeTree(HistoryFrameNode* node);  // the node, its children and its following siblings
void Hist_FreeEntry(HistoryEntry* entry);
HistoryEntry* Hist_MoveCurrent(SessionHistory* history, int32_t offset, int wipe);
// Document-order number of a node in a tree, -1 when absent; and the node
// of a number, null when absent.
int32_t Hist_NodeNumber(HistoryFrameNode* root, const HistoryFrameNode* node);
HistoryFrameNode* Hist_NodeAt(HistoryFrameNode* root, int32_t number);
// Loads every saved document of the current entry's tree that its frame
// does not show yet, each as a load-URL message the host approves.
int32_t Hist_LoadCurrentTree(SessionHistory* history, uint32_t flags);
