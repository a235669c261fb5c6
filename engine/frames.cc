// Frame records, the frame tree, its iterator, framesets and resets.
#include <cstring>

#include "base/mem.h"
#include "base/random.h"
#include "engine/history_frames.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/object_records.h"
#include "engine/page_elements.h"
#include "engine/posters.h"
#include "engine/views.h"

#include "markup/attr_values.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "port/ui/ui_table.h"

namespace {

// Keeps the tree of frame records behind a view: allocation from a fixed pool or the heap,
// linking, walking, building a frameset's cells and tearing them down. Frm_Create makes a record
// and points it at its parent, but the caller links it into the child list; likewise Frm_Destroy
// expects the frame to be detached and its children gone. Frm_ResetTree either destroys a subtree
// or leaves its frames as kept, and Frm_BuildFramesetChildren later takes kept ones back through
// Frm_TakeKeptChild. The view's focus, hover, capture, selection and active pointers and the
// open-frame counters are shared state that these paths must keep in step with the tree.
bool InPool(const FrameClass* c, const FrameRecord* f) {
  return c->pool != nullptr && f >= c->pool && f < c->pool + FRAME_POOL;
}

// Takes a frame out of its parent's child list.
void Detach(FrameRecord* f) {
  // Tolerates a frame with no parent. Depth and draw.parent keep their old values, so a caller
  // that links the frame elsewhere must run Frm_UpdateDepth afterwards.
  FrameRecord* p = f->parent;
  if (p != nullptr) {
    if (p->first_child == f) {
      p->first_child = f->next_sibling;
    } else {
      for (FrameRecord* c = p->first_child; c != nullptr; c = c->next_sibling) {
        if (c->next_sibling == f) {
          c->next_sibling = f->next_sibling;
          break;
        }
      }
    }
  }
  f->parent = nullptr;
  f->next_sibling = nullptr;
}

// A null previous puts the child at the front. The child must already be detached, because its old
// next_sibling is overwritten and its former list would lose its tail.
void InsertAfter(FrameRecord* parent, FrameRecord* previous, FrameRecord* child) {
  child->parent = parent;
  if (previous == nullptr) {
    child->next_sibling = parent->first_child;
    parent->first_child = child;
  } else {
    child->next_sibling = previous->next_sibling;
    previous->next_sibling = child;
  }
}

// Clears the view's plain pointers to this frame. Active and saved active frame are not handled
// here, since lowering the active frame also goes through Page_SetActiveFrame.
void Forget(EngineView* v, const FrameRecord* f) {
  if (v->capture_frame == f) v->capture_frame = nullptr;
  if (v->hover_frame == f) v->hover_frame = nullptr;
  if (v->focus_frame == f) v->focus_frame = nullptr;
  if (v->selection_frame == f) v->selection_frame = nullptr;
}

// Leaving a document: kept frames wait for a rebuilt frameset.
void Leave(FrameRecord* f, int32_t mode) {
  Frm_Leave(f, mode);
}

// Destroys bottom-up: a child's own subtree goes first, then the child is detached and freed.
// Detaching advances first_child, which is what ends the loop.
void DestroySubtree(FrameRecord* f) {
  while (f->first_child != nullptr) {
    FrameRecord* c = f->first_child;
    DestroySubtree(c);
    Detach(c);
    Frm_Destroy(c);
  }
}

// Works from the deepest level upwards, so when a holder is removed its own nested holders have
// already been flattened and their children can move up one more level.
void DropAll(FrameRecord* f) {
  for (FrameRecord* c = f->first_child; c != nullptr; c = c->next_sibling) DropAll(c);
  Frm_DropFramesetChildren(f);
}

// A frame with either bit is a mere container for a frameset or its new cell: keeping resets drop
// it instead of keeping it for reuse.
constexpr uint32_t kFramesetHolder = FRAME_NESTED_FRAMESET | FRAME_NEW_CHILD;

bool ActiveElsewhere(const EngineView* v, const FrameRecord* f) {
  return v->active_frame != nullptr && !Frm_IsAncestorOrSelf(f, v->active_frame);
}

}  // namespace

void Frm_InitFrameClass(FrameClass* c, EngineInstance* e, FrameRecord* pool) {
  *c = FrameClass{};
  // The pool may be null, in which case Frm_Alloc goes straight to the heap. Marking each slot
  // FRAME_FREE matters because that bit is the sole sign of a slot that can be handed out.
  c->engine = e;
  c->frame_limit = FRAME_INSTANCE_LIMIT;
  c->child_load_hook = Frm_DefaultChildLoad;
  c->pool = pool;
  for (int32_t i = 0; pool != nullptr && i < FRAME_POOL; ++i) pool[i].flags = FRAME_FREE;
}

FrameRecord* Frm_Alloc(FrameClass* c) {
  FrameRecord* f = nullptr;
  // The first free slot wins; the heap or the alloc hook serves when the pool is full. Assigning
  // FRAME_NEW_RECORD afterwards replaces FRAME_FREE and so claims the slot.
  for (int32_t i = 0; c->pool != nullptr && i < FRAME_POOL; ++i) {
    if (c->pool[i].flags & FRAME_FREE) {
      f = &c->pool[i];
      break;
    }
  }
  if (f == nullptr) {
    const auto size = int32_t(sizeof(FrameRecord));
    f = static_cast<FrameRecord*>(c->alloc_hook ? c->alloc_hook(size) : Mem_Alloc(size));
    if (f == nullptr) return nullptr;
  }
  *f = FrameRecord{};
  f->flags = FRAME_NEW_RECORD;
  return f;
}

void Frm_Free(FrameRecord* f) {
  // Read before the record is cleared, which would wipe the class pointer. Whether to use
  // free_hook depends on the hook being set now, not on how the record was allocated, so both
  // hooks have to be installed as a pair and before the first heap frame.
  FrameClass* c = f->frame_class;
  if (InPool(c, f)) {
    *f = FrameRecord{};
    f->flags = FRAME_FREE;
  } else if (c->free_hook != nullptr) {
    c->free_hook(f);
  } else {
    Mem_Free(f);
  }
}

FrameRecord* Frm_Create(FrameClass* c, EngineView* v, FrameRecord* parent, CFrameViewWnd* target) {
  // Checks the view's limit alone; the class limit and the depth limit are checked in
  // Frm_CanAddFrames, which callers adding cells ask first.
  if (v->frame_count >= v->frame_limit) return nullptr;
  FrameRecord* f = Frm_Alloc(c);
  if (f == nullptr) return nullptr;
  // Set this early because Frm_Free finds the pool and free hook through it if a keyed list cannot
  // be made. The counters rise after that point, so the failure path has nothing to count back.
  f->frame_class = c;
  f->next_keyed = Frm_NewKeyedList(c->engine);
  f->current_keyed = f->next_keyed != 0 ? Frm_NewKeyedList(c->engine) : 0;
  if (f->current_keyed == 0) {
    Frm_ReleaseKeyedList(c->engine, f->next_keyed);
    Frm_Free(f);
    return nullptr;
  }
  ++c->open_frames;
  ++v->frame_count;
  f->frame_class = c;
  f->next_flags = 0;
  f->parent = parent;
  f->drawing_target = target;
  f->view = v;
  f->document_load_state = -1;
  f->pending_load_state = -1;
  // A child inherits the host window and the blocked-scripts bit, so a frame below a blocked one
  // starts blocked too. The root has depth 1.
  if (parent != nullptr) {
    f->host_window = parent->host_window;
    f->flags |= parent->flags & FRAME_SCRIPTS_BLOCKED;
    f->depth = parent->depth + 1;
  } else {
    f->depth = 1;
  }
  f->display = v->display;
  f->self = f;
  f->draw.record = f;
  f->draw.view = &v->draw;
  f->draw.host_window = f->host_window;
  f->draw.view_window = target;
  f->draw.parent = parent != nullptr ? &parent->draw : nullptr;
  if (target != nullptr) Frm_BindFrameView(&v->draw, target, &f->draw);
  f->layout_mode = f->target_layout_mode = v->layout_mode;
  f->layout_sub_state = 0;
  f->scroll = FrameScroll{0, 0, -1, -1, -1, -1, -1, 0};
  Page_Init(&f->page, c->page_services, f);
  Page_InitViewport(&f->viewport, &c->viewport_settings, f);
  return f;
}

// The caller must already have removed the children and unlinked the frame: this neither walks
// first_child nor touches the parent's list. View and class are read first because the record is
// gone at the end.
void Frm_Destroy(FrameRecord* f) {
  EngineView* v = f->view;
  FrameClass* c = f->frame_class;
  // A frame destroyed without leaving its loads leaves them now.
  if (f->document_load != 0 || f->pending_load != 0 || (f->flags & FRAME_DOCUMENT))
    Frm_Leave(f, FRAME_LEAVE_DROP);
  Doc_FrameGridClear(&f->grid, 0);
  Page_TermViewport(&f->viewport);
  Page_Reset(&f->page, 0);
  Page_Term(&f->page);
  if (f->title != nullptr) Mem_FreeBuffer(f->title);
  if (f->name != nullptr) Str_AtomRelease(f->name);
  if (f->source_url != nullptr) Str_AtomRelease(f->source_url);
  f->title = nullptr;
  f->title_charset = -1;
  f->name = f->source_url = nullptr;
  Forget(v, f);
  if (v->active_frame == f) Page_SetActiveFrame(v, nullptr);
  if (v->saved_active_frame == f) v->saved_active_frame = nullptr;
  // The root's window is left standing, so v->root must still name the root while this runs. Other
  // frames end their own window, by a different call for object frames than for frameset cells.
  if (v->root != f && f->drawing_target != nullptr) {
    if (f->flags & FRAME_OBJECT)
      Frm_DestroyViewAt(&f->draw);
    else
      Frm_DestroyChildView(&f->draw);
  }
  // No queued message may name a freed record.
  Eng_CancelFrameMessages(c->engine, f, 0);
  Frm_ReleaseKeyedList(c->engine, f->next_keyed);
  Frm_ReleaseKeyedList(c->engine, f->current_keyed);
  --c->open_frames;
  --v->frame_count;
  Frm_Free(f);
}

// Three limits must hold together: open frames of the class, frames of the view, and the depth the
// new children would get. Nothing is reserved, so the answer holds just until the next frame is
// made.
int Frm_CanAddFrames(FrameRecord* f, int32_t count) {
  const EngineView* v = f->view;
  return f->frame_class->open_frames + count <= f->frame_class->frame_limit &&
         v->frame_count + count <= v->frame_limit && f->depth + 1 <= v->depth_limit;
}

void Frm_IterBegin(FrameIterator* it, FrameRecord* root, int32_t phase) {
  it->frame = root;
  it->phase = int16_t(phase);
  it->started = 0;
}

// The walk does not stop by itself: past the root's leaving step it goes on to the root's siblings
// or parent. Callers test for the root at phase 0 to end it.
int Frm_IterAtEnd(const FrameIterator* it, const FrameRecord* frame, int32_t phase) {
  return it->started && it->frame == frame && it->phase == phase;
}

// Phase 1 enters a frame and phase 0 leaves it; the result is the change in depth. For a root A
// with leaf child B the calls give A 1 (0), B 1 (+1), B 0 (0), A 0 (-1). The first call reports
// the start position without moving. With skip_kept, kept frames are passed over along with their
// subtrees.
int32_t Frm_IterNext(FrameIterator* it, FrameRecord** frame, int32_t* phase, int skip_kept) {
  int32_t change = 0;
  if (!it->started) {
    it->started = 1;
  } else if (it->phase == 1) {
    FrameRecord* c = it->frame->first_child;
    while (skip_kept && c != nullptr && (c->flags & FRAME_KEPT)) c = c->next_sibling;
    if (c != nullptr) {
      it->frame = c;
      change = 1;
    } else {
      it->phase = 0;
    }
  } else {
    FrameRecord* s = it->frame->next_sibling;
    while (skip_kept && s != nullptr && (s->flags & FRAME_KEPT)) s = s->next_sibling;
    if (s != nullptr) {
      it->frame = s;
      it->phase = 1;
    } else {
      it->frame = it->frame->parent;
      change = -1;
    }
  }
  if (frame != nullptr) *frame = it->frame;
  if (phase != nullptr) *phase = it->phase;
  return change;
}

// Turns the current position into an unreported leaving step: the next Frm_IterNext gives the same
// frame at phase 0 with change 0, then continues with its sibling or parent.
void Frm_IterSkipChildren(FrameIterator* it) {
  it->phase = 0;
  it->started = 0;
}

void Frm_IterCurrent(const FrameIterator* it, FrameRecord** frame, int32_t* phase) {
  const bool nothing = !it->started && it->phase == 1;
  if (frame != nullptr) *frame = nothing ? nullptr : it->frame;
  if (phase != nullptr) *phase = it->phase;
}

// Climbs from frame to the root and answers 1 when other is frame itself or lies above it. The
// order of arguments matters: a child tested against its parent gives 1, the parent against its
// child 0. A null other gives 0.
int Frm_IsAncestorOrSelf(const FrameRecord* frame, const FrameRecord* other) {
  for (const FrameRecord* f = frame; f != nullptr; f = f->parent) {
    if (f == other) return 1;
  }
  return 0;
}

// Bit 2 lifts the children into the parent's list at the frame's place, bit 1 takes the frame
// itself out. With 2 alone the frame stays, behind its former children: P(X, F(A, B), Y) becomes
// P(X, A, B, F, Y), and with 3 it becomes P(X, A, B, Y).
void Frm_Unlink(FrameRecord* f, int32_t mode) {
  FrameRecord* parent = f->parent;
  FrameRecord* old_next = f->next_sibling;
  if ((mode & 2) && parent != nullptr && f->first_child != nullptr) {
    FrameRecord* first = f->first_child;
    FrameRecord* last = first;
    for (FrameRecord* c = first; c != nullptr; c = c->next_sibling) {
      c->parent = parent;
      last = c;
    }
    f->first_child = nullptr;
    if (parent->first_child == f) {
      parent->first_child = first;
    } else {
      for (FrameRecord* c = parent->first_child; c != nullptr; c = c->next_sibling) {
        if (c->next_sibling == f) {
          c->next_sibling = first;
          break;
        }
      }
    }
    if (mode & 1) {
      last->next_sibling = old_next;
      f->parent = nullptr;
      f->next_sibling = nullptr;
    } else {
      last->next_sibling = f;
    }
    // Stops at the frame or at its old successor, whichever now follows the lifted children, so
    // that siblings whose depth did not change are left alone.
    for (FrameRecord* c = first; c != f && c != old_next; c = c->next_sibling) Frm_UpdateDepth(c);
    return;
  }
  if (mode & 1) Detach(f);
}

void Frm_RelinkChild(FrameRecord* parent, FrameRecord* previous, FrameRecord* child) {
  // A child already behind previous stays untouched, which spares the depth walk over its subtree
  // when kept frames come back in their old order.
  const bool in_place =
      child->parent == parent &&
      (previous == nullptr ? parent->first_child == child : previous->next_sibling == child);
  if (in_place) return;
  Detach(child);
  InsertAfter(parent, previous, child);
  Frm_UpdateDepth(child);
}

// Recomputes depth and draw.parent for the frame and its whole subtree after a move. Kept frames
// are included, as they may be shown again. The running depth follows the iterator's +1 and -1
// steps, so a frame moved to depth 2 gives its children 3 and grandchildren 4.
void Frm_UpdateDepth(FrameRecord* frame) {
  frame->depth = frame->parent != nullptr ? frame->parent->depth + 1 : 1;
  frame->draw.parent = frame->parent != nullptr ? &frame->parent->draw : nullptr;
  int32_t depth = frame->depth;
  FrameIterator it;
  Frm_IterBegin(&it, frame, 1);
  FrameRecord* f = nullptr;
  int32_t phase = 0;
  Frm_IterNext(&it, &f, &phase, 0);
  while (!Frm_IterAtEnd(&it, frame, 0)) {
    depth += Frm_IterNext(&it, &f, &phase, 0);
    if (phase == 1) {
      f->depth = depth;
      f->draw.parent = &f->parent->draw;
    }
  }
}

void Frm_DropFramesetChildren(FrameRecord* frame) {
  FrameRecord* promoted_first = nullptr;
  FrameRecord* promoted_last = nullptr;
  FrameRecord* c = frame->first_child;
  while (c != nullptr) {
    FrameRecord* next = c->next_sibling;
    if (c->flags & kFramesetHolder) {
      FrameRecord* g = c->first_child;
      // The grandchildren are cut loose before the holder is destroyed and collected on a separate
      // list. They join the frame's children after the loop, so this pass does not examine them as
      // holders.
      c->first_child = nullptr;
      while (g != nullptr) {
        FrameRecord* g_next = g->next_sibling;
        g->next_sibling = nullptr;
        g->parent = frame;
        if (promoted_last != nullptr) {
          promoted_last->next_sibling = g;
        } else {
          promoted_first = g;
        }
        promoted_last = g;
        g = g_next;
      }
      Detach(c);
      Frm_Destroy(c);
    }
    c = next;
  }
  if (promoted_first == nullptr) return;
  FrameRecord* last = frame->first_child;
  while (last != nullptr && last->next_sibling != nullptr) last = last->next_sibling;
  if (last == nullptr) {
    frame->first_child = promoted_first;
  } else {
    last->next_sibling = promoted_first;
  }
  for (FrameRecord* g = promoted_first; g != nullptr; g = g->next_sibling) Frm_UpdateDepth(g);
}

void Frm_ResetTree(FrameRecord* top, int32_t mode) {
  EngineView* v = top->view;
  const bool keep = mode == FRAME_RESET_KEEP || mode == FRAME_RESET_RELOAD;
  // Frames below top are left at phase 0, when their own children have been left already. Top
  // itself is skipped here and left after the walk.
  for (FrameWalk w(top, 0); w.Next();) {
    FrameRecord* f = w.frame;
    const int32_t phase = w.phase;
    if (phase == 0 && mode == FRAME_RESET_RELOAD && (f->page.flags & PAGE_LISTS)) {
      // A reload comes back to where the reader was.
      Frm_SetScrollTarget(f, f->scroll.x, f->scroll.y, Page_FocusNumber(&f->page));
    }
    // The host views of object frames that are kept for reuse are brought
    // up to date before their pages go.
    if (phase == 1 && keep && (f->flags & FRAME_DOCUMENT)) Page_ValidateChildViews(&f->page);
    if (f == top) continue;
    if (phase == 1) {
      if (keep && v->active_frame == f) {
        // Its window goes back into the frameset: left raised, it would
        // stay over the page that takes its place.
        Page_SetActiveFrame(v, nullptr);
        v->saved_active_frame = f;
      }
      continue;
    }
    // Kept frames stay allocated, so their focus, hover, capture and selection have to be cleared
    // here; the dropped ones lose them in Frm_Destroy.
    if (keep && !(f->flags & kFramesetHolder)) {
      Leave(f, FRAME_LEAVE_KEEP);
      Forget(v, f);
      if (mode == FRAME_RESET_RELOAD) f->layout_mode = f->target_layout_mode = v->layout_mode;
    } else {
      Leave(f, FRAME_LEAVE_DROP);
    }
  }
  // Modes other than reload are passed on as leave modes, so the reset and leave constants must
  // agree in value. Top stays in use, hence its kept mark is cleared.
  Leave(top, mode == FRAME_RESET_RELOAD ? FRAME_LEAVE_REPLACE : mode);
  top->flags &= ~FRAME_KEPT;

  if (keep) {
    DropAll(top);
  } else {
    DestroySubtree(top);
  }
  if (mode == FRAME_RESET_DESTROY) {
    // Noted before the record is freed. v->root is cleared after Frm_Destroy, which compares
    // against it to spare the host's window.
    const bool root = v->root == top;
    Detach(top);
    Frm_Destroy(top);  // the root's host view is the host's own: it stays
    if (root) {
      v->root = nullptr;
      v->draw.top_frame = nullptr;
    }
    return;
  }
  if (keep && (top->flags & kFramesetHolder)) Frm_Unlink(top, 2);

  // Top takes the focus if no frame holds it and the active frame is neither top nor above it.
  // Each enclosing frameset with a grid then records which child leads to top, so a third child is
  // stored as 2. The climb ends at the first ancestor that is not a frameset.
  if (v->focus_frame == nullptr && !ActiveElsewhere(v, top)) {
    v->focus_frame = top;
    FrameRecord* child = top;
    for (FrameRecord* p = top->parent; p != nullptr; child = p, p = p->parent) {
      if (!(p->flags & (FRAME_OUTER_FRAMESET | FRAME_NESTED_FRAMESET))) break;
      if (!Frm_HasFrameGrid(p->grid)) continue;
      int32_t index = 0;
      for (FrameRecord* c = p->first_child; c != nullptr && c != child; c = c->next_sibling)
        ++index;
      p->grid.words[FRAME_GRID_FOCUS_WORD] = index;
    }
  }
  if (v->selection_frame == nullptr) v->selection_frame = top;
}

// Takes the first kept child of the wanted sort, object frames for kind 1 and frameset cells
// otherwise. Clearing the mark makes the next call yield the following one. The frame stays where
// it is in the list, so the caller has to relink it if order matters.
FrameRecord* Frm_TakeKeptChild(FrameRecord* parent, int32_t object_kind) {
  for (FrameRecord* c = parent->first_child; c != nullptr; c = c->next_sibling) {
    if (!(c->flags & FRAME_KEPT)) continue;
    const bool object = (c->flags & FRAME_OBJECT) != 0;
    if (object != (object_kind == 1)) continue;
    c->flags &= ~FRAME_KEPT;
    return c;
  }
  return nullptr;
}

FrameRecord* Frm_CreateObjectFrame(FrameRecord* parent, const Rect* rect, void* host_window,
                                   CFrameViewWnd* drawing_target) {
  FrameRecord* f = Frm_Create(parent->frame_class, parent->view, parent, drawing_target);
  if (f == nullptr) return nullptr;
  parent->flags |= FRAME_HAS_OBJECTS;
  // Object frames go to the end of the child list, behind existing children. The parent pointer
  // set by Frm_Create is reset first and InsertAfter sets it again with the link.
  FrameRecord* last = parent->first_child;
  while (last != nullptr && last->next_sibling != nullptr) last = last->next_sibling;
  f->parent = nullptr;
  InsertAfter(parent, last, f);
  f->host_window = host_window;
  f->draw.host_window = host_window;
  f->next_flags |= FRAME_OBJECT;
  f->flags |= FRAME_OBJECT | FRAME_NEW_CHILD;
  f->object_rect = *rect;
  return f;
}

// The host lays the record out with the document's grid code.
static_assert(sizeof(FrameLayoutEntry) == sizeof(DocFrameLayoutEntry) &&
              offsetof(FrameLayoutRecord, entries) == sizeof(DocFrameLayout) &&
              offsetof(FrameLayoutEntry, words) == offsetof(DocFrameLayoutEntry, words) &&
              offsetof(FrameLayoutEntry, host) == offsetof(DocFrameLayoutEntry, computed));

// Returns a record that the caller frees with Mem_Free, or null for a missing grid, a negative
// count, a size beyond 32 bits or no memory.
FrameLayoutRecord* Frm_BuildFrameLayout(const FrameRecord* frame) {
  const DocFrameGrid& g = frame->grid;
  if (!Frm_HasFrameGrid(g) || g.column_count < 0 || g.row_count < 0) return nullptr;
  const int32_t entries = g.column_count + g.row_count;
  const size_t size =
      offsetof(FrameLayoutRecord, entries) + sizeof(FrameLayoutEntry) * size_t(entries);
  if (size > 0x7fffffff) return nullptr;
  auto* r = static_cast<FrameLayoutRecord*>(Mem_AllocZeroed(int32_t(size)));
  if (r == nullptr) return nullptr;
  r->first_count = g.column_count;
  r->second_count = g.row_count;
  r->border = int32_t(g.words[FRAME_GRID_BORDER_WORD]);
  // The host's record takes the columns first; the grid keeps the rows
  // first.
  for (int32_t i = 0; i < entries; ++i) {
    // With 2 columns and 3 rows, record entries 0 and 1 come from grid entries 3 and 4, and record
    // entries 2 to 4 from grid entries 0 to 2.
    const DocFrameGridEntry& src =
        i < g.column_count ? g.entries[g.row_count + i] : g.entries[i - g.column_count];
    r->entries[i].value = src.value;
    r->entries[i].unit = src.unit;
    Frm_UnpackGridEdge(src.word, r->entries[i].words);
  }
  return r;
}

int32_t Frm_BuildFramesetChildren(FrameRecord* frame, void* /*grid_context*/,
                                  const uint8_t* cell_flags) {
  EngineView* v = frame->view;
  EngineInstance* e = frame->frame_class->engine;
  const DocFrameGrid& g = frame->grid;
  if (!Frm_HasFrameGrid(g)) return -1;
  // Multiplied in 64 bits, since 65536 by 65536 would overflow 32. The bound also keeps the size
  // of the window array small.
  const int64_t cells = int64_t(g.column_count) * g.row_count;
  if (cells < 0 || cells > FRAME_INSTANCE_LIMIT * 4) return -1;
  auto* targets = static_cast<CFrameViewWnd**>(
      Mem_AllocZeroed(int32_t(sizeof(CFrameViewWnd*) * size_t(cells > 0 ? cells : 1))));
  if (targets == nullptr) return -6;
  int32_t result = 0;
  FrameRecord* previous = nullptr;
  for (int64_t i = 0; i < cells && result == 0; ++i) {
    // A cell whose flag is set reuses a kept frame with its window; if none is left, it gets a new
    // one like the other cells. Linking each behind previous keeps the child list in cell order,
    // matching targets, and pushes unused kept frames to the back.
    FrameRecord* kept =
        (cell_flags != nullptr && cell_flags[i]) ? Frm_TakeKeptChild(frame, 0) : nullptr;
    if (kept != nullptr) {
      targets[i] = kept->drawing_target;
      Frm_RelinkChild(frame, previous, kept);
      previous = kept;
      continue;
    }
    if (!Frm_CanAddFrames(frame, 1)) {
      Eng_PostInputError(e, ENG_NOTICE_FRAME, frame, ENG_NOTICE_CONTENT_ERROR_2, nullptr, 0);
      result = -1;
      break;
    }
    if (!Frm_CreateChildView(&frame->draw, &targets[i])) {
      Eng_PostInputError(e, ENG_NOTICE_ENGINE, nullptr, ENG_NOTICE_CONTENT_ERROR, nullptr, 0);
      result = -1;
      break;
    }
    FrameRecord* child = Frm_Create(frame->frame_class, v, frame, targets[i]);
    if (child == nullptr) {
      // The window made for the cell goes again, as its frame would end it.
      FrameDrawState cell = frame->draw;
      cell.view_window = targets[i];
      Frm_DestroyChildView(&cell);
      result = -6;
      break;
    }
    child->flags |= FRAME_NEW_CHILD;
    child->parent = nullptr;
    InsertAfter(frame, previous, child);
    previous = child;
  }
  if (result == 0) {
    FrameLayoutRecord* layout = Frm_BuildFrameLayout(frame);
    if (layout == nullptr) {
      result = -6;
    } else {
      const int ok = Frm_SetFramesetLayout(&frame->draw, layout, targets);
      Mem_Free(layout);
      if (!ok) {
        Eng_PostInputError(e, ENG_NOTICE_ENGINE, nullptr, ENG_NOTICE_CONTENT_ERROR, nullptr, 0);
        result = -1;
      }
    }
  }
  Mem_Free(targets);
  // A failure undoes the whole frameset, including reused cells and kept children not yet taken.
  // Frm_ResetTree detaches each child it destroys, so the loop ends.
  if (result != 0) {
    while (frame->first_child != nullptr) {
      FrameRecord* c = frame->first_child;
      Frm_ResetTree(c, FRAME_RESET_DESTROY);
    }
    return result;
  }
  frame->flags |= FRAME_CHILD_VIEWS_SHOWN;
  // Reached through the history, the frames take what the entry saved.
  Frm_HistoryBindChildren(frame);
  FrameRecord* first = frame->first_child;
  if (first != nullptr) {
    // Focus and selection pass from the frameset, which is just a container now, to its first
    // cell. A focus held by some other frame is left alone.
    if ((v->focus_frame == frame || v->focus_frame == nullptr) && !ActiveElsewhere(v, frame)) {
      v->focus_frame = first;
    }
    if (v->selection_frame == frame || v->selection_frame == nullptr) v->selection_frame = first;
  }
  return result;
}

// A nonzero size does not vanish: size 1 at a tenth of VIEW_SCALE_ONE comes out as 1 instead of 0,
// while 0 stays 0.
int32_t Frm_ScaleTextSize(const FrameRecord* f, int32_t size) {
  const int32_t r = Num_MulDivSaturate(size, f->display.text_scale, VIEW_SCALE_ONE);
  return size != 0 && r == 0 ? 1 : r;
}

int32_t Frm_ScaleImageSize(const FrameRecord* f, int32_t size) {
  const int32_t r = Num_MulDivSaturate(size, f->display.zoom_scale, VIEW_SCALE_ONE);
  return size != 0 && r == 0 ? 1 : r;
}

// Inverse of Frm_ScaleTextSize except for rounding, so a size sent through both may come back
// slightly changed.
int32_t Frm_UnscaleTextSize(const FrameRecord* f, int32_t size) {
  const int32_t r = Num_MulDivSaturate(size, VIEW_SCALE_ONE, f->display.text_scale);
  return size != 0 && r == 0 ? 1 : r;
}

uint32_t Frm_ApplyDocumentFlags(FrameRecord* f, int32_t content_type) {
  // Content types: 10 and 11 the HTML ones, 23 timed multimedia.
  constexpr int32_t kHtml = 10, kXhtml = 11, kTimed = 23;
  constexpr uint32_t kQuietA = 0x1820, kQuietB = 0x6e0, kQuietBClear = 0x1000;
  constexpr uint32_t kLinkedAndImported = 0x60, kScriptsOff = 0x200;
  FrameClass* c = f->frame_class;
  // Saved before the view's block overwrites the frame's own, because the result compares old and
  // new flags.
  const uint32_t old_a = f->display.flags_a;
  const uint32_t old_b = f->display.flags_b;
  f->display = f->view->display;
  if (c->display_block_hook != nullptr) c->display_block_hook(f);
  uint32_t& a = f->display.flags_a;
  uint32_t& b = f->display.flags_b;
  if (f->flags & FRAME_QUIET) {
    a |= kQuietA;
    b = (b & ~kQuietBClear) | kQuietB;
  }
  // Modes 1 and 2 set the low three bits of flags_b as well, mode 3 leaves them as the view had
  // them. All three set 0x60 and 0x200, so entering one can stop style sheets and scripts.
  switch (f->layout_mode) {
    case 1:
      b |= 0x7f7;
      break;
    case 2:
      b |= 0x7f7;
      if (content_type == kHtml || content_type == kXhtml) b &= ~VIEW_B_SET_FOCUS;
      break;
    case 3:
      b |= 0x7f0;
      break;
    default:
      break;
  }
  if (content_type == kTimed) a &= ~VIEW_A_FIT;
  // Runs last and may override the choices above; a and b refer to the block itself, so its
  // changes count in the comparison below.
  if (c->document_flags_hook != nullptr) c->document_flags_hook(f);
  // Reports a group of bits once it is complete. For 0x60, going from 0x20 to 0x60 counts, while 0
  // to 0x20 or staying at 0x60 does not, so work is not stopped again on each recompute.
  auto became = [](uint32_t before, uint32_t after, uint32_t bits) {
    return (before & bits) != bits && (after & bits) == bits;
  };
  uint32_t stop = 0;
  if (became(old_b, b, VIEW_B_IMAGES_OFF)) stop |= FRAME_STOP_IMAGES;
  if (became(old_a, a, VIEW_A_PLUGINS_OFF)) stop |= FRAME_STOP_PLUGINS;
  if (became(old_b, b, kLinkedAndImported)) stop |= FRAME_STOP_STYLE_SHEETS;
  if (became(old_b, b, kScriptsOff)) stop |= FRAME_STOP_SCRIPTS;
  return stop;
}

// Takes over just the two flag words. The rest of the display block, such as the frame's own
// scales, is put back, since Frm_ApplyDocumentFlags replaces it with the view's.
uint32_t Frm_RecomputeOptions(FrameRecord* f) {
  const ViewDisplayBlock kept = f->display;
  const auto doc = reinterpret_cast<LoadHandle>(f->document_load);
  const uint32_t off = Frm_ApplyDocumentFlags(f, doc != nullptr ? Load_GetContentType(doc) : 0);
  const uint32_t a = f->display.flags_a;
  const uint32_t b = f->display.flags_b;
  f->display = kept;
  f->display.flags_a = a;
  f->display.flags_b = b;
  return off;
}

// Colour fills bits 0 to 31, the resize flag bit 32 and the border the 31 bits above. Colour 1,
// no_resize 5 and border 3 give 0x700000001. The cast to uint32_t stops a negative colour from
// spreading into the upper fields.
intptr_t Frm_PackGridEdge(int32_t color, int32_t no_resize, int32_t border) {
  const uint64_t word = uint64_t(uint32_t(color)) | (uint64_t(no_resize != 0) << 32) |
                        (uint64_t(uint32_t(border) & 0x7FFFFFFFu) << 33);
  return static_cast<intptr_t>(word);
}

void Frm_UnpackGridEdge(intptr_t word, int32_t out[3]) {
  // Unsigned, so the shift by 33 brings in zeros and the border comes back between 0 and
  // 0x7FFFFFFF. The flag returns as 0 or 1, whatever nonzero value was packed.
  const auto bits = static_cast<uint64_t>(word);
  out[0] = int32_t(uint32_t(bits));
  out[1] = int32_t((bits >> 32) & 1);
  out[2] = int32_t(bits >> 33);
}
