/*
 * Keeps the list of a view's visited pages and moves through it. Only the current entry holds a
 * full tree of frame nodes; another entry holds the subtree that differs and the node where it
 * attaches, and SwapDelta exchanges the two on each step. State is captured before a load leaves a
 * page, and a commit then adds an entry. A move is requested, answered and started through
 * Hist_Go, and the target becomes current when its load commits. Frames are reached through the
 * HistoryFrameOps given to Hist_Init, which must run first.
 */
#include "engine/session_history.h"

#include <cstring>

#include "base/mem.h"
#include "engine/message.h"
#include "engine/posters.h"
#include "engine/views.h"
#include "net/load_groups.h"
#include "net/post_body.h"

namespace {

constexpr char kAboutBlank[] = "about:blank";

// ---- cells ----

void FreeOptions(SavedOption* option) {
  while (option) {
    SavedOption* next = option->next;
    Mem_Free(option);
    option = next;
  }
}

void FreeControls(SavedControl* control) {
  while (control) {
    SavedControl* next = control->next;
    if (control->text) Mem_FreeBuffer(control->text);
    FreeOptions(control->options);
    Mem_Free(control);
    control = next;
  }
}

void FreeForms(SavedForm* form) {
  while (form) {
    SavedForm* next = form->next;
    FreeControls(form->controls);
    Mem_Free(form);
    form = next;
  }
}

// A node may have no document, so null is accepted. The URL, referer, body and group state are
// counted references and are given back, while the forms belong to this cell and are freed.
void FreeDocState(HistoryDocState* d) {
  if (!d) return;
  if (d->group_state) Load_ReleaseGroupState(d->group_state);
  if (d->url) Str_AtomRelease(d->url);
  if (d->referer) Str_AtomRelease(d->referer);
  if (d->body) Http_ReleasePostBody(d->body);
  FreeForms(d->forms);
  Mem_Free(d);
}

// The controls stay in their lists with a null text, because Hist_RestoreControlValue finds a
// control by counting. Clearing the flag makes that method refuse password fields altogether.
void ErasePasswords(HistoryDocState* d) {
  for (SavedForm* f = d->forms; f; f = f->next)
    for (SavedControl* c = f->controls; c; c = c->next)
      if (c->kind == HIST_CONTROL_PASSWORD && c->text) {
        Mem_FreeBuffer(c->text);
        c->text = nullptr;
      }
  d->flags &= ~uint32_t(HIST_DOC_PASSWORDS);
}

// ---- kept content groups ----

}  // namespace

// One cell of the list that starts at h->kept: the head is the oldest group, and new cells go to
// the tail.
struct KeptGroup {
  KeptGroup* next;
  GroupState* state;    // one reference
  ContentGroup* group;  // one reference
};

namespace {

void ReleaseKept(KeptGroup* k) {
  Load_ReleaseGroupState(k->state);
  Load_ReleaseGroup(k->group);
  Mem_Free(k);
}

void ReleaseAllKept(SessionHistory* h) {
  while (h->kept) {
    KeptGroup* k = h->kept;
    h->kept = k->next;
    ReleaseKept(k);
  }
  h->kept_count = 0;
}

// The group returned is borrowed from the list; a caller that goes on using it takes its own
// reference, as LoadFrameDocument does. States are compared by Load_GroupStateEqual, not by
// address.
ContentGroup* KeptGroupFor(SessionHistory* h, const GroupState* state) {
  for (KeptGroup* k = h->kept; k; k = k->next)
    if (Load_GroupStateEqual(k->state, state)) return k->group;
  return nullptr;
}

// Keeps the group alive while its entries may come back, at most the
// class's limit of groups (the oldest goes first).
int KeepContentGroup(SessionHistory* h, ContentGroup* group, HistoryDocState* d) {
  const int32_t limit = h->history_class->group_limit;
  // A limit of zero or less means that no group is kept, which counts as success.
  if (limit <= 0) {
    ReleaseAllKept(h);
    return 1;
  }
  for (KeptGroup* k = h->kept; k; k = k->next) {
    if (!Load_GroupStateEqual(k->state, d->group_state)) continue;
    // The document changes over to the equal state already in the list, so the two share one
    // object. It is retained before the document's own is released, since both may be the same
    // object.
    Load_RetainGroupState(k->state);
    Load_ReleaseGroupState(d->group_state);
    d->group_state = k->state;
    return 1;
  }
  KeptGroup* cell = nullptr;
  while (h->kept_count >= limit && h->kept) {
    KeptGroup* oldest = h->kept;
    h->kept = oldest->next;
    --h->kept_count;
    Load_ReleaseGroupState(oldest->state);
    Load_ReleaseGroup(oldest->group);
    // The cell of the last group removed is used again for the new one. With a limit of 2 and two
    // groups, one goes and its cell is refilled. If the limit was lowered to 1 while three were
    // kept, all three go, two cells are freed and the third is reused.
    if (cell) Mem_Free(cell);
    cell = oldest;
  }
  if (!cell) cell = static_cast<KeptGroup*>(Mem_AllocZeroed(int32_t(sizeof(KeptGroup))));
  if (!cell) return 0;
  cell->next = nullptr;
  // The list takes references of its own; the document keeps its reference to the state.
  Load_RetainGroupState(d->group_state);
  Load_RetainGroup(group);
  cell->state = d->group_state;
  cell->group = group;
  KeptGroup** tail = &h->kept;
  while (*tail) tail = &(*tail)->next;
  *tail = cell;
  ++h->kept_count;
  return 1;
}

// ---- walks (depth bounded by the view's frame limit; siblings iterate) ----

// Clears the attached marks of a subtree and its following siblings,
// unbinds their frames, and erases saved passwords when wiping.
void Detach(HistoryFrameNode* node, bool wipe) {
  // Following siblings are covered too, so a whole list of children is handled by one call from
  // their parent.
  for (; node; node = node->next_sibling) {
    node->flags &= ~uint32_t(HIST_ATTACHED);
    node->frame = nullptr;
    if (node->document) {
      node->document->flags &= ~uint32_t(HIST_ATTACHED);
      if (wipe) ErasePasswords(node->document);
    }
    Detach(node->first_child, wipe);
  }
}

// Preorder search from a node through its subtree (and, with siblings, the
// following siblings): the node's number, or the node of a number.
struct Find {
  const HistoryFrameNode* node;  // wanted node, or null
  int32_t number;                // wanted number when node is null
  int32_t next = 0;              // numbers given so far
  HistoryFrameNode* found = nullptr;
  int32_t found_number = -1;
};

// Numbers are given from 0 as nodes are met, a parent before its children. For a root with
// children A and B, where A has a child C, they are root 0, A 1, C 2, B 3. With siblings off, the
// nodes beside the starting one are left out.
bool FindIn(HistoryFrameNode* node, Find* f, bool siblings) {
  for (; node; node = siblings ? node->next_sibling : nullptr) {
    const int32_t number = f->next++;
    if (f->node ? node == f->node : number == f->number) {
      f->found = node;
      f->found_number = number;
      return true;
    }
    if (FindIn(node->first_child, f, true)) return true;
  }
  return false;
}

// Nodes that are not shown have a null frame, so a null argument would match the first of those.
// Pass a real frame.
HistoryFrameNode* NodeOfFrame(HistoryFrameNode* node, FrameRecord* frame) {
  for (; node; node = node->next_sibling) {
    if (node->frame == frame) return node;
    if (HistoryFrameNode* found = NodeOfFrame(node->first_child, frame)) return found;
  }
  return nullptr;
}

// Exchanges the contents of two nodes except a's frame binding and both
// next-sibling links.
void ExchangeNodes(HistoryFrameNode* a, HistoryFrameNode* b) {
  HistoryFrameNode keep_a = *a;
  // The assignments below copy whole nodes, links included. Both sibling links are put back so
  // that each node stays in its own list, while the children move with the contents.
  HistoryFrameNode* a_next = a->next_sibling;
  HistoryFrameNode* b_next = b->next_sibling;
  FrameRecord* a_frame = a->frame;
  *a = *b;
  *b = keep_a;
  a->next_sibling = a_next;
  b->next_sibling = b_next;
  // Node a lies in the tree being shown, so its place keeps the live frame although its contents
  // are now another page's. Node b leaves the shown tree and is bound to no frame.
  a->frame = a_frame;
  b->frame = nullptr;
}

// One step from the current entry x to its neighbour y: y takes the full
// tree, x keeps y's old attach point and the subtree that differs.
void SwapDelta(HistoryEntry* x, HistoryEntry* y, bool wipe) {
  // An entry without an attach point or a subtree has nothing to exchange.
  if (!y->attach || !y->root) return;
  // Say entries 1 and 2 differ in one child frame. Entry 1 holds the full tree with document P in
  // that child; entry 2 holds a lone node with Q and attaches at the child. Afterwards the child
  // holds Q and the lone node P. Exchanging the entries' attach and root pointers then gives entry
  // 2 the full tree and entry 1 the lone node. Running it the other way restores the first state.
  ExchangeNodes(y->attach, y->root);
  HistoryFrameNode* attach = x->attach;
  x->attach = y->attach;
  y->attach = attach;
  HistoryFrameNode* root = x->root;
  x->root = y->root;
  y->root = root;
  // x's new root is a delta: nothing of it is shown any more.
  Detach(x->root, wipe);
}

void Notify(SessionHistory* h, int32_t kind) {
  if (h->history_class->notify) h->history_class->notify(h, kind);
}

// ---- capture ----

bool RememberForms(const SessionHistory* h) {
  return h->history_class->remember_forms != 0;
}

bool IsTextKind(int32_t kind) {
  return kind == HIST_CONTROL_TEXT || kind == HIST_CONTROL_PASSWORD || kind == HIST_CONTROL_FILE ||
         kind == HIST_CONTROL_TEXTAREA;
}

// With a positive budget the texts one capture keeps may not pass it in
// total: a text that would is let go and its control keeps what the
// previous capture kept at its place (a control of the same kind), and the
// first one of the capture is told to the host.
void KeepWithinTextBudget(SessionHistory* h, FrameRecord* frame, SavedForm* forms,
                          SavedForm* before) {
  // Zero or a negative budget means no limit.
  const int32_t budget = h->history_class->text_budget;
  if (budget <= 0) return;
  // Counted in 64 bits so that adding a length cannot overflow.
  int64_t kept = 0;
  bool told = false;
  SavedForm* old_form = before;
  for (SavedForm* form = forms; form; form = form->next) {
    SavedControl* old = old_form ? old_form->controls : nullptr;
    for (SavedControl* c = form->controls; c; c = c->next) {
      if (IsTextKind(c->kind) && c->text) {
        const int32_t length = Str_BufLength(c->text);
        // A text that does not fit does not end the count. With a budget of 100 and texts of 60,
        // 50 and 30, the 60 stays, the 50 would make 110 and goes, and the 30 still fits at 90.
        if (kept + length <= budget) {
          kept += length;
        } else {
          Mem_FreeBuffer(c->text);
          c->text = nullptr;
          // Old and new controls are walked in step, so the old one is at the same place. Its kind
          // is compared because the page may have changed its form since.
          if (old && old->kind == c->kind && old->text) {
            c->text = old->text;  // moves over: the old cells go after this
            c->charset = old->charset;
            old->text = nullptr;
          }
          // The notice is posted for the first text let go; the flag holds back the rest of this
          // capture.
          if (!told && h->engine)
            Eng_PostInputError(h->engine, ENG_NOTICE_FRAME, frame, ENG_NOTICE_HISTORY_FULL, nullptr,
                               0);
          told = true;
        }
      }
      if (old) old = old->next;
    }
    if (old_form) old_form = old_form->next;
  }
}

// Captures a frame (and, with siblings, its following siblings) into the
// node slot. 0 when memory ran out or a POST load had no body.
int CaptureNode(SessionHistory* h, HistoryFrameNode** slot, FrameRecord* frame, bool siblings,
                bool drop_forms) {
  const HistoryFrameOps* ops = h->frames;
  // Fewer frames than before leave nodes over. The call for the missing frame frees the node in
  // the slot together with its following siblings and children.
  if (!frame) {
    Hist_FreeNodeTree(*slot);
    *slot = nullptr;
    return 1;
  }
  HistoryFrameNode* node = *slot;
  if (!node) {
    // The new node goes into its slot at once, so if something below fails the tree already owns
    // it.
    if (!(node = Hist_NewNode())) return 0;
    *slot = node;
  }
  HistoryFrameInfo info{};
  info.focus = -1;
  ops->info(ops->context, frame, &info);
  // The kind bits are replaced by the frame's present ones, while other marks such as
  // HIST_NOT_RESTORABLE outlast a new capture.
  node->flags = (node->flags & ~uint32_t(HIST_KIND_BITS)) | HIST_NODE_FRAME |
                (info.kind_bits & HIST_KIND_BITS);
  node->frame = frame;
  if (node->name != info.name) {
    if (node->name) Str_AtomRelease(node->name);
    node->name = info.name ? Str_AtomAddRef(info.name) : nullptr;
  }
  // A frame without a load records no document, but its name, kind and children are still
  // captured.
  if (info.has_load) {
    node->flags |= HIST_ATTACHED;
    node->viewport[0] = info.viewport[0];
    node->viewport[1] = info.viewport[1];
    node->viewport_mode = info.viewport_mode;
    HistoryDocState* d = node->document;
    if (!d) {
      if (!(d = Hist_NewDocState())) return 0;
      d->flags = HIST_ATTACHED;
      node->document = d;
    }
    d->method = info.method;
    // The address, its character set and the referer are taken once, at the first capture that has
    // a URL. Later captures of the same document leave them alone.
    if (!d->url && info.url) {
      d->url = Str_AtomAddRef(info.url);
      d->url_charset = info.url_charset;
      d->referer = info.referer ? Str_AtomAddRef(info.referer) : nullptr;
    }
    d->load_kind = info.load_flags & HIST_LOAD_KIND_MASK;
    if (info.group && !(node->flags & HIST_NOT_RESTORABLE)) {
      // The group's state brings the document back; a group that keeps
      // none leaves an entry that goes once it is left.
      if (d->group_state) Load_ReleaseGroupState(d->group_state);
      d->group_state = nullptr;
      GroupState* state = nullptr;
      const int32_t saved = Load_SaveGroupState(info.group, 0, &state);
      // This answer fails the capture. Other failures only mark the node.
      if (saved == -6) return 0;
      if (saved != 0 || !state) {
        node->flags |= HIST_NOT_RESTORABLE;
      } else {
        d->group_state = state;
        if (!KeepContentGroup(h, info.group, d)) {
          Load_ReleaseGroupState(d->group_state);
          d->group_state = nullptr;
          return 0;
        }
      }
    }
    d->focus = info.focus;
    d->scroll_y = info.scroll_y;
    d->scroll_x = info.scroll_x;
    // The body is taken once and kept by reference. A POST without one fails the capture, since it
    // could not be sent again.
    if (info.method == HIST_POST && !d->body) {
      if (!info.body) return 0;
      d->body = Http_RetainPostBody(info.body);
    }
    if (RememberForms(h)) {
      if (drop_forms) {
        FreeForms(d->forms);
        d->forms = nullptr;
      } else if (ops->capture_forms) {
        // The earlier forms are set aside, not freed, because the budget step may move texts out
        // of them into the new ones. They go after that.
        SavedForm* before = d->forms;
        d->forms = nullptr;
        d->flags &= ~uint32_t(HIST_DOC_PASSWORDS);
        if (ops->capture_forms(ops->context, frame, h, d)) d->flags |= HIST_DOC_PASSWORDS;
        KeepWithinTextBudget(h, frame, d->forms, before);
        FreeForms(before);
      }
    }
  }
  // Children pair up with nodes by position. The whole list of children is captured, whereas
  // SaveEntryState starts at the top frame without its siblings.
  if (!CaptureNode(h, &node->first_child, ops->first_child(ops->context, frame), true,
                   drop_forms))
    return 0;
  if (siblings &&
      !CaptureNode(h, &node->next_sibling, ops->next_sibling(ops->context, frame), true,
                   drop_forms))
    return 0;
  node->layout_mode = info.layout_mode;
  return 1;
}

// Fills in what the entry still lacks of URL and title, then captures the frame tree unless only
// the strings are wanted. Strings already there are not replaced, so a title changed later does
// not reach the entry. Returns 0 without an entry or frame functions, or when copying fails.
int SaveEntryState(SessionHistory* h, HistoryEntry* e, bool strings_only, bool drop_forms) {
  if (!e || !h->frames) return 0;
  const HistoryFrameOps* ops = h->frames;
  FrameRecord* top = ops->top(ops->context, h->view);
  if (top && (!e->url || !e->title)) {
    HistoryFrameInfo info{};
    ops->info(ops->context, top, &info);
    if (!e->url && info.has_load && info.url) {
      e->url = Str_AtomAddRef(info.url);
      e->url_charset = info.url_charset;
    }
    if (!e->title && info.has_load && info.title) {
      if (!(e->title = Str_BufDuplicate(info.title))) return 0;
      e->title_charset = info.title_charset;
    }
  }
  if (strings_only) return 1;
  // With no top frame CaptureNode frees the entry's tree and reports success.
  return CaptureNode(h, &e->root, top, false, drop_forms);
}

// ---- entries ----

void Unlink(SessionHistory* h, HistoryEntry* e) {
  (e->older ? e->older->newer : h->oldest) = e->newer;
  // The list keeps no pointer to its newest entry, so taking that one out needs no more. The
  // current entry is not adjusted here; callers see to that.
  if (e->newer) e->newer->older = e->older;
  e->newer = e->older = nullptr;
  h->count--;
}

// Goes through the frame with its siblings and all their descendants. Markers naming other entries
// are left alone.
void ClearMarkers(const HistoryFrameOps* ops, FrameRecord* frame, intptr_t entry) {
  for (; frame; frame = ops->next_sibling(ops->context, frame)) {
    intptr_t* marker = ops->marker(ops->context, frame);
    if (marker && *marker == entry) *marker = 0;
    ClearMarkers(ops, ops->first_child(ops->context, frame), entry);
  }
}

// Nothing may name an entry that goes: the loads queued for it are dropped
// (a later entry made at the same address would take them for its own),
// and a frame still loading for it loads for no entry.
void ForgetEntry(SessionHistory* h, HistoryEntry* e) {
  if (h->engine) Eng_DropHistoryMessages(h->engine, h->view, 0, e);
  const HistoryFrameOps* ops = h->frames;
  // The frame functions are optional here, because an entry may be released when no frames are
  // connected.
  if (!ops || !ops->top || !ops->first_child || !ops->next_sibling || !ops->marker) return;
  ClearMarkers(ops, ops->top(ops->context, h->view), reinterpret_cast<intptr_t>(e));
}

// Releases an entry already out of the list: the class's way, or freed
// once nothing names it any more.
void ReleaseEntry(SessionHistory* h, HistoryEntry* e) {
  // With a hook set, dropping the queued messages and markers and freeing the entry are the hook's
  // work.
  if (h->history_class->remove_entry_hook) {
    h->history_class->remove_entry_hook(h, e);
    return;
  }
  ForgetEntry(h, e);
  Hist_FreeEntry(e);
}

// Removes an entry other than the current one.
void RemoveEntry(SessionHistory* h, HistoryEntry* e) {
  // A pending move to this entry is given up first, so that no pointer to a freed entry remains.
  if (h->pending_target == e) h->pending_target = nullptr;
  Unlink(h, e);
  ReleaseEntry(h, e);
}

void RemoveNewer(SessionHistory* h) {
  while (h->current && h->current->newer) RemoveEntry(h, h->current->newer);
}

// Drops the entry just left when it cannot be restored, with the entries
// that attach inside its delta.
void DropUnrestorable(SessionHistory* h, HistoryEntry* left) {
  // The entry goes when its subtree is marked as not restorable, or when Hist_RemoveByGroupState
  // asked for it with HIST_DROP_CURRENT while it was still current. Call this after the move away:
  // by then left holds a subtree of its own and not the full tree.
  if (!left || left == h->current) return;
  if (!(left->root && (left->root->flags & HIST_NOT_RESTORABLE)) &&
      !(h->flags & HIST_DROP_CURRENT))
    return;
  if (left->root && left->root->first_child) {
    for (bool again = true; again;) {
      again = false;
      for (HistoryEntry* e = h->oldest; e; e = e->newer) {
        if (e == left || e == h->current || !e->attach) continue;
        // An attach point inside the subtree about to be freed would be left dangling, so that
        // entry goes first. The search then starts again at the oldest, because the entry it stood
        // on is gone.
        if (Hist_NodeNumber(left->root, e->attach) >= 0) {
          RemoveEntry(h, e);
          again = true;
          break;
        }
      }
    }
  }
  RemoveEntry(h, left);
  h->flags &= ~uint32_t(HIST_DROP_CURRENT);
}

// Signed steps from the current entry: 2 for the second newer one, -2 for the second older. An
// entry that is not in the list gives 0, the same as the current one.
int32_t Distance(const SessionHistory* h, const HistoryEntry* target) {
  int32_t d = 0;
  for (const HistoryEntry* e = h->current; e; e = e->newer, ++d)
    if (e == target) return d;
  d = 0;
  for (const HistoryEntry* e = h->current; e; e = e->older, --d)
    if (e == target) return d;
  return 0;
}

// ---- loading saved documents ----

bool IsAboutBlank(StrAtom url) {
  return url && Str_AtomEqualsSpanNoCase(url, kAboutBlank, int32_t(sizeof kAboutBlank - 1));
}

// Starts loading one saved document into a frame and returns whether it started. h->current must
// already be the entry loaded for, because it is handed to the load or written into the frame's
// marker.
int LoadFrameDocument(SessionHistory* h, HistoryDocState* d, FrameRecord* frame, uint32_t flags,
                      uint32_t options, intptr_t extra, intptr_t cache_entry) {
  const HistoryFrameOps* ops = h->frames;
  if (IsAboutBlank(d->url)) {
    if (!ops->load_about_blank ||
        !ops->load_about_blank(ops->context, frame, flags & HIST_LOAD_KIND_MASK))
      return 0;
    // This path does not go through ops->load, which is given the entry, so the marker is set
    // here. Hist_OnHistoryLoadCommitted compares it with the pending target.
    if (intptr_t* marker = ops->marker(ops->context, frame))
      *marker = reinterpret_cast<intptr_t>(h->current);
    return 1;
  }
  ContentGroup* group = nullptr;
  if (d->group_state) {
    group = KeptGroupFor(h, d->group_state);
    // A kept group gets an extra reference, while a restored one is handed over with its own.
    // Either way this method holds one and releases it on each way out below.
    if (group) {
      Load_RetainGroup(group);
    } else if (Load_RestoreGroupFromState(d->group_state, 0, &group) != 0 || !group) {
      return 0;
    }
  }
  HistoryLoad load{};
  load.group = group;
  load.url = d->url;
  load.url_charset = d->url_charset;
  load.method = d->method;
  load.referer = d->referer;
  load.body = d->method == HIST_POST ? d->body : nullptr;
  load.flags = flags;
  load.options = options;
  load.extra = extra;
  load.entry = h->current;
  // Sending a POST again needs the user's consent only if no cached answer is at hand. A cache
  // entry of 0 asks; the -1 that LoadWalkNode passes when one flag word serves all frames does
  // not.
  load.confirm_post = d->method == HIST_POST && cache_entry == 0;
  if (d->method == HIST_POST && !d->body) {
    if (group) Load_ReleaseGroup(group);
    return 0;
  }
  const int started = ops->load(ops->context, frame, &load) == 1;
  if (group) Load_ReleaseGroup(group);
  return started;
}

// Input and result of one walk. With a list, only frames named in it are loaded; ok turns false at
// the first failure, yet the walk goes on with the other frames.
struct LoadWalk {
  const HistoryGoItem* items;
  int32_t count;     // items, or -1: one flag word for all
  uint32_t flags;    // the flag word when count is -1
  uint32_t options;  // bit 0 host approval, bit 1 flag copy
  intptr_t extra;
  int32_t started = 0;
  bool ok = true;
};

void LoadWalkNode(SessionHistory* h, HistoryFrameNode* node, LoadWalk* w, bool siblings) {
  for (; node; node = siblings ? node->next_sibling : nullptr) {
    // An attached node is already on show. One without a document has nothing to load, and one
    // without a frame has nowhere to load it.
    if (!(node->flags & HIST_ATTACHED) && node->document && node->frame) {
      uint32_t flags = w->flags;
      intptr_t cache_entry = 0;
      bool found = w->count < 0;
      for (int32_t i = 0; i < w->count; ++i)
        if (w->items[i].frame == node->frame) {
          flags = w->items[i].load_flags;
          cache_entry = w->items[i].cache_entry;
          found = true;
          break;
        }
      if (found) {
        if (LoadFrameDocument(h, node->document, node->frame, flags, w->options, w->extra,
                              w->count < 0 ? -1 : cache_entry))
          w->started++;
        else
          w->ok = false;
      }
    }
    // Children of a frameset that is not shown yet are passed over. Its own document has to load
    // first; Hist_BindFrames then gives the children their frames.
    if (!(node->flags & HIST_KIND_BITS) || (node->flags & HIST_ATTACHED))
      LoadWalkNode(h, node->first_child, w, true);
  }
}

struct CollectWalk {
  SessionHistory* history;
  uint32_t flags;
  HistoryGoItem* items;
  int32_t capacity;
  int32_t count = 0;
};

// Picks nodes by the same tests as LoadWalkNode, so the list names the frames that walk would
// load.
void CollectNode(HistoryFrameNode* node, CollectWalk* w, bool siblings) {
  for (; node; node = siblings ? node->next_sibling : nullptr) {
    if (!(node->flags & HIST_ATTACHED) && node->document && node->frame) {
      if (w->items && w->count < w->capacity) {
        const HistoryFrameOps* ops = w->history->frames;
        HistoryDocState* d = node->document;
        HistoryGoItem& item = w->items[w->count];
        item.frame = node->frame;
        item.cache_entry = ops->keep_cached ? ops->keep_cached(ops->context, node->frame, d->url,
                                                               d->method, d->body)
                                            : 0;
        item.load_flags = w->flags;
      }
      // Counted even when the item did not fit, so a caller can pass null to learn the size. With
      // room for 2 and 3 nodes found, 2 items are filled and 3 is returned.
      w->count++;
    }
    if (!(node->flags & HIST_KIND_BITS) || (node->flags & HIST_ATTACHED))
      CollectNode(node->first_child, w, true);
  }
}

// Steps past either end give null, and so does an empty history. Offset 0 is the current entry.
HistoryEntry* EntryAtRaw(SessionHistory* h, int32_t offset) {
  HistoryEntry* e = h->current;
  for (; e && offset < 0; ++offset) e = e->older;
  for (; e && offset > 0; --offset) e = e->newer;
  return e;
}

bool Busy(const SessionHistory* h) {
  return (h->flags & (HIST_SAVING | HIST_LOADING)) != 0;
}

}  // namespace

// ---- cells, public ----

HistoryFrameNode* Hist_NewNode() {
  auto* n = static_cast<HistoryFrameNode*>(Mem_AllocZeroed(int32_t(sizeof(HistoryFrameNode))));
  if (n) n->flags = HIST_NODE_FRAME;
  return n;
}

HistoryDocState* Hist_NewDocState() {
  auto* d = static_cast<HistoryDocState*>(Mem_AllocZeroed(int32_t(sizeof(HistoryDocState))));
  if (d) {
    // These values differ from the zeroed memory because 0 could be a real focus number or
    // character set; -1 says that none is known.
    d->method = HIST_GET;
    d->focus = -1;
    d->url_charset = -1;
  }
  return d;
}

// Frees the node with its following siblings and all their children. To free one subtree, take it
// out of its sibling list first.
void Hist_FreeNodeTree(HistoryFrameNode* node) {
  while (node) {
    HistoryFrameNode* next = node->next_sibling;
    Hist_FreeNodeTree(node->first_child);
    FreeDocState(node->document);
    if (node->keyed != 0) Frm_ReleaseKeyedList(node->keyed_engine, CellRef(node->keyed));
    if (node->name) Str_AtomRelease(node->name);
    Mem_Free(node);
    node = next;
  }
}

HistoryEntryRecord* Hist_FindEntryRecord(HistoryEntry* e, uint32_t key) {
  HistoryEntryRecord* r = e ? e->records : nullptr;
  while (r && r->key != key) r = r->next;
  return r;
}

// Takes over the record. One with the same key is taken out and released first, so a key occurs
// once in the list. The entry must not be null here, unlike in Hist_FindEntryRecord.
void Hist_AddEntryRecord(HistoryEntry* e, HistoryEntryRecord* record) {
  for (HistoryEntryRecord** at = &e->records; *at; at = &(*at)->next) {
    if ((*at)->key != record->key) continue;
    HistoryEntryRecord* old = *at;
    *at = old->next;
    if (old->release) old->release(old);
    break;
  }
  record->next = e->records;
  e->records = record;
}

// The entry must already be out of the list. Each record is unlinked before its release function
// runs, so that function cannot come across it in the entry.
void Hist_FreeEntry(HistoryEntry* e) {
  while (HistoryEntryRecord* r = e->records) {
    e->records = r->next;
    if (r->release) r->release(r);
  }
  Hist_FreeNodeTree(e->root);
  if (e->title) Mem_FreeBuffer(e->title);
  if (e->url) Str_AtomRelease(e->url);
  Mem_Free(e);
}

// Added at the tail to keep the order of the page, since Hist_RestoreControlValue finds forms,
// controls and options by counting from the front.
SavedForm* Hist_AddSavedForm(HistoryDocState* d) {
  auto* f = static_cast<SavedForm*>(Mem_AllocZeroed(int32_t(sizeof(SavedForm))));
  if (!f) return nullptr;
  SavedForm** at = &d->forms;
  while (*at) at = &(*at)->next;
  *at = f;
  return f;
}

SavedControl* Hist_AddSavedControl(SavedForm* form, int32_t kind) {
  auto* c = static_cast<SavedControl*>(Mem_AllocZeroed(int32_t(sizeof(SavedControl))));
  if (!c) return nullptr;
  c->kind = kind;
  c->charset = -1;
  SavedControl** at = &form->controls;
  while (*at) at = &(*at)->next;
  *at = c;
  return c;
}

SavedOption* Hist_AddSavedOption(SavedControl* control, uintptr_t flags) {
  auto* o = static_cast<SavedOption*>(Mem_AllocZeroed(int32_t(sizeof(SavedOption))));
  if (!o) return nullptr;
  o->flags = flags;
  SavedOption** at = &control->options;
  while (*at) at = &(*at)->next;
  *at = o;
  return o;
}

int32_t Hist_NodeNumber(HistoryFrameNode* root, const HistoryFrameNode* node) {
  // A null node would turn the search into one for number 0 and give the root's number, so it is
  // answered here. A node outside the tree gives -1 as well.
  if (!node) return -1;
  Find f{node, 0};
  FindIn(root, &f, true);
  return f.found_number;
}

HistoryFrameNode* Hist_NodeAt(HistoryFrameNode* root, int32_t number) {
  if (number < 0) return nullptr;
  Find f{nullptr, number};
  FindIn(root, &f, true);
  return f.found;
}

// ---- the history ----

void Hist_InitClass(HistoryClass* c, void (*notify)(SessionHistory*, int32_t)) {
  *c = HistoryClass{};
  c->limit = 10;
  // Negative, so KeepWithinTextBudget sets no limit unless the host changes it.
  c->text_budget = -1;
  c->load_flags = 0x500;
  c->notify = notify;
  c->group_limit = 2;
  c->remember_forms = 1;
}

void Hist_Init(SessionHistory* h, HistoryClass* c, EngineInstance* engine, EngineView* view,
               const HistoryFrameOps* frames) {
  *h = SessionHistory{};
  h->history_class = c;
  h->engine = engine;
  h->view = view;
  h->frames = frames;
}

// Gives back the entries and the kept groups; the history object itself belongs to the caller.
void Hist_Term(SessionHistory* h) {
  Hist_Clear(h);
  ReleaseAllKept(h);
}

// Removes the entries whose top document has this group state. It starts at the oldest entry and
// makes each one current in turn, because only then does its root show the top document. The entry
// that was current is not removed but marked, to go when it is left.
void Hist_RemoveByGroupState(SessionHistory* h, const GroupState* state) {
  if (!h->current || !state) return;
  HistoryEntry* start = h->current;
  // Each entry is full while it is examined: the current entry walks along.
  int32_t back = 0;
  // If the current entry is third from the oldest, back becomes -2.
  for (HistoryEntry* e = h->current; e->older; e = e->older) --back;
  h->current = Hist_MoveCurrent(h, back, 0);
  bool changed = false;
  for (HistoryEntry* e = h->current; e;) {
    const HistoryDocState* d = e->root ? e->root->document : nullptr;
    const bool match = d && d->group_state && Load_GroupStateEqual(d->group_state, state);
    HistoryEntry* newer = e->newer;
    if (match && e == start) {
      h->flags |= HIST_DROP_CURRENT;
    } else if (match) {
      // The entry's full tree passes to its neighbour before it goes.
      HistoryEntry* keep = newer ? newer : e->older;
      // Without this step the full tree would be freed together with the entry. The newer
      // neighbour is preferred because the walk goes on from there.
      if (keep) h->current = Hist_MoveCurrent(h, newer ? 1 : -1, 0);
      RemoveEntry(h, e);
      changed = true;
      if (!newer) break;
      e = h->current;
      continue;
    }
    if (!newer) break;
    h->current = Hist_MoveCurrent(h, 1, 0);
    e = h->current;
  }
  // Distances are counted from wherever the walk ended, so this returns to the starting entry,
  // which is still in the list.
  h->current = Hist_MoveCurrent(h, Distance(h, start), 0);
  if (changed && h->history_class->notify) h->history_class->notify(h, 0);
}

HistoryEntry* Hist_NewEntry(SessionHistory* h) {
  auto* e = static_cast<HistoryEntry*>(Mem_AllocZeroed(int32_t(sizeof(HistoryEntry))));
  if (!e) return nullptr;
  e->url_charset = -1;
  e->title_charset = -1;
  (void)h;
  return e;
}

// No trees are exchanged on the way: each entry frees the nodes it holds, full tree or subtree.
// The pending move is reset at the end, since its target is gone.
void Hist_Clear(SessionHistory* h) {
  while (h->oldest) {
    HistoryEntry* e = h->oldest;
    Unlink(h, e);
    ReleaseEntry(h, e);
  }
  h->current = nullptr;
  h->count = 0;
  h->pending_target = nullptr;
  h->pending_offset = 0;
}

void Hist_Prune(SessionHistory* h, int drop_older, int drop_newer) {
  if (!h->current) return;
  if (drop_newer) RemoveNewer(h);
  // Starting at the oldest end removes an entry before any nearer one whose nodes it may attach
  // to.
  if (drop_older)
    while (h->oldest != h->current) RemoveEntry(h, h->oldest);
  Notify(h, 0);
}

// Makes the exchange step by step and returns the entry reached, but does not set h->current; the
// caller must store the result. An offset beyond the end stops at the last entry there. With wipe,
// saved passwords are erased from the parts left behind.
HistoryEntry* Hist_MoveCurrent(SessionHistory* h, int32_t offset, int wipe) {
  HistoryEntry* x = h->current;
  while (x && offset != 0) {
    HistoryEntry* y = offset < 0 ? x->older : x->newer;
    if (!y) break;
    SwapDelta(x, y, wipe != 0);
    x = y;
    offset += offset < 0 ? 1 : -1;
  }
  return x;
}

HistoryEntry* Hist_EntryAt(SessionHistory* h, int32_t offset) {
  if (Busy(h)) return nullptr;
  return EntryAtRaw(h, offset);
}

// Ends a requested move without carrying it out, so that Hist_RequestGo accepts a new one.
void Hist_SettlePending(SessionHistory* h) {
  h->flags &= ~uint32_t(HIST_GO_POSTED);
  h->pending_target = nullptr;
  h->pending_offset = 0;
}

// Posts a move for approval; nothing moves yet. Refused while the history is busy, when the offset
// is 0 or leads past an end, and while another move is posted or pending.
int Hist_RequestGo(SessionHistory* h, int32_t offset, uint32_t flags, intptr_t extra) {
  if (Busy(h) || !EntryAtRaw(h, offset) || offset == 0 || (h->flags & HIST_GO_POSTED) ||
      h->pending_target || !h->frames || !h->frames->post_go)
    return 0;
  // The state is captured now, while the page is still shown, because the answer arrives later. A
  // failed capture does not stop the move.
  SaveEntryState(h, h->current, false, false);
  Notify(h, 1);
  if (!h->frames->post_go(h->frames->context, h->view, offset, flags, extra)) return 0;
  h->flags |= HIST_GO_POSTED;
  return 1;
}

int32_t Hist_CollectLoads(SessionHistory* h, int32_t offset, uint32_t flags, HistoryGoItem* items,
                          int32_t capacity) {
  HistoryEntry* origin = h->current;
  HistoryEntry* target = EntryAtRaw(h, offset);
  if (!target || !origin) return 0;
  // The target's full tree exists only while the target is current, so the history moves there,
  // collects and moves back. Nothing is wiped, which keeps the saved passwords for the real move.
  h->current = Hist_MoveCurrent(h, offset, 0);
  CollectWalk w{h, 0, items, capacity};
  w.flags = (offset < 0 ? uint32_t(HIST_LOAD_BACK) : uint32_t(HIST_LOAD_FORWARD)) |
            h->history_class->load_flags | ((flags & 1) ? uint32_t(HIST_LOAD_FLAG_2000) : 0u) |
            ((flags & 2) ? uint32_t(HIST_LOAD_FLAG_40000) : 0u);
  CollectNode(h->current->root, &w, false);
  h->current = Hist_MoveCurrent(h, -offset, 0);
  return w.count;
}

// Takes the answer to a posted move. The posted mark is cleared first whatever the answer, so a
// refused move does not block the next one. A refusal counts as handled and returns 1.
int Hist_AnswerGo(SessionHistory* h, int32_t offset, int32_t count, const HistoryGoItem* items,
                  intptr_t extra, int approved) {
  h->flags &= ~uint32_t(HIST_GO_POSTED);
  if (!h->current) return 0;
  if (!approved) return 1;
  if (h->history_class->go_hook) return h->history_class->go_hook(h, offset, count, items, extra);
  return Hist_Go(h, offset, count, items, extra);
}

// Moves to the target for the time it takes to start the loads. If loads are then under way, the
// origin becomes current again and the target stays pending until Hist_OnHistoryLoadCommitted. If
// nothing had to be loaded, the move is complete at once.
int Hist_Go(SessionHistory* h, int32_t offset, int32_t count, const HistoryGoItem* items,
            intptr_t extra) {
  HistoryEntry* origin = h->current;
  HistoryEntry* target = EntryAtRaw(h, offset);
  if (!target || !origin || target == origin || !h->frames) return 0;
  h->current = Hist_MoveCurrent(h, offset, 0);
  // Set before the loads start, since one may commit during the call. The commit clears this
  // field, which is how that case is recognised below.
  h->pending_target = target;
  h->pending_offset = offset;
  LoadWalk w{items, count, 0, 2, extra};
  LoadWalkNode(h, h->current->root, &w, false);
  // A load that committed while it was started (a deck moving to another
  // of its cards) has already made the target current.
  const bool committed = w.ok && w.started > 0 && h->pending_target == nullptr;
  if (w.started == 0 || !w.ok) h->pending_target = nullptr;
  if (committed) {
    h->pending_offset = 0;
    if (h->current == target) DropUnrestorable(h, origin);
  } else if (w.ok && w.started == 0) {
    h->pending_offset = 0;
    DropUnrestorable(h, origin);
  } else {
    // With loads on the way or a failure, the page shown is still the origin's. A move by -1 is
    // undone with +1.
    h->current = Hist_MoveCurrent(h, -offset, 0);
    h->pending_offset = 0;
  }
  Notify(h, 1);
  return w.ok ? 1 : 0;
}

int Hist_GetEntryInfo(SessionHistory* h, int32_t offset, StrAtom* out_url, StrBuf* out_title,
                      int32_t* out_title_charset) {
  if (Busy(h) || !h->current) return 0;
  // Gives the current entry a URL and title if it has none yet, without capturing its frames.
  SaveEntryState(h, h->current, true, false);
  HistoryEntry* e = EntryAtRaw(h, offset);
  if (!e) return 0;
  StrBuf title = nullptr;
  // The title is copied before any output is written, so running out of memory leaves the caller's
  // variables as they were. On success the caller owns the copy and one reference to the URL.
  if (e->title && !(title = Str_BufDuplicate(e->title))) return 0;
  *out_url = e->url ? Str_AtomAddRef(e->url) : nullptr;
  *out_title = title;
  *out_title_charset = e->title_charset;
  return 1;
}

int Hist_SaveCurrentState(SessionHistory* h) {
  return SaveEntryState(h, h->current, false, false);
}

int Hist_SaveCurrentStateDropForms(SessionHistory* h) {
  return SaveEntryState(h, h->current, false, true);
}

// Saves what the frame shows before the next load replaces it, and marks the node with how its
// entry is to be treated at the commit. AddEntry and DropUnrestorable act on those marks.
void Hist_OnBeforeLoad(SessionHistory* h, FrameRecord* frame, const HistoryFrameInfo* next) {
  if (h->host_navigated || !h->current || !h->frames || Busy(h)) return;
  if (h->history_class->before_load_hook) {
    h->history_class->before_load_hook(h, frame, next);
    return;
  }
  const HistoryFrameOps* ops = h->frames;
  HistoryFrameInfo now{};
  ops->info(ops->context, frame, &now);
  if (!now.has_load || (now.load_flags & HIST_LOAD_REPLACE)) return;
  intptr_t* marker = ops->marker(ops->context, frame);
  // During a pending move, a frame loading for something other than the target has just its own
  // node captured. The rest of the tree is left as it was last saved.
  if (h->pending_target && marker &&
      *marker != reinterpret_cast<intptr_t>(h->pending_target)) {
    HistoryFrameNode* node = NodeOfFrame(h->current->root, frame);
    if (node) {
      HistoryFrameNode* slot = node;
      CaptureNode(h, &slot, frame, false, false);
    }
  } else {
    SaveEntryState(h, h->current, false, false);
  }
  HistoryFrameNode* node = NodeOfFrame(h->current->root, frame);
  if (!node) return;
  // The records the document keeps for its return travel with its node.
  if (ops->save_keyed) {
    // The list from an earlier visit is released before its word is overwritten.
    if (node->keyed != 0) Frm_ReleaseKeyedList(node->keyed_engine, CellRef(node->keyed));
    node->keyed = ops->save_keyed(ops->context, frame);
    node->keyed_engine = node->keyed != 0 ? h->engine : nullptr;
  }
  if (next && !(next->load_flags & HIST_LOAD_KEEP)) {
    const bool history_load =
        (next->load_flags & HIST_LOAD_KIND_HISTORY) == HIST_LOAD_KIND_HISTORY;
    if (next->load_flags & HIST_LOAD_REPLACE) {
      // The two marks together make the next entry take this one's place. With entries A, B, C and
      // B current, the new one is put after B, B is dropped as it is left, and C stays: A, new, C.
      node->flags |= HIST_NOT_RESTORABLE | HIST_KEEP_NEWER;
    } else if (node->document && next->url && next->url == node->document->url &&
               !history_load && !(next->load_flags & HIST_LOAD_UNRESTORABLE) &&
               next->method != HIST_POST) {
      // A reload of the same address and fragment replaces the entry.
      node->flags |= HIST_NOT_RESTORABLE | HIST_KEEP_NEWER;
    }
  }
  if (now.load_flags & HIST_LOAD_UNRESTORABLE) node->flags |= HIST_NOT_RESTORABLE;
}

// The default entry of a committed document: whether the newer entries
// stay, then a new entry after the current one that takes the full tree.
static void AddEntry(SessionHistory* h, FrameRecord* frame) {
  const HistoryFrameOps* ops = h->frames;
  HistoryFrameInfo info{};
  ops->info(ops->context, frame, &info);
  if (!info.has_load) return;
  // Loads with the no-entry or keep flag leave the newer entries alone. For others they go, unless
  // Hist_OnBeforeLoad marked the node; that mark is used up here.
  bool keep_newer = true;
  HistoryFrameNode* node = h->current ? NodeOfFrame(h->current->root, frame) : nullptr;
  if (!(info.load_flags & (HIST_LOAD_NO_ENTRY | HIST_LOAD_KEEP))) {
    keep_newer = node && (node->flags & HIST_KEEP_NEWER);
    if (node) node->flags &= ~uint32_t(HIST_KEEP_NEWER);
  }
  if (!keep_newer) RemoveNewer(h);
  HistoryEntry* e = Hist_NewEntry(h);
  // Both cells are made before the entry is linked, so a failure leaves no half-built entry in the
  // list.
  HistoryFrameNode* fresh = e ? Hist_NewNode() : nullptr;
  if (!fresh) {
    if (e) Mem_Free(e);
    return;
  }
  e->root = fresh;
  HistoryEntry* previous = h->current;
  if (!previous) {
    h->oldest = h->current = e;
    h->count = 1;
  } else {
    e->older = previous;
    e->newer = previous->newer;
    if (previous->newer) previous->newer->older = e;
    previous->newer = e;
    h->count++;
    h->current = e;
    // The frame's node passes to the new entry, fresh; the previous entry
    // keeps the frame's old state as its delta.
    e->attach = node ? node : previous->root;
    // The shown tree passes to the new entry, with the fresh node's empty contents at the frame's
    // place. The wipe erases the passwords of the document left behind.
    SwapDelta(previous, e, true);
    DropUnrestorable(h, previous);
  }
  // Captured after the exchange, so the new document fills the empty node while the previous entry
  // keeps the old one.
  SaveEntryState(h, e, false, false);
}

void Hist_OnDocumentCommitted(SessionHistory* h, FrameRecord* frame) {
  if (h->host_navigated || !h->frames || Busy(h)) return;
  // This holds while Hist_Go is starting its loads. Such a commit belongs to the move and must not
  // add an entry.
  if (h->pending_target && h->pending_target == h->current) return;
  // A class with no room for entries keeps no history at all.
  if (h->history_class->limit <= 0) {
    Hist_Clear(h);
    Notify(h, 0);
    return;
  }
  if (h->history_class->add_entry_hook)
    h->history_class->add_entry_hook(h, frame);
  else
    AddEntry(h, frame);
  // Trim from the oldest end, never past the current entry's older
  // neighbour while newer entries are kept.
  while (h->count > h->history_class->limit) {
    // With a limit of 10 and 11 entries one goes. The loop may stop above the limit: the current
    // entry stays, and while there are newer entries so does its older neighbour.
    HistoryEntry* oldest = h->oldest;
    if (oldest == h->current || (h->current->newer && oldest == h->current->older)) break;
    RemoveEntry(h, oldest);
  }
  Notify(h, 0);
}

// Completes a move once a frame's load commits, then binds the frame to its node and hands back
// the saved state.
void Hist_OnHistoryLoadCommitted(SessionHistory* h, FrameRecord* frame) {
  if (!h->frames || !h->current) return;
  const HistoryFrameOps* ops = h->frames;
  intptr_t* marker = ops->marker(ops->context, frame);
  // Several frames may load for one target. The first commit moves the history and clears the
  // target; later ones skip this part and just restore their own frame.
  if (h->pending_target && marker && *marker == reinterpret_cast<intptr_t>(h->pending_target)) {
    HistoryEntry* origin = h->current;
    const int32_t d = Distance(h, h->pending_target);
    h->pending_target = nullptr;
    h->pending_offset = 0;
    // This is the move that lasts, so passwords of the page left behind are wiped, unlike in the
    // trial moves of Hist_Go.
    h->current = Hist_MoveCurrent(h, d, 1);
    DropUnrestorable(h, origin);
  }
  HistoryFrameNode* node = nullptr;
  // The frame is found by its binding, or for the top frame at the root.
  FrameRecord* top = ops->top(ops->context, h->view);
  node = frame == top ? h->current->root : NodeOfFrame(h->current->root, frame);
  if (!node) return;
  node->frame = frame;
  node->flags |= HIST_ATTACHED;
  if (node->document) node->document->flags |= HIST_ATTACHED;
  if (node->keyed != 0 && ops->restore_keyed) ops->restore_keyed(ops->context, frame, node->keyed);
  // The entry itself goes with the top frame; a child frame gets null.
  if (ops->restore) ops->restore(ops->context, frame, node, frame == top ? h->current : nullptr);
}

// Lets go of the saved field contents of one frame whose page may not be kept. The node and its
// address stay, so the page can still be returned to.
void Hist_DropFormsIfUncacheable(SessionHistory* h, FrameRecord* frame) {
  if (!h->current || !h->frames) return;
  HistoryFrameNode* node = NodeOfFrame(h->current->root, frame);
  if (!node || !node->document) return;
  HistoryFrameInfo info{};
  h->frames->info(h->frames->context, frame, &info);
  if ((info.load_flags & 0x130000) || info.uncacheable) {
    FreeForms(node->document->forms);
    node->document->forms = nullptr;
  }
}

void Hist_BindFrames(SessionHistory* h, FrameRecord* frame, uint32_t frame_kind_bits) {
  if (!h->current || !h->frames) return;
  HistoryFrameNode* node = NodeOfFrame(h->current->root, frame);
  if (!node) return;
  const HistoryFrameOps* ops = h->frames;
  FrameRecord* child = ops->first_child(ops->context, frame);
  // Frames and nodes are paired in order. If there are more of one than of the other, the surplus
  // is left as it is.
  for (HistoryFrameNode* n = node->first_child; n && child; n = n->next_sibling) {
    n->frame = child;
    child = ops->next_sibling(ops->context, child);
  }
  // Marked as attached so that LoadWalkNode goes on into its children.
  if (frame_kind_bits & HIST_FRAMESET_NESTED) node->flags |= HIST_ATTACHED;
}

// Loads the frame's saved document and what hangs below it, leaving nodes that are already
// attached. Returns 0 when a load started, -1 when any failed, even if others started, and -5 when
// there was nothing to load.
int32_t Hist_ReloadFrame(SessionHistory* h, FrameRecord* frame, uint32_t flags, intptr_t extra) {
  if (!h->current || !h->frames) return -5;
  HistoryFrameNode* node = NodeOfFrame(h->current->root, frame);
  if (!node) return -5;
  LoadWalk w{nullptr, -1, flags, 1, extra};
  LoadWalkNode(h, node, &w, false);
  if (!w.ok) return -1;
  return w.started > 0 ? 0 : -5;
}

int32_t Hist_LoadCurrentTree(SessionHistory* h, uint32_t flags) {
  if (!h->current || !h->frames) return 0;
  const HistoryFrameOps* ops = h->frames;
  FrameRecord* top = ops->top(ops->context, h->view);
  if (!top || !h->current->root) return 0;
  // The root may have no frame yet, and LoadWalkNode passes over nodes without one.
  h->current->root->frame = top;
  LoadWalk w{nullptr, -1, flags, 1, 0};
  LoadWalkNode(h, h->current->root, &w, false);
  // Counts the loads started; failures are not reported.
  return w.started;
}

// Finds a saved control by place and returns its text or flag. Places count from 0, so form 1 and
// control 2 is the third control of the second form. Returns 0 and leaves the outputs alone when
// the place does not exist or the kind there differs.
int Hist_RestoreControlValue(SessionHistory* h, FrameRecord* frame, int32_t record_kind,
                             int32_t form, int32_t control, int32_t option, StrBuf* out_text,
                             int32_t* out_charset, int* out_flag) {
  if (!h->current) return 0;
  HistoryFrameNode* node = NodeOfFrame(h->current->root, frame);
  if (!node || !node->document) return 0;
  HistoryDocState* d = node->document;
  SavedForm* f = d->forms;
  for (int32_t i = 0; f && i < form; ++i) f = f->next;
  if (!f) return 0;
  SavedControl* c = f->controls;
  for (int32_t i = 0; c && i < control; ++i) c = c->next;
  if (!c) return 0;
  // An option asks with its own kind, but what was saved at that place is the select that holds
  // it.
  if (c->kind != record_kind &&
      !(record_kind == HIST_CONTROL_OPTION && c->kind == HIST_CONTROL_SELECT))
    return 0;
  switch (c->kind) {
    case HIST_CONTROL_PASSWORD:
      // Without this flag the passwords were erased or not captured, so the field is refused
      // instead of being filled with an empty text.
      if (!(d->flags & HIST_DOC_PASSWORDS)) return 0;
      [[fallthrough]];
    case HIST_CONTROL_TEXT:
    case HIST_CONTROL_FILE:
    case HIST_CONTROL_TEXTAREA: {
      // A control saved without text comes back as an empty one, which replaces the page's
      // default. The caller owns the buffer in both cases.
      StrBuf text = c->text ? Str_BufDuplicate(c->text) : Str_BufFromCStr("");
      if (!text) return 0;
      *out_text = text;
      *out_charset = c->charset;
      return 1;
    }
    case HIST_CONTROL_CHECKBOX:
    case HIST_CONTROL_RADIO:
      *out_flag = c->value != 0;
      return 1;
    case HIST_CONTROL_SELECT: {
      SavedOption* o = c->options;
      for (int32_t i = 0; o && i < option; ++i) o = o->next;
      if (!o) return 0;
      *out_flag = o->flags != 0;
      return 1;
    }
    default:
      return 0;
  }
}
