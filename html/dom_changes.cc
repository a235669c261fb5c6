// The HTML layout handler's change queue (see dom_changes.h).
#include "html/dom_changes.h"

#include <new>

#include "html/attribute_changes.h"
#include "html/element_start_end.h"
#include "html/form_handlers.h"
#include "html/incremental_build.h"
#include "markup/attr_values.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/script_text.h"
#include "port/clock.h"
#include "style/css_parser.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_removal.h"
#include "style/layout/format_driver.h"
#include "style/layout/inline_format.h"

namespace {

enum : int { EDGE_LEAVE = 0, EDGE_ENTER = 1 };
enum : int { PASS_BOXES = 2 };

// Build flags a subtree build sets from its context.
enum : uint32_t {
  SUBTREE_IN_HEAD = HTML_BUILD_HEAD | HTML_BUILD_TEXT_OFF,
  SUBTREE_IN_SELECT = HTML_BUILD_IN_SELECT | HTML_BUILD_TEXT_OFF,
  SUBTREE_SKIPS_CONTENT = HTML_BUILD_SKIP_LOADS | HTML_BUILD_SKIP_STYLE | HTML_BUILD_SKIP_BOXES,
};

HtmlLayoutState* StateOf(LayoutBinding* binding) {
  // The binding is the first member of the frame's HTML state.
  return reinterpret_cast<HtmlLayoutState*>(binding);
}

DomTree* Dom(const HtmlLayoutState* s) {
  return s->binding.tree;
}

RenderTree* TreeOf(const HtmlLayoutState* s) {
  return Html_RenderTreeOf(s);
}

uint32_t Now(const HtmlChangeQueue* q) {
  return q->ticks ? q->ticks() : Port_GetEngineTicks();
}

TreeLinks* Links(const HtmlLayoutState* s, CellRef node) {
  return Coll_TreeLinks(&Dom(s)->store, node);
}
CellRef ParentOf(const HtmlLayoutState* s, CellRef node) {
  return Links(s, node)->parent;
}

bool IsElement(const HtmlLayoutState* s, CellRef node) {
  return Doc_NodeType(Dom(s), node)->kind == DOM_KIND_ELEMENT;
}
bool IsText(const HtmlLayoutState* s, CellRef node) {
  return Doc_NodeType(Dom(s), node)->kind == DOM_KIND_TEXT;
}
int32_t TagOf(const HtmlLayoutState* s, CellRef node) {
  return node && IsElement(s, node) ? Doc_HtmlTagOf(Dom(s), node) : -1;
}

CellRef RecordOf(const HtmlLayoutState* s, CellRef node) {
  return Html_RenderRecordOf(s, node);
}
void SetRecord(HtmlLayoutState* s, CellRef node, CellRef record) {
  static_cast<DomElementPayload*>(Doc_NodePayload(Dom(s), node))->renderRecord = record;
}

// A text node's record: the first text record under the enclosing
// element's record whose run lies in the node's span (a node whose text
// grew after it was built has a run for each part); 0 when none.
CellRef TextRecordOf(const HtmlLayoutState* s, CellRef node) {
  RenderTree* tree = TreeOf(s);
  if (!tree || !IsText(s, node)) return 0;
  CellRef parent = Html_EnclosingRecord(s, node);
  if (!parent) return 0;
  const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(Dom(s), node));
  for (CellRef r = Coll_TreeLinks(&tree->store, parent)->first_child; r;
       r = Coll_TreeLinks(&tree->store, r)->next) {
    if (Box_Kind(tree, r) != BOX_KIND_TEXT_RECORD) continue;
    CellRef run = Box_GetRef(tree, r, 1);
    if (!run) continue;
    const int32_t at = Box_GetI32(tree, run, 2);
    if (at == text->offset || (at > text->offset && at < text->offset + text->length)) return r;
  }
  return 0;
}

bool InDocument(const HtmlLayoutState* s, CellRef node) {
  return Html_InDocument(s, node);
}

bool Contains(const HtmlLayoutState* s, CellRef outer, CellRef inner) {
  return outer && inner && Doc_IsAncestorOrSelf(Dom(s), outer, inner);
}

// 1 when the event (node, edge) lies at or after the point (other, start).
bool AtOrAfter(const HtmlLayoutState* s, CellRef node, int edge, CellRef other, int start) {
  int c = Coll_TreeComparePositions(&Dom(s)->store, node, edge, other, start);
  return c == COLL_TREE_AFTER || c == COLL_TREE_SAME;
}

bool Parsing(const HtmlLayoutState* s) {
  return !(Dom(s)->flags & DOM_TREE_COMPLETE);
}

// The outer build is complete: every pass has passed everything.
bool Built(const HtmlLayoutState* s) {
  const HtmlChangeQueue* q = s->changes;
  uint32_t flags = q && q->subtree ? q->saved.flags : s->flags;
  return (flags & HTML_BUILD_DONE) || !s->build;
}

const TreeWalker& OuterWalker(const HtmlLayoutState* s, int pass) {
  const HtmlChangeQueue* q = s->changes;
  return q && q->subtree ? q->saved.walkers[pass] : s->build->walkers[pass];
}

// Pass 3 has handled the point (node, start) or something after it.
bool Pass3Passed(const HtmlLayoutState* s, CellRef node, int start) {
  if (Built(s)) return true;
  const TreeWalker& w = OuterWalker(s, PASS_BOXES);
  return w.started && w.node && AtOrAfter(s, w.node, w.edge, node, start);
}

// Pass 1 has handled the point (node, start) or something after it.
bool Pass1Reached(const HtmlLayoutState* s, CellRef node, int start) {
  if (Built(s)) return true;
  const HtmlChangeQueue* q = s->changes;
  const HtmlPassReach& r = q && q->subtree ? q->saved.reach[0] : s->build->reach[0];
  return r.node && AtOrAfter(s, r.node, r.edge, node, start);
}

// The parser's last event, while the document is parsed: false when
// nothing tells where the parser stands.
bool ParserEvent(const HtmlLayoutState* s, CellRef* node, int32_t* edge) {
  DomTree* dom = Dom(s);
  if (!Parsing(s) || (!dom->parseNode && !(dom->flags & DOM_TREE_PARSE_POINT))) return false;
  Doc_ParsePositionForward(dom, node, edge);
  return *node != 0;
}

// The parser has handled the node's end.
bool EndParsed(const HtmlLayoutState* s, CellRef node) {
  CellRef at = 0;
  int32_t edge = 0;
  return !ParserEvent(s, &at, &edge) || AtOrAfter(s, at, edge, node, 0);
}

// The node contains the parser's position or lies inside its node.
bool TouchesParsePoint(const HtmlLayoutState* s, CellRef node) {
  CellRef at = 0;
  int32_t edge = 0;
  return ParserEvent(s, &at, &edge) && (Contains(s, node, at) || Contains(s, at, node));
}

// Only elements and document nodes have children.
bool HoldsChildren(const HtmlLayoutState* s, CellRef node) {
  uint32_t kind = Doc_NodeType(Dom(s), node)->kind;
  return kind == DOM_KIND_ELEMENT || kind == DOM_KIND_DOCUMENT;
}

bool IsTopElement(const HtmlLayoutState* s, CellRef node) {
  if (node == Dom(s)->store.root) return true;
  int32_t tag = TagOf(s, node);
  return tag == HTML_TAG_BODY || tag == HTML_TAG_HEAD || tag == HTML_TAG_HTML;
}

// The range first..last and everything inside it.
template <typename Fn>
void ForEachInRange(const HtmlLayoutState* s, CellRef first, CellRef last, Fn fn) {
  for (CellRef n = first; n; n = Links(s, n)->next) {
    fn(n);
    if (n == last) break;
  }
}

// ---- Checks before queueing ----

// Markup written into an element is being parsed.
bool ParsingFragment(const HtmlLayoutState* s) {
  const DocumentRecord* doc = s->binding.document;
  return doc && (doc->flags & DOC_FRAGMENT_PENDING);
}

bool QueueBusy(const HtmlLayoutState* s) {
  const HtmlChangeQueue* q = s->changes;
  if (ParsingFragment(s)) return true;
  if (!q) return false;
  if (q->subtree || q->releasing) return true;
  for (const HtmlChangeEntry& e : q->entries)
    if (!(e.flags & HTML_CHANGE_AT_PARSE_POINT)) return true;
  return false;
}

// Step 4 of the checks: nodes the parser or pass 3 has not finished.
int32_t CheckProgress(const HtmlLayoutState* s, CellRef first, CellRef last) {
  if (Built(s) || !first) return HTML_CHANGE_OK;
  int32_t result = HTML_CHANGE_OK;
  ForEachInRange(s, first, last, [&](CellRef n) {
    if (result == HTML_CHANGE_HIERARCHY || !InDocument(s, n)) return;
    if (!EndParsed(s, n)) {
      result = HTML_CHANGE_HIERARCHY;
    } else if (!Pass3Passed(s, n, 0)) {
      result = HTML_CHANGE_RETRY;
    }
  });
  return result;
}

int32_t Enqueue(HtmlLayoutState* s, const HtmlChangeEntry& entry) {
  HtmlChangeQueue* q = Html_ChangeQueue(s);
  if (!q) return HTML_CHANGE_NO_MEMORY;
  try {
    q->entries.push_back(entry);
  } catch (const std::bad_alloc&) {
    return HTML_CHANGE_NO_MEMORY;
  }
  Html_WakeService(s);
  return HTML_CHANGE_OK;
}

// ---- Box release ----

// Frees the node's boxes and its record, in the order box removal asks for;
// `forget` first clears the render tree's references to the element.
void FreeRecords(HtmlLayoutState* s, CellRef node, bool forget) {
  RenderTree* tree = TreeOf(s);
  if (!tree) return;
  if (CellRef record = RecordOf(s, node)) {
    if (forget) Lay_ForgetSubtree(tree, record);
    Lay_RemoveElementBoxes(tree, record);
    // Removal by layout class leaves the root's block, which stands for the
    // whole page: it goes with the root when the page is built again.
    if (record == tree->rootElement) {
      if (CellRef box = Box_GetRef(tree, record, ELEM_PRINCIPAL)) {
        Coll_TreeDetach(&tree->store, box);
        Box_FreeSubtree(tree, box);
        Box_SetRef(tree, record, ELEM_PRINCIPAL, 0);
      }
    }
    Lay_DetachPageRecord(tree, record);
    Lay_DropPageRecord(tree, record);
    Lay_FreeElementRecord(tree, record);
    SetRecord(s, node, 0);
    // The root is built again from nothing.
    if (record == tree->rootElement) tree->rootElement = 0;
  } else {
    while (CellRef text = TextRecordOf(s, node)) {
      Lay_FreeTextNodeBoxes(tree, text);
      Lay_FreeTextNodeRecord(tree, text);
    }
  }
}

void ReleaseElement(HtmlLayoutState* s, HtmlChangeQueue* q, CellRef node) {
  RenderTree* tree = TreeOf(s);
  int32_t tag = TagOf(s, node);
  switch (tag) {
    case HTML_TAG_OPTION:
    case HTML_TAG_OPTGROUP:
      if (q->release_option) *q->release_option |= q->release_option_bit;
      break;
    case HTML_TAG_SELECT:
      if (q->release_option) *q->release_option &= ~q->release_option_bit;
      break;
    case HTML_TAG_BODY:
      if (tree) tree->flags &= ~uint32_t{RT_ROOT_BUILT};
      break;
    default:
      break;
  }
  const HtmlChangeQuestions& a = q->questions;
  if (a.elementReleased) a.elementReleased(a.context, node, tag);
  // The builder makes a fresh record when the element is built again, so
  // the old one goes with its boxes.
  FreeRecords(s, node, false);
}

// Starts releasing the boxes of first..last (all under one parent).
void BeginRelease(HtmlLayoutState* s, HtmlChangeQueue* q, CellRef first, CellRef last,
                  uint32_t* option_flags, uint32_t option_bit) {
  q->releasing = true;
  q->release_first = first;
  q->release_last = last;
  q->release_option = option_flags;
  q->release_option_bit = option_bit;
  Coll_TreeWalkInit(&q->release_walker, first, EDGE_ENTER);
  RenderTree* tree = TreeOf(s);
  if (!tree) return;
  CellRef parent_record = Html_EnclosingRecord(s, first);
  Lay_AbortFormattingAt(tree, parent_record ? parent_record : tree->rootElement);
  // No format runs over boxes half released.
  tree->flags |= RT_FORMAT_SUSPENDED;
}

// The release is over (done, or its queue gone): formatting goes on.
void EndRelease(HtmlLayoutState* s, HtmlChangeQueue* q) {
  q->releasing = false;
  q->release_first = q->release_last = 0;
  q->release_option = nullptr;
  if (RenderTree* tree = TreeOf(s)) tree->flags &= ~uint32_t{RT_FORMAT_SUSPENDED};
}

// Runs the release for one slice: 1 done, 0 more to do.
int ContinueRelease(HtmlLayoutState* s, HtmlChangeQueue* q) {
  uint32_t began = Now(q);
  TreeStore* store = &Dom(s)->store;
  for (;;) {
    CellRef node = 0;
    int edge = 0;
    Coll_TreeWalkNext(&q->release_walker, store, &node, &edge);
    if (!node) break;
    if (edge == EDGE_LEAVE) {
      if (IsElement(s, node)) {
        ReleaseElement(s, q, node);
      } else {
        FreeRecords(s, node, false);
      }
      if (node == q->release_last) break;
    }
    if (int32_t(Now(q) - began) >= HTML_RELEASE_SLICE_MS) return 0;
  }
  EndRelease(s, q);
  return 1;
}

// Whether a range's boxes may be released now: 1 release, 0 nothing to
// release (detached, or no pass has come to it), -1 wait.
int RangeReady(const HtmlLayoutState* s, CellRef first, CellRef last) {
  if (!first || !InDocument(s, first)) return 0;
  if (Pass3Passed(s, last, 0)) return 1;
  if (!Pass1Reached(s, first, 1)) return 0;
  return -1;
}

// ---- Reformatting ----

// The render record of the node or its nearest ancestor element.
CellRef RecordAtOrAbove(const HtmlLayoutState* s, CellRef node) {
  for (CellRef n = node; n; n = ParentOf(s, n))
    if (CellRef r = RecordOf(s, n)) return r;
  return 0;
}

// Reformats the formatting root around the node; with `options` set (an
// OPTION came or went) the enclosing SELECT is measured again first.
void Reformat(HtmlLayoutState* s, CellRef node, bool options = false) {
  RenderTree* tree = TreeOf(s);
  if (!tree || !node) return;
  const HtmlChangeQuestions* a = s->changes ? &s->changes->questions : nullptr;
  if (options && a && a->measureSelect) {
    for (CellRef n = node; n; n = ParentOf(s, n)) {
      if (TagOf(s, n) != HTML_TAG_SELECT) continue;
      a->measureSelect(a->context, n);
      break;
    }
  }
  CellRef record = RecordAtOrAbove(s, node);
  if (!record) return;
  Lay_ReformatEnclosingRoot(tree, record, nullptr);
  Lay_RequestReformat(tree);
}

// ---- Subtree build ----

// The start box of an inline element (its flow record's InlineBox in the
// containers of the block that holds it), 0 when none.
CellRef InlineStartBox(RenderTree* tree, CellRef record, CellRef flow) {
  CellRef owner = Box_FindAncestorLinkedToBlock(tree, record);
  CellRef block = owner ? Box_GetRef(tree, owner, ELEM_PRINCIPAL) : 0;
  if (!block || !flow) return 0;
  TreeWalker w;
  Coll_TreeWalkInit(&w, block, EDGE_ENTER);
  CellRef at = 0;
  int edge = 0;
  while (Coll_TreeWalkNext(&w, &tree->store, &at, &edge), at) {
    if (edge == EDGE_ENTER && Box_Kind(tree, at) == BOX_KIND_INLINE_BOX &&
        Box_GetRef(tree, at, INLINE_FLOW) == flow)
      return at;
    if (at == block && edge == EDGE_LEAVE) break;
  }
  return 0;
}

// An inline element shown without start and end boxes (its mark shows
// none): its content stands in its container by itself.
bool BoxlessInline(RenderTree* tree, CellRef record) {
  if (!record || Box_Kind(tree, record) != BOX_KIND_ELEMENT ||
      (Box_GetI32(tree, record, ELEM_CLASS) & 0xFF) != LC_INLINE)
    return false;
  CellRef flow = Box_GetRef(tree, record, ELEM_PRINCIPAL);
  return flow && Box_Kind(tree, flow) == BOX_KIND_FLOW && !Box_GetRef(tree, flow, FLOW_SHOWN);
}

// The first box that shows a record's content in its block, in document
// order: a text record's run, an element's own box (a block, what its mark
// shows: replaced content, an inline element's start box), or the first of
// the content of an inline element without boxes; 0 when nothing of it is
// shown.
CellRef FirstShownBox(RenderTree* tree, CellRef record) {
  // A walk, not a recursion: a chain of unclosed elements is thousands deep.
  TreeWalker w;
  Coll_TreeWalkInit(&w, record, EDGE_ENTER);
  CellRef at = 0, skip = 0;
  int edge = 0;
  while (Coll_TreeWalkNext(&w, &tree->store, &at, &edge), at) {
    if (at == record && edge == EDGE_LEAVE) break;
    if (skip) {
      if (at == skip && edge == EDGE_LEAVE) skip = 0;
      continue;
    }
    if (edge != EDGE_ENTER) continue;
    const uint32_t kind = Box_Kind(tree, at);
    if (kind == BOX_KIND_TEXT_RECORD) {
      if (CellRef run = Box_GetRef(tree, at, 1)) return run;
      continue;
    }
    if (kind != BOX_KIND_ELEMENT) continue;
    CellRef box = Box_GetRef(tree, at, 1);
    if (box && Box_Kind(tree, box) != BOX_KIND_FLOW) return box;
    if (box && !BoxlessInline(tree, at)) {
      if (CellRef shown = Box_GetRef(tree, box, FLOW_SHOWN)) return shown;
    }
    if (!box || !BoxlessInline(tree, at)) {
      if (at != record) skip = at;
    }
  }
  return 0;
}

// The box the built range goes before: that of the first following
// sibling that has one, else the end of an inline parent; the first
// following sibling's record (boxes or not) in *record_ref.
CellRef FollowingBox(const HtmlLayoutState* s, CellRef parent_record, CellRef last,
                     CellRef* record_ref) {
  RenderTree* tree = TreeOf(s);
  *record_ref = 0;
  for (bool siblings = true;; siblings = false) {
    for (CellRef n = Links(s, last)->next; n; n = Links(s, n)->next) {
      CellRef record = IsElement(s, n) ? RecordOf(s, n) : TextRecordOf(s, n);
      if (!record) continue;
      // New records go before the first following record, new boxes
      // before the first following box: a sibling without boxes (display
      // none, an inline element without boxes of its own or content) marks
      // no place in its block.
      if (siblings && !*record_ref) *record_ref = record;
      CellRef box = Box_GetRef(tree, record, 1);
      if (!box) continue;
      // An inline element stands in its container as its start box, or
      // without one as its content.
      if (Box_Kind(tree, box) != BOX_KIND_FLOW) return box;
      if (!BoxlessInline(tree, record)) return InlineStartBox(tree, record, box);
      if (CellRef first = FirstShownBox(tree, record)) return first;
    }
    // Nothing follows: inside an inline parent without boxes of its own the
    // range goes where what follows the parent begins.
    if (!parent_record || !BoxlessInline(tree, parent_record)) break;
    last = ParentOf(s, last);
    if (!last) return 0;
    parent_record = Html_EnclosingRecord(s, last);
  }
  // Inside an inline parent the range goes before its end.
  if (parent_record && Box_Kind(tree, parent_record) == BOX_KIND_ELEMENT &&
      (Box_GetI32(tree, parent_record, ELEM_CLASS) & 0xFF) == LC_INLINE) {
    CellRef start =
        InlineStartBox(tree, parent_record, Box_GetRef(tree, parent_record, ELEM_PRINCIPAL));
    return start ? Box_GetRef(tree, start, INLINE_END) : 0;
  }
  return 0;
}

// The block a box sits in (the nearest block box above it, or itself).
CellRef BlockOfBox(RenderTree* tree, CellRef box, CellRef parent_record) {
  if (box && Box_Kind(tree, box) == BOX_KIND_BLOCK) {
    CellRef up = Coll_TreeLinks(&tree->store, box)->parent;
    return up && Box_Kind(tree, up) == BOX_KIND_BLOCK ? up : 0;
  }
  for (CellRef at = box ? Coll_TreeLinks(&tree->store, box)->parent : 0; at;
       at = Coll_TreeLinks(&tree->store, at)->parent)
    if (Box_Kind(tree, at) == BOX_KIND_BLOCK) return at;
  CellRef owner = parent_record ? Box_FindSelfOrAncestorLinkedToBlock(tree, parent_record) : 0;
  return owner ? Box_GetRef(tree, owner, ELEM_PRINCIPAL) : 0;
}

void InitSubtreeCursor(HtmlLayoutState* s, HtmlChangeQueue* q, CellRef first, CellRef last) {
  HtmlBoxBuild& boxes = s->build->boxes;
  RenderTree* tree = TreeOf(s);
  CellRef parent_record = Html_EnclosingRecord(s, first);
  CellRef record_ref = 0;
  CellRef next = tree ? FollowingBox(s, parent_record, last, &record_ref) : 0;
  q->cursor = {};
  q->cursor.reserved = record_ref;
  q->cursor.next = next;
  q->cursor.block = next ? BlockOfBox(tree, next, parent_record) : 0;
  boxes.cursor = q->cursor;
  boxes.cursor_parent = parent_record;
  boxes.cursor_active = true;
}

void SaveWalk(HtmlLayoutState* s, HtmlSavedWalk* w) {
  HtmlIncrementalBuild* b = s->build;
  w->phase = s->phase;
  w->flags = s->flags;
  w->link_state = s->link_state;
  w->base_font_color = s->base_font_color;
  w->base_font_size = s->base_font_size;
  w->body_text_color = s->body_text_color;
  for (int i = 0; i < 3; ++i) w->walkers[i] = b->walkers[i];
  for (int i = 0; i < 3; ++i) w->skipping[i] = b->skipping[i];
  w->reach[0] = b->reach[0];
  w->reach[1] = b->reach[1];
  w->new_image_uses = b->new_image_uses;
}

void RestoreWalk(HtmlLayoutState* s, const HtmlSavedWalk& w) {
  HtmlIncrementalBuild* b = s->build;
  s->phase = w.phase;
  s->flags = w.flags;
  s->link_state = w.link_state;
  s->base_font_color = w.base_font_color;
  s->base_font_size = w.base_font_size;
  s->body_text_color = w.body_text_color;
  for (int i = 0; i < 3; ++i) b->walkers[i] = w.walkers[i];
  for (int i = 0; i < 3; ++i) b->skipping[i] = w.skipping[i];
  b->reach[0] = w.reach[0];
  b->reach[1] = w.reach[1];
  b->new_image_uses = w.new_image_uses;
}

uint32_t ContextFlags(const HtmlLayoutState* s, CellRef first) {
  uint32_t flags = 0;
  int32_t tag = TagOf(s, first);
  if (tag == HTML_TAG_HEAD || tag == HTML_TAG_HTML) flags |= SUBTREE_IN_HEAD;
  for (CellRef n = ParentOf(s, first); n; n = ParentOf(s, n)) {
    switch (TagOf(s, n)) {
      case HTML_TAG_TEXTAREA:
      case HTML_TAG_TITLE:
      case HTML_TAG_SCRIPT:
        flags |= HTML_BUILD_TEXT_OFF;
        break;
      case HTML_TAG_SELECT:
        flags |= SUBTREE_IN_SELECT;
        break;
      case HTML_TAG_HEAD:
        flags |= SUBTREE_IN_HEAD;
        break;
      case HTML_TAG_OBJECT:
      case HTML_TAG_APPLET:
        // The content of an object shown by a plug-in, an image or a frame
        // is never laid out, nodes added to it included.
        if (s->build && Html_ContentShownElsewhere(&s->build->boxes, n, TagOf(s, n)))
          flags |= SUBTREE_SKIPS_CONTENT;
        break;
      default:
        break;
    }
  }
  return flags;
}

// ---- Queue processing ----

const HtmlChangeSteps kSteps = {Html_ProcessChanges, Html_EndSubtreeBuild};

// The entry waits for its build range while it may be overtaken: the first
// later entry without flag 8 moves to the front. 1 when one moved.
bool LetOneOvertake(HtmlChangeQueue* q, size_t at) {
  for (size_t i = at + 1; i < q->entries.size(); ++i) {
    if (q->entries[i].flags & HTML_CHANGE_AT_PARSE_POINT) continue;
    HtmlChangeEntry moved = q->entries[i];
    q->entries.erase(q->entries.begin() + static_cast<std::ptrdiff_t>(i));
    q->entries.insert(q->entries.begin(), moved);
    return true;
  }
  return false;
}

// Children first..last of a node (0, 0 when it has none).
void ChildrenOf(const HtmlLayoutState* s, CellRef node, CellRef* first, CellRef* last) {
  *first = node ? Links(s, node)->first_child : 0;
  *last = node ? Coll_TreeLastChild(&Dom(s)->store, node) : 0;
}

enum Step : int { STEP_NEXT, STEP_WAIT, STEP_OVERTAKEN, STEP_YIELD, STEP_STOP, STEP_FAILED };

// Steps 5-7 for an entry in state 4; the entry is gone afterwards.
Step Apply(HtmlLayoutState* s, HtmlChangeQueue* q, size_t at) {
  HtmlChangeEntry e = q->entries[at];
  DocumentRecord* doc = s->binding.document;
  bool build_needed = e.build_first != 0;
  if (e.kind != HTML_CHANGE_RESTYLE && e.build_first) {
    // The passes will meet new nodes placed where pass 1 has not come.
    CellRef point = e.reference ? e.reference : e.parent;
    int start = e.reference ? 1 : 0;
    if (!Pass1Reached(s, point, start)) {
      build_needed = false;
    } else if (!Pass3Passed(s, point, start)) {
      return STEP_WAIT;
    }
  }
  q->entries.erase(q->entries.begin() + static_cast<std::ptrdiff_t>(at));
  const HtmlChangeQuestions& a = q->questions;
  int32_t r = HTML_CHANGE_OK;
  // Options that leave their list leave its control too (a removed node
  // may be freed, so before it goes).
  if ((e.kind == HTML_CHANGE_REPLACE || e.kind == HTML_CHANGE_REMOVE) && e.removal_first &&
      q->attributes.formStore)
    Html_FormNodesLeaving(q->attributes.formStore(q->attributes.context), Dom(s), e.removal_first,
                          e.removal_last);
  switch (e.kind) {
    case HTML_CHANGE_INSERT:
      r = Doc_InsertRange(doc, e.parent, e.reference, e.build_first, e.build_last);
      break;
    case HTML_CHANGE_REPLACE:
      if (e.build_first)
        r = Doc_InsertRange(doc, e.parent, e.reference, e.build_first, e.build_last);
      if (r == HTML_CHANGE_OK && e.removal_first)
        r = Doc_RemoveRange(doc, e.removal_first, e.removal_last, 0);
      if (r == HTML_CHANGE_OK && e.holder) r = Doc_RemoveRange(doc, e.holder, e.holder, 1);
      break;
    case HTML_CHANGE_REMOVE:
      r = Doc_RemoveRange(doc, e.removal_first, e.removal_last, 0);
      break;
    default:
      break;
  }
  if (r != HTML_CHANGE_OK) return STEP_FAILED;
  if (a.nodeChanged)
    a.nodeChanged(a.context, e.kind == HTML_CHANGE_RESTYLE ? e.build_first : e.parent);
  if ((e.flags & HTML_CHANGE_RELOAD_IMAGES) && a.reloadImages && !a.reloadImages(a.context))
    return STEP_FAILED;
  if (e.flags & HTML_CHANGE_SHEETS_CHANGED) {
    if (a.reapplySheets && !a.reapplySheets(a.context)) return STEP_FAILED;
    // Reapplying rebuilt the rule store without the guard.
    if (a.reapplySheets) q->guard_installed = false;
  }
  // Nodes outside the document get no boxes: their build waits until they
  // are inserted into it, so moving a detached subtree costs nothing per
  // node it holds.
  if (build_needed && InDocument(s, e.build_first)) {
    CellRef second = e.build_parent && e.build_parent != e.parent ? e.build_parent : 0;
    if (Html_StartSubtreeBuild(s, e.build_first, e.build_last, second,
                               (e.flags & HTML_CHANGE_BUILD_OPTION) != 0) != 0)
      return STEP_FAILED;
    return STEP_STOP;
  }
  if (e.kind == HTML_CHANGE_REMOVE) {
    Reformat(s, e.removal_parent, e.flags & HTML_CHANGE_REMOVAL_OPTION);
  } else {
    Reformat(s, e.build_parent, e.flags & HTML_CHANGE_BUILD_OPTION);
  }
  if (e.kind == HTML_CHANGE_REPLACE)
    Reformat(s, e.removal_parent, e.flags & HTML_CHANGE_REMOVAL_OPTION);
  return STEP_NEXT;
}

Step Advance(HtmlLayoutState* s, HtmlChangeQueue* q, size_t at) {
  HtmlChangeEntry& e = q->entries[at];
  if (e.state == HTML_CHANGE_NEW || e.state == HTML_CHANGE_SEEN) {
    e.state = HTML_CHANGE_SEEN;
    if (e.kind == HTML_CHANGE_REPARSE) {
      e.kind = HTML_CHANGE_REPLACE;
      if (e.flags & HTML_CHANGE_REPLACES_ITSELF) {
        e.removal_first = e.removal_last = e.parent;
        e.reference = e.parent;
        e.parent = ParentOf(s, e.parent);
      } else {
        ChildrenOf(s, e.parent, &e.removal_first, &e.removal_last);
        e.reference = 0;
      }
    }
    int ready = RangeReady(s, e.build_first, e.build_last);
    if (ready < 0) {
      if ((e.flags & HTML_CHANGE_AT_PARSE_POINT) && LetOneOvertake(q, at)) return STEP_OVERTAKEN;
      return STEP_WAIT;
    }
    if (ready > 0) {
      e.build_parent = ParentOf(s, e.build_first);
      BeginRelease(s, q, e.build_first, e.build_last, &e.flags, HTML_CHANGE_BUILD_OPTION);
    }
    e.state = HTML_CHANGE_RELEASING_BUILD;
  }
  if (e.state == HTML_CHANGE_RELEASING_BUILD) {
    if (q->releasing) {
      q->release_option = &e.flags;  // the vector may have moved
      if (!ContinueRelease(s, q)) return STEP_YIELD;
    }
    int ready = RangeReady(s, e.removal_first, e.removal_last);
    if (ready < 0) return STEP_WAIT;
    if (e.removal_first) e.removal_parent = ParentOf(s, e.removal_first);
    if (ready > 0)
      BeginRelease(s, q, e.removal_first, e.removal_last, &e.flags, HTML_CHANGE_REMOVAL_OPTION);
    e.state = HTML_CHANGE_RELEASING_REMOVAL;
  }
  if (e.state == HTML_CHANGE_RELEASING_REMOVAL) {
    if (q->releasing) {
      q->release_option = &e.flags;
      if (!ContinueRelease(s, q)) return STEP_YIELD;
    }
    e.state = HTML_CHANGE_APPLYING;
  }
  return Apply(s, q, at);
}

// A text node whose text changed (its records went with the old text):
// built again once pass 3 has built it; before that, pass 3 reads the new
// text when it comes.
int32_t QueueTextRebuild(HtmlLayoutState* s, CellRef node) {
  if (!s->build || !(s->flags & HTML_BUILD_STARTED) || !InDocument(s, node) ||
      !Pass3Passed(s, node, 0))
    return HTML_CHANGE_OK;
  // The text the parse is still growing is built whole again: only what
  // grows past the new text is added as a further run.
  if (s->build->open_text == node)
    s->build->open_built = static_cast<const DomTextPayload*>(Doc_NodePayload(Dom(s), node))->length;
  HtmlChangeQueue* q = Html_ChangeQueue(s);
  if (!q) return HTML_CHANGE_NO_MEMORY;
  for (const HtmlChangeEntry& e : q->entries) {
    if (e.kind == HTML_CHANGE_RESTYLE && e.build_first == node && e.state == HTML_CHANGE_NEW)
      return HTML_CHANGE_OK;
  }
  HtmlChangeEntry e = {};
  e.kind = HTML_CHANGE_RESTYLE;
  if (TouchesParsePoint(s, node)) e.flags |= HTML_CHANGE_AT_PARSE_POINT;
  e.parent = ParentOf(s, node);
  e.build_first = e.build_last = node;
  return Enqueue(s, e);
}

}  // namespace

// ---- Shared questions ----

RenderTree* Html_RenderTreeOf(const HtmlLayoutState* state) {
  if (state->build && state->build->boxes.tree) return state->build->boxes.tree;
  return static_cast<RenderTree*>(state->binding.renderTree);
}

CellRef Html_RenderRecordOf(const HtmlLayoutState* state, CellRef node) {
  DomTree* dom = state->binding.tree;
  if (!node || Doc_NodeType(dom, node)->kind != DOM_KIND_ELEMENT) return 0;
  return static_cast<CellRef>(
      static_cast<const DomElementPayload*>(Doc_NodePayload(dom, node))->renderRecord);
}

bool Html_InDocument(const HtmlLayoutState* state, CellRef node) {
  DomTree* dom = state->binding.tree;
  CellRef top = node;
  while (CellRef up = Coll_TreeLinks(&dom->store, top)->parent) top = up;
  return top == dom->store.root;
}

// ---- The queue ----

void Html_WakeService(HtmlLayoutState* state) {
  const HtmlChangeQueue* q = state->changes;
  if (q && q->questions.wake) q->questions.wake(q->questions.context);
}

HtmlChangeQueue* Html_ChangeQueue(HtmlLayoutState* state) {
  if (!state->changes) {
    state->changes = new (std::nothrow) HtmlChangeQueue;
    if (!state->changes) return nullptr;
  }
  if (state->build) state->build->changes = &kSteps;
  return state->changes;
}

void Html_FreeChangeQueue(HtmlLayoutState* state) {
  if (state->changes && state->changes->releasing) EndRelease(state, state->changes);
  if (state->build) {
    state->build->changes = nullptr;
    state->build->stop_node = 0;
    state->build->boxes.cursor_active = false;
  }
  delete state->changes;
  state->changes = nullptr;
}

// ---- Slots ----

int32_t Html_NodesInserting(LayoutBinding* binding, CellRef, CellRef, CellRef node) {
  HtmlLayoutState* s = StateOf(binding);
  // Nodes outside the document hold no records (removal frees them, and
  // nothing builds there), so a detached subtree moves without a walk.
  if (!InDocument(s, node)) return HTML_CHANGE_OK;
  // The node moves: the tree forgets its records, which the build makes
  // again where the node lands.
  TreeWalker w;
  Coll_TreeWalkInit(&w, node, EDGE_ENTER);
  CellRef at = 0;
  int edge = 0;
  while (Coll_TreeWalkNext(&w, &Dom(s)->store, &at, &edge), at) {
    if (edge != EDGE_LEAVE) continue;
    FreeRecords(s, at, true);
    if (at == node) break;
  }
  return HTML_CHANGE_OK;
}

int32_t Html_NodeRemoved(LayoutBinding* binding, CellRef node, int freed, int) {
  HtmlLayoutState* s = StateOf(binding);
  HtmlChangeQueue* q = s->changes;
  if (q && q->questions.nodeRemoved) q->questions.nodeRemoved(q->questions.context, node, freed);
  // Called for every node of the subtree, children first.
  FreeRecords(s, node, true);
  return HTML_CHANGE_OK;
}

int Html_MayFreeNode(LayoutBinding* binding, CellRef node, CellRef) {
  HtmlChangeQueue* q = StateOf(binding)->changes;
  if (!q || !q->questions.mayFree) return 1;
  return q->questions.mayFree(q->questions.context, node) ? 1 : 0;
}

int32_t Html_QueueInsert(LayoutBinding* binding, CellRef parent, CellRef reference, CellRef first,
                         CellRef last) {
  HtmlLayoutState* s = StateOf(binding);
  DomTree* dom = Dom(s);
  if (!parent || !first || !last || !HoldsChildren(s, parent)) return HTML_CHANGE_HIERARCHY;
  if (!Doc_CanRelocateRange(dom, first, last) ||
      !Doc_CanMoveRange(dom, parent, reference, first, last))
    return HTML_CHANGE_HIERARCHY;
  bool busy = QueueBusy(s);
  if (busy && !(reference == 0 && IsTopElement(s, parent) && ParentOf(s, first) == dom->holder))
    return HTML_CHANGE_RETRY;
  if (TagOf(s, parent) == HTML_TAG_FORM && (reference == 0 || busy)) {
    // Appending to a FORM puts the nodes before its end marker.
    if (CellRef end = Doc_FormEndOf(dom, parent)) {
      parent = ParentOf(s, end);
      reference = end;
    }
  }
  int32_t r = CheckProgress(s, first, last);
  if (r != HTML_CHANGE_OK) return r;
  HtmlChangeEntry e = {};
  e.kind = HTML_CHANGE_INSERT;
  e.parent = parent;
  e.reference = reference;
  e.build_first = first;
  e.build_last = last;
  return Enqueue(s, e);
}

int32_t Html_QueueReplace(LayoutBinding* binding, intptr_t parent_word, intptr_t new_word,
                          intptr_t old_word) {
  HtmlLayoutState* s = StateOf(binding);
  DomTree* dom = Dom(s);
  auto parent = static_cast<CellRef>(parent_word);
  auto node = static_cast<CellRef>(new_word);
  auto old = static_cast<CellRef>(old_word);
  if (!parent || !node || !old || !HoldsChildren(s, parent)) return HTML_CHANGE_HIERARCHY;
  if (!Doc_CanRelocateRange(dom, node, node) || !Doc_CanRelocateRange(dom, old, old) ||
      !Doc_IsValidInsertRef(dom, parent, node, old))
    return HTML_CHANGE_HIERARCHY;
  if (QueueBusy(s)) return HTML_CHANGE_RETRY;
  int32_t r = CheckProgress(s, node, node);
  if (r == HTML_CHANGE_OK) r = CheckProgress(s, old, old);
  if (r != HTML_CHANGE_OK) return r;
  HtmlChangeEntry e = {};
  e.kind = HTML_CHANGE_REPLACE;
  e.parent = parent;
  e.reference = old;
  e.build_first = e.build_last = node;
  e.removal_first = e.removal_last = old;
  return Enqueue(s, e);
}

int32_t Html_QueueParseProgress(LayoutBinding* binding, CellRef target, int replace_itself,
                                CellRef holder, intptr_t current_element) {
  HtmlLayoutState* s = StateOf(binding);
  if (!target || !holder) return HTML_CHANGE_HIERARCHY;
  // The document's top elements are never replaced themselves.
  if (replace_itself && IsTopElement(s, target)) return HTML_CHANGE_HIERARCHY;
  HtmlChangeEntry e = {};
  e.kind = HTML_CHANGE_REPARSE;
  e.flags = replace_itself ? uint32_t{HTML_CHANGE_REPLACES_ITSELF} : 0u;
  e.parent = target;
  e.holder = holder;
  ChildrenOf(s, holder, &e.build_first, &e.build_last);
  e.current_element = static_cast<CellRef>(current_element);
  return Enqueue(s, e);
}

int32_t Html_QueueRemove(LayoutBinding* binding, CellRef parent, CellRef first, CellRef last) {
  HtmlLayoutState* s = StateOf(binding);
  DomTree* dom = Dom(s);
  if (!first || !last || !Doc_CanRelocateRange(dom, first, last) ||
      !Doc_SameParent(dom, parent, first, last))
    return HTML_CHANGE_HIERARCHY;
  if (QueueBusy(s)) return HTML_CHANGE_RETRY;
  int32_t r = CheckProgress(s, first, last);
  if (r != HTML_CHANGE_OK) return r;
  HtmlChangeEntry e = {};
  e.kind = HTML_CHANGE_REMOVE;
  e.parent = parent;
  e.removal_first = first;
  e.removal_last = last;
  return Enqueue(s, e);
}

int32_t Html_QueueRestyle(LayoutBinding* binding, CellRef node, uint32_t request) {
  HtmlLayoutState* s = StateOf(binding);
  if (node && IsText(s, node)) return QueueTextRebuild(s, node);
  HtmlChangeQueue* q = Html_ChangeQueue(s);
  if (!q) return HTML_CHANGE_NO_MEMORY;
  uint32_t flags = (request & HTML_RESTYLE_SHEETS ? HTML_CHANGE_SHEETS_CHANGED : 0u) |
                   (request & HTML_RESTYLE_IMAGES ? HTML_CHANGE_RELOAD_IMAGES : 0u);
  if (!node) node = Doc_RootElement(Dom(s));
  if (!node || !s->build || !(s->flags & HTML_BUILD_STARTED)) {
    // Nothing is built yet: the side effects apply at once.
    const HtmlChangeQuestions& a = q->questions;
    if ((flags & HTML_CHANGE_RELOAD_IMAGES) && a.reloadImages && !a.reloadImages(a.context))
      return HTML_CHANGE_NO_MEMORY;
    if ((flags & HTML_CHANGE_SHEETS_CHANGED) && a.reapplySheets && !a.reapplySheets(a.context))
      return HTML_CHANGE_NO_MEMORY;
    Html_WakeService(s);
    return HTML_CHANGE_OK;
  }
  for (size_t i = q->entries.size(); i-- > 0;) {
    HtmlChangeEntry& e = q->entries[i];
    if (e.kind != HTML_CHANGE_RESTYLE || e.build_first != node || e.state != HTML_CHANGE_NEW)
      continue;
    if ((flags & HTML_CHANGE_SHEETS_CHANGED) && !(e.flags & HTML_CHANGE_SHEETS_CHANGED) &&
        !Html_InstallSheetGuard(s))
      return HTML_CHANGE_NO_MEMORY;
    e.flags |= flags;
    Html_WakeService(s);
    return HTML_CHANGE_OK;
  }
  HtmlChangeEntry e = {};
  e.kind = HTML_CHANGE_RESTYLE;
  e.flags = flags;
  if (TouchesParsePoint(s, node)) e.flags |= HTML_CHANGE_AT_PARSE_POINT;
  if ((flags & HTML_CHANGE_SHEETS_CHANGED) && !Html_InstallSheetGuard(s))
    return HTML_CHANGE_NO_MEMORY;
  e.parent = ParentOf(s, node);
  e.build_first = e.build_last = node;
  return Enqueue(s, e);
}

int Html_TextChanged(LayoutBinding* binding, CellRef node, int32_t offset, int32_t length,
                     int32_t change) {
  HtmlLayoutState* s = StateOf(binding);
  RenderTree* tree = TreeOf(s);
  if (!tree || length <= 0) return 0;
  const CellRef record = TextRecordOf(s, node);
  const CellRef run = record ? Box_GetRef(tree, record, 1) : 0;
  if (!run) return 0;
  // A text that grew while it was parsed shows as several runs: their
  // number would change with the text, so the node is built again.
  const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(Dom(s), node));
  if (Box_GetI32(tree, run, 2) != text->offset || Box_GetI32(tree, run, 3) != text->length)
    return 0;
  if (!Lay_TextRunChanged(tree, record, offset, length, change)) return 0;
  // Text the parse still grows is built past the new text only.
  if (s->build && s->build->open_text == node) s->build->open_built = length;
  const HtmlChangeQuestions* a = s->changes ? &s->changes->questions : nullptr;
  if (a && a->nodeChanged) a->nodeChanged(a->context, node);
  Html_WakeService(s);
  return 1;
}

int Html_IsParseNode(LayoutBinding* binding, CellRef node, CellRef) {
  const HtmlChangeQueue* q = StateOf(binding)->changes;
  if (!q || !node) return 0;
  for (const HtmlChangeEntry& e : q->entries)
    if (e.current_element == node) return 1;
  return 0;
}

namespace {

bool InRange(const HtmlLayoutState* s, CellRef node, CellRef first, CellRef last) {
  return first && Doc_IsInRange(Dom(s), node, first, last);
}

bool Covers(const HtmlLayoutState* s, const HtmlChangeEntry& e, CellRef node) {
  if (InRange(s, node, e.build_first, e.build_last)) return true;
  if (InRange(s, node, e.removal_first, e.removal_last)) return true;
  return e.parent && (Contains(s, e.parent, node) || Contains(s, node, e.parent));
}

}  // namespace

int Html_IsNodeBusy(LayoutBinding* binding, CellRef node, CellRef) {
  const HtmlLayoutState* s = StateOf(binding);
  const HtmlChangeQueue* q = s->changes;
  if (!q || !node) return 0;
  for (const HtmlChangeEntry& e : q->entries) {
    if (e.kind == HTML_CHANGE_RESTYLE || (e.flags & HTML_CHANGE_AT_PARSE_POINT)) continue;
    if (Covers(s, e, node)) return 1;
  }
  return 0;
}

int Html_IsNodeBusy2(LayoutBinding* binding, CellRef node, CellRef) {
  const HtmlLayoutState* s = StateOf(binding);
  const HtmlChangeQueue* q = s->changes;
  if (!node) return 0;
  DomTree* dom = Dom(s);
  if (q) {
    if (q->subtree && InRange(s, node, q->subtree_first, q->subtree_last)) return 1;
    if (q->releasing && InRange(s, node, q->release_first, q->release_last)) return 1;
    for (const HtmlChangeEntry& e : q->entries)
      if (!(e.flags & HTML_CHANGE_AT_PARSE_POINT) && Covers(s, e, node)) return 1;
  }
  if (s->page.frame_flags & HTML_FRAME_SCRIPTS_OFF) return 0;
  if (!InDocument(s, node)) return 0;
  CellRef at = 0;
  int32_t edge = 0;
  if (ParserEvent(s, &at, &edge) && !AtOrAfter(s, at, edge, node, 1)) return 0;  // not begun
  if (!IsElement(s, node) || Doc_HtmlTagOf(dom, node) < 0 || RecordOf(s, node)) return 0;
  switch (Doc_HtmlTagOf(dom, node)) {
    case HTML_TAG_BODY:
    case HTML_TAG_FRAME:
    case HTML_TAG_FRAMESET:
      return 1;
    case HTML_TAG_META:
    case HTML_TAG_SCRIPT:
    case HTML_TAG_TITLE:
    case HTML_TAG_HTML:
    case HTML_TAG_HEAD:
    case HTML_TAG_END_FORM:
      return 0;
    default:
      break;
  }
  // Busy when an ancestor will still be laid out; the content of an
  // OBJECT or APPLET shown by other means never is.
  for (CellRef n = ParentOf(s, node); n; n = ParentOf(s, n)) {
    int32_t tag = TagOf(s, n);
    if (tag == HTML_TAG_HEAD) return 0;
    if (RecordOf(s, n))
      return s->build && Html_ContentShownElsewhere(&s->build->boxes, n, tag) ? 0 : 1;
    if (tag == HTML_TAG_BODY || tag == HTML_TAG_FRAMESET) return 1;
  }
  return 0;
}

// ---- Processing ----

int Html_ProcessChanges(HtmlLayoutState* state) {
  HtmlChangeQueue* q = state->changes;
  if (!q || q->subtree || !state->build) return 0;
  size_t at = 0;
  while (at < q->entries.size()) {
    switch (Advance(state, q, at)) {
      case STEP_NEXT:
        at = 0;
        break;
      case STEP_OVERTAKEN:
        at = 0;
        break;
      case STEP_WAIT:
        return 0;
      case STEP_YIELD:
        return HTML_CHANGE_RETRY;
      case STEP_STOP:
        return 0;
      case STEP_FAILED:
        return HTML_CHANGE_NO_MEMORY;
    }
  }
  return 0;
}

int Html_StartSubtreeBuild(HtmlLayoutState* state, CellRef first, CellRef last,
                           CellRef second_parent, int option_flag) {
  HtmlChangeQueue* q = Html_ChangeQueue(state);
  HtmlIncrementalBuild* b = state->build;
  if (!q || !b || !first) return HTML_CHANGE_NO_MEMORY;
  SaveWalk(state, &q->saved);
  q->subtree = true;
  q->subtree_first = first;
  q->subtree_last = last ? last : first;
  q->subtree_parent = ParentOf(state, first);
  q->subtree_second_parent = second_parent;
  state->flags = HTML_BUILD_STARTED | (q->saved.flags & HTML_BUILD_FRAMESET) |
                 (option_flag ? HTML_BUILD_SUBTREE_OPTION : 0u) | ContextFlags(state, first);
  state->phase = HTML_PHASE_START;
  state->base_font_color = kDocNoColor;
  const LayoutHandler* handler = state->binding.handler;
  state->base_font_size =
      handler && handler->kind == LAYOUT_KIND_HTML
          ? reinterpret_cast<const HtmlLayoutHandler*>(handler)->default_base_font_size
          : int32_t{HTML_DEFAULT_BASE_FONT_SIZE};
  state->body_text_color = 0;
  state->link_state = HTML_LINK_NONE;
  b->new_image_uses = 0;
  for (TreeWalker& w : b->walkers) Coll_TreeWalkInit(&w, first, EDGE_ENTER);
  for (CellRef& skipping : b->skipping) skipping = 0;
  b->reach[0] = b->reach[1] = {};
  b->stop_node = q->subtree_last;
  ++q->subtree_builds;
  InitSubtreeCursor(state, q, first, q->subtree_last);
  return HTML_CHANGE_OK;
}

int Html_EndSubtreeBuild(HtmlLayoutState* state) {
  HtmlChangeQueue* q = state->changes;
  HtmlIncrementalBuild* b = state->build;
  if (!q || !q->subtree || !b) return 0;
  // Built inside a SELECT, or moved away from one: it is measured again.
  Reformat(state, q->subtree_parent, state->flags & HTML_BUILD_IN_SELECT);
  if (q->subtree_second_parent && q->subtree_second_parent != q->subtree_parent)
    Reformat(state, q->subtree_second_parent, state->flags & HTML_BUILD_SUBTREE_OPTION);
  RestoreWalk(state, q->saved);
  b->stop_node = 0;
  b->boxes.cursor_active = false;
  b->boxes.cursor_parent = 0;
  q->cursor = {};
  q->subtree = false;
  q->subtree_first = q->subtree_last = q->subtree_parent = q->subtree_second_parent = 0;
  const TreeWalker& w = b->walkers[PASS_BOXES];
  if (w.started && w.node == Dom(state)->store.root && w.edge == EDGE_LEAVE)
    state->flags |= HTML_BUILD_DONE;
  return q->entries.empty() ? 0 : 1;
}

int Html_InstallSheetGuard(HtmlLayoutState* state) {
  HtmlChangeQueue* q = Html_ChangeQueue(state);
  if (!q) return 0;
  const HtmlChangeQuestions& a = q->questions;
  // Only a page that rebuilds its rule store takes the guard away again.
  if (!a.reapplySheets) return 1;
  if (a.blockOnSheets && !a.blockOnSheets(a.context)) return 0;
  CssParser* parser = state->page.parser;
  if (!parser || q->guard_installed) return 1;
  DeclRecordBuffer value = {};
  value.record.property = static_cast<uint8_t>(CSS_PROP_DISPLAY);
  value.record.kind = CSS_KIND_KEYWORD;
  value.record.keyword = CSS_KW_NONE;
  value.record.flags = CSS_DECL_LOCKED;
  uint32_t saved_origin = parser->origin;
  parser->origin = CSS_ORIGIN_AUTHOR;
  int64_t order = Css_AddSpecificity(HTML_SHEET_GUARD_ORDER, 255, 255, 255);
  int ok = Css_AddRule(parser, nullptr, -1, nullptr, Css_PropertyById(CSS_PROP_DISPLAY),
                       &value.record, order);
  parser->origin = saved_origin;
  if (ok) q->guard_installed = true;
  return ok ? 1 : 0;
}

void Html_InstallChangeSlots(HtmlLayoutHandler* handler) {
  LayoutHandler& h = handler->base;
  h.nodesInserting = Html_NodesInserting;
  h.nodeRemoved = Html_NodeRemoved;
  h.mayFreeNode = Html_MayFreeNode;
  h.insertNodes = Html_QueueInsert;
  h.replaceNodes = Html_QueueReplace;
  h.replaceWithFragment = Html_QueueParseProgress;
  h.removeNodes = Html_QueueRemove;
  h.restyle = Html_QueueRestyle;
  h.setAttribute = Html_SetAttribute;
  h.removeAttribute = Html_RemoveAttribute;
  h.isParseNode = Html_IsParseNode;
  h.isNodeBusy = Html_IsNodeBusy;
  h.isNodeBusy2 = Html_IsNodeBusy2;
  // The queue goes with the state.
  h.release = [](LayoutBinding* binding, int32_t mode) {
    Html_FreeChangeQueue(StateOf(binding));
    Html_ReleaseLayout(binding, mode);
  };
}
