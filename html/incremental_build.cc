// The incremental build (see incremental_build.h).
#include "html/incremental_build.h"

#include <new>

#include "base/mem.h"
#include "engine/viewport.h"
#include "html/dom_changes.h"
#include "html/element_start_end.h"
#include "html/html_layout.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "port/clock.h"
#include "style/computed/computed_style.h"
#include "style/layout/box_construct.h"
#include "style/layout/format_driver.h"

namespace {

enum : int { PASS_LOADS = 0, PASS_STYLE = 1, PASS_BOXES = 2 };
enum : int { EDGE_LEAVE = 0, EDGE_ENTER = 1 };
// Pass callback results.
enum : int { PASS_GO_ON = 0, PASS_HOLD = -2, PASS_BROKEN = -1, PASS_NO_MEMORY = -6 };
// Walk results.
enum : int { WALK_OK = 0, WALK_FAILED = 1 };
// Events a walk handles between readings of the engine's clock.
constexpr int32_t kEventsPerClockReading = 8;

uint32_t Now(const HtmlIncrementalBuild* b) {
  return b->ticks ? b->ticks() : Port_GetEngineTicks();
}

DomTree* Dom(const HtmlIncrementalBuild* b) { return b->boxes.state->binding.tree; }

bool HasValue(const HtmlIncrementalBuild* b, CellRef node, const char* name) {
  const char* value = nullptr;
  int32_t length = 0;
  return Html_GetAttribute(b->boxes.state, node, name, &value, &length) && value;
}

bool IsImageInput(const HtmlIncrementalBuild* b, CellRef node) {
  const char* value = nullptr;
  int32_t length = 0;
  if (!Html_GetAttribute(b->boxes.state, node, "type", &value, &length) || !value) return false;
  static const char kImage[] = "image";
  if (length != 5) return false;
  for (int32_t i = 0; i < length; ++i)
    if ((value[i] | 0x20) != kImage[i]) return false;
  return true;
}

// One event of a walk: the node's kind, and its HTML tag when it is an
// element (-1 other vocabularies and other kinds).
struct WalkEvent {
  CellRef node;
  int edge;
  uint32_t kind;
  int32_t tag;
};

int LoadsEvent(HtmlIncrementalBuild* b, const WalkEvent& e) {
  const CellRef node = e.node;
  if (e.kind == DOM_KIND_DOCUMENT && e.edge == EDGE_LEAVE) {
    b->boxes.state->flags |= HTML_BUILD_PASS1_DONE;
    return PASS_GO_ON;
  }
  if (e.kind != DOM_KIND_ELEMENT || e.edge != EDGE_ENTER) return PASS_GO_ON;
  const int32_t tag = e.tag;
  if ((tag == HTML_TAG_OBJECT || tag == HTML_TAG_IFRAME || tag == HTML_TAG_EMBED ||
       tag == HTML_TAG_APPLET) &&
      b->questions.decideObject) {
    const int decided = b->questions.decideObject(b->questions.context, node);
    return decided == -2 ? PASS_HOLD : decided < 0 ? PASS_NO_MEMORY : PASS_GO_ON;
  }
  if (!b->questions.loadImage) return PASS_GO_ON;
  if (tag != HTML_TAG_IMG && !(tag == HTML_TAG_INPUT && IsImageInput(b, node))) return PASS_GO_ON;
  int made = b->questions.loadImage(b->questions.context, node);
  if (made < 0) return PASS_NO_MEMORY;
  b->new_image_uses += made;
  return PASS_GO_ON;
}

// Whether pass 1 decided that the OBJECT shows an image.
bool ShowsImage(HtmlIncrementalBuild* b, CellRef node) {
  const HtmlBoxBuild& boxes = b->boxes;
  CellRef word = 0;
  return boxes.object_shown &&
         boxes.object_shown(boxes.image_context, node, &word) == HTML_OBJECT_IMAGE;
}

// An image without both dimensions holds until it has settled.
int ImageHold(HtmlIncrementalBuild* b, CellRef node) {
  if (b->incremental_reflow || !b->questions.imageSettled) return PASS_GO_ON;
  if (b->questions.imageSettled(b->questions.context, node)) return PASS_GO_ON;
  if (HasValue(b, node, "width") && HasValue(b, node, "height")) return PASS_GO_ON;
  return PASS_HOLD;
}

// A list item whose own rules give its marker an image waits for that
// image, as an image without a size does: the marker's width moves the
// item's first line. The image's load starts here either way.
int ListImageHold(HtmlIncrementalBuild* b, CellRef node) {
  const HtmlBuildQuestions& q = b->questions;
  if (!q.listImageSettled) return PASS_GO_ON;
  HtmlLayoutState* s = b->boxes.state;
  const CssCascadeList* matched = nullptr;
  const int match = Html_MatchStyleRules(s, node, &matched);
  if (match == -6) return PASS_NO_MEMORY;
  if (match != 0 || !matched) return PASS_GO_ON;
  StrAtom url = nullptr;
  if (!Html_MatchedListImage(s, matched, &url)) return PASS_BROKEN;
  if (!url) return PASS_GO_ON;
  const int settled = q.listImageSettled(q.context, url);
  if (settled < 0) return PASS_NO_MEMORY;
  return settled || b->incremental_reflow ? PASS_GO_ON : PASS_HOLD;
}

// A subtree built again after the page's sheets were applied anew waits at
// its first node, as BODY does, until every sheet is ready: the rules come
// back in steps (a sheet may still be fetched or parsed), and what is built
// before would show for a while without them.
bool SubtreeWaitsForSheets(HtmlIncrementalBuild* b, CellRef node, int edge) {
  const HtmlChangeQueue* changes = b->boxes.state->changes;
  const HtmlBuildQuestions& q = b->questions;
  return edge == EDGE_ENTER && changes && changes->subtree && node == changes->subtree_first &&
         q.sheetsReady && !q.sheetsReady(q.context);
}

int StyleEvent(HtmlIncrementalBuild* b, const WalkEvent& e) {
  const CellRef node = e.node;
  if (SubtreeWaitsForSheets(b, node, e.edge)) return PASS_HOLD;
  if (e.kind != DOM_KIND_ELEMENT) return PASS_GO_ON;
  const int32_t tag = e.tag;
  const HtmlBuildQuestions& q = b->questions;
  if (e.edge == EDGE_ENTER) {
    switch (tag) {
      case HTML_TAG_BODY:
        return q.sheetsReady && !q.sheetsReady(q.context) ? PASS_HOLD : PASS_GO_ON;
      case HTML_TAG_IMG:
        return ImageHold(b, node);
      case HTML_TAG_INPUT:
        return IsImageInput(b, node) ? ImageHold(b, node) : PASS_GO_ON;
      case HTML_TAG_OBJECT:
        // An OBJECT shown as an image waits for its image as an IMG does.
        return ShowsImage(b, node) ? ImageHold(b, node) : PASS_GO_ON;
      case HTML_TAG_LI:
        return ListImageHold(b, node);
      default:
        return PASS_GO_ON;
    }
  }
  if (tag == HTML_TAG_STYLE || tag == HTML_TAG_LINK)
    return q.sheetReady && !q.sheetReady(q.context, node) ? PASS_HOLD : PASS_GO_ON;
  return PASS_GO_ON;
}

int BoxesEvent(HtmlIncrementalBuild* b, const WalkEvent& e) {
  const CellRef node = e.node;
  const int edge = e.edge;
  const uint32_t kind = e.kind;
  int ok = 1;
  if (kind == DOM_KIND_ELEMENT) {
    b->boxes.skip_content = 0;
    ok = edge == EDGE_ENTER ? Html_Pass3ElementStart(&b->boxes, node, e.tag)
                            : Html_Pass3ElementEnd(&b->boxes, node, e.tag);
    if (ok < 0) return PASS_BROKEN;
    if (ok && edge == EDGE_ENTER && b->boxes.skip_content == node)
      b->skipping[PASS_BOXES] = node;
  } else if (kind == DOM_KIND_TEXT && edge == EDGE_ENTER) {
    ok = Html_AddTextRuns(&b->boxes, node);
    b->open_text = 0;
    if (ok && !b->stop_node && !(Dom(b)->flags & DOM_TREE_COMPLETE) &&
        Doc_NodeType(Dom(b), node)->subkind == DOM_TEXT_PLAIN) {
      b->open_text = node;
      b->open_built = static_cast<const DomTextPayload*>(Doc_NodePayload(Dom(b), node))->length;
    }
  } else if (kind == DOM_KIND_DOCUMENT && edge == EDGE_LEAVE && b->boxes.tree) {
    ok = Html_RefreshRootAndBody(&b->boxes);
    Box_RequestRelayout(b->boxes.tree);
  }
  return ok ? PASS_GO_ON : PASS_NO_MEMORY;
}

// An OBJECT decided to show an inline frame, an image or a plug-in, or an
// APPLET shown by a plug-in: the loads and style passes do not go into its
// content.
bool ContentShownElsewhere(HtmlIncrementalBuild* b, const WalkEvent& e) {
  return e.kind == DOM_KIND_ELEMENT && Html_ContentShownElsewhere(&b->boxes, e.node, e.tag);
}

// Where the pass may go: 1 with the last event it may handle, 0 when it may
// go to the end of the document.
int LimitOf(HtmlIncrementalBuild* b, int pass, HtmlPassReach* limit) {
  if (pass > PASS_LOADS) {
    *limit = b->reach[pass - 1];
    return 1;
  }
  // A subtree's nodes are all there: pass 1 stops after its last node.
  if (b->stop_node) return 0;
  DomTree* dom = Dom(b);
  if (dom->flags & DOM_TREE_COMPLETE) return 0;
  if (!(dom->flags & DOM_TREE_PARSE_POINT)) {
    *limit = {};
    return 1;
  }
  Doc_ParsePositionForward(dom, &limit->node, &limit->edge);
  return 1;
}

// The text node the boxes pass entered last, where the walk still stands,
// grew since (the parse stored the rest of its line in it): the text that
// came is built as a run after the one built before, so the view shows
// it. 0 out of memory, else 1.
int BuildGrownText(HtmlIncrementalBuild* b) {
  const CellRef node = b->open_text;
  TreeWalker* walker = &b->walkers[PASS_BOXES];
  if (!node || b->stop_node || !Coll_TreeWalkIsAt(walker, node, EDGE_ENTER)) return 1;
  const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(Dom(b), node));
  if (text->length <= b->open_built) return 1;
  const int32_t built = b->open_built;
  b->open_built = text->length;
  ++b->handled;
  if (b->boxes.state->flags & HTML_BUILD_TEXT_OFF) return 1;
  const CellRef parent = Html_EnclosingRecord(b->boxes.state, node);
  if (!parent || !b->boxes.tree) return 1;
  CellRef record = 0;
  return Lay_AddTextRun(b->boxes.tree, parent, Html_CursorFor(&b->boxes, parent),
                        text->offset + built, text->length - built, &record);
}

// Runs one pass's walk within the slice.
int Walk(HtmlIncrementalBuild* b, int pass) {
  if (pass == PASS_BOXES && !BuildGrownText(b)) return WALK_FAILED;
  TreeWalker* walker = &b->walkers[pass];
  DomTree* dom = Dom(b);
  TreeStore* store = &dom->store;
  HtmlPassReach limit = {};
  bool limited = LimitOf(b, pass, &limit) != 0;
  uint32_t began = Now(b);
  // The engine's clock is read every few events: an event takes about half a
  // microsecond on average, a slice some milliseconds, and a reading as much
  // as a small event (a 550 KB document's load read it some 190,000 times).
  // A clock the caller gave, or a slice of nothing, is read after each event.
  const int32_t reading_every = b->ticks || b->slice_ms <= 0 ? 1 : kEventsPerClockReading;
  int32_t until_reading = reading_every;
  for (;;) {
    if (limited && (!limit.node || Coll_TreeWalkIsAt(walker, limit.node, limit.edge))) break;
    if (walker->started && walker->node == 0) break;  // past the end
    if (b->stop_node && walker->started && Coll_TreeWalkIsAt(walker, b->stop_node, EDGE_LEAVE))
      break;  // a subtree build's passes end with its last node
    TreeWalker before = *walker;
    CellRef node = 0;
    int edge = 0;
    Coll_TreeWalkNext(walker, store, &node, &edge);
    if (!node) break;
    int result = PASS_GO_ON;
    uint32_t skip = pass == PASS_LOADS ? HTML_BUILD_SKIP_LOADS
                    : pass == PASS_STYLE ? HTML_BUILD_SKIP_STYLE
                                         : HTML_BUILD_SKIP_BOXES;
    CellRef& skipping = b->skipping[pass];
    const bool passed_over = skipping && !(node == skipping && edge == EDGE_LEAVE);
    if (skipping && !passed_over) skipping = 0;
    if (!(b->boxes.state->flags & skip) && !passed_over) {
      // The tag is read once for the event (the loads pass leaves an
      // element without it).
      const uint32_t kind = Doc_NodeType(dom, node)->kind;
      const bool tagged = kind == DOM_KIND_ELEMENT && (pass != PASS_LOADS || edge == EDGE_ENTER);
      const WalkEvent event = {node, edge, kind, tagged ? Doc_HtmlTagOf(dom, node) : -1};
      result = pass == PASS_LOADS ? LoadsEvent(b, event)
               : pass == PASS_STYLE ? StyleEvent(b, event)
                                    : BoxesEvent(b, event);
      if (result == PASS_GO_ON && pass != PASS_BOXES && edge == EDGE_ENTER &&
          ContentShownElsewhere(b, event))
        skipping = node;
    }
    if (result == PASS_HOLD && pass != PASS_BOXES) {
      *walker = before;  // stand before the same event next time
      b->held = true;
      break;
    }
    ++b->handled;
    if (result != PASS_GO_ON) return WALK_FAILED;
    if (pass != PASS_BOXES) b->reach[pass] = {node, edge};
    if (pass == PASS_LOADS && node == store->root && edge == EDGE_LEAVE) break;
    if (b->slice_ms >= 0 && --until_reading == 0) {
      until_reading = reading_every;
      if (int64_t(Now(b) - began) >= b->slice_ms) break;
    }
  }
  return WALK_OK;
}

// A build that fails (its boxes no longer fit) ends there: what was built is
// formatted once more, in slices, as at the end of a document. Without that
// the formatter would wait for the rest of the document and ask for a pass
// at once, for ever, and the page would never finish.
int Fail(HtmlIncrementalBuild* b) {
  HtmlLayoutState* s = b->boxes.state;
  s->flags |= HTML_BUILD_DONE | HTML_BUILD_FAILED;
  // Out of memory, the page stands with what was built: the notice of the
  // allocation that failed says so, so that no recovery puts an empty page
  // in its place (a build that lags the parse meets the heap's end while
  // building boxes for a document the parse already cut short).
  if (Mem_BelowReserve()) Mem_CallLowMemoryCallbacks(kMemReserveKept);
  RenderTree* tree = b->boxes.tree;
  if (tree && tree->rootBox) Box_RequestRelayout(tree);
  return 3;
}

bool AtDocumentEnd(const HtmlIncrementalBuild* b) {
  const TreeWalker& w = b->walkers[PASS_BOXES];
  return w.started && w.node == Dom(b)->store.root && w.edge == EDGE_LEAVE;
}

bool AtSubtreeEnd(const HtmlIncrementalBuild* b) {
  const TreeWalker& w = b->walkers[PASS_BOXES];
  return b->stop_node && w.started && Coll_TreeWalkIsAt(&w, b->stop_node, EDGE_LEAVE);
}

}  // namespace

HtmlIncrementalBuild* Html_NewIncrementalBuild(HtmlLayoutState* state, RenderTree* tree) {
  auto* build = new (std::nothrow) HtmlIncrementalBuild;
  if (build) Html_BeginIncrementalBuild(build, state, tree);
  return build;
}

void Html_DeleteIncrementalBuild(HtmlIncrementalBuild* build) {
  if (!build) return;
  Html_EndBoxBuild(&build->boxes);
  delete build;
}

void Html_BeginIncrementalBuild(HtmlIncrementalBuild* b, HtmlLayoutState* state,
                                RenderTree* tree) {
  b->boxes.state = state;
  b->boxes.tree = tree;
  if (tree) tree->document = state->binding.tree;  // line formatting reads its text store
  b->boxes.list_counters.clear();
  b->boxes.root_without_body = false;
  CellRef root = state->binding.tree->store.root;
  for (TreeWalker& w : b->walkers) Coll_TreeWalkInit(&w, root, EDGE_ENTER);
  b->reach[0] = b->reach[1] = {};
  b->skipping[0] = b->skipping[1] = b->skipping[2] = 0;
  b->new_image_uses = 0;
  b->next_interim = 0;
  b->force_format = false;
  b->open_text = 0;
  b->open_built = 0;
  state->phase = HTML_PHASE_START;
}

namespace {

// Whether the bottom of the frame's view is above the document's current
// height (false without a view).
bool ViewAboveDocumentEnd(const RenderTree* tree) {
  const auto* view = static_cast<const Viewport*>(tree->viewport);
  return view && view->scroll_y + view->layout_height < view->document_height;
}

}  // namespace

int Html_InterimFormat(HtmlIncrementalBuild* b) {
  HtmlLayoutState* s = b->boxes.state;
  RenderTree* tree = b->boxes.tree;
  if (!tree || (s->flags & HTML_BUILD_FRAMESET) || (b->view_flags & HTML_VIEW_NO_INTERIM)) return 1;
  uint32_t now = Now(b);
  if (int32_t(now - b->next_interim) < 1) return 1;
  // A view that formats below waits until the reader reaches the end of
  // what is formatted so far, unless a format is forced.
  if ((b->view_flags & HTML_VIEW_FORMAT_BELOW) && !b->force_format && ViewAboveDocumentEnd(tree))
    return 1;
  b->next_interim = now + HTML_INTERIM_FORMAT_MS;
  // Without a forced format the time-sliced passes do the work; a forced
  // one formats everything built so far at once.
  int32_t options[1] = {b->force_format ? 0 : 1};
  b->force_format = false;
  return Lay_FinishFormatPass(tree, options);
}

int Html_FinishBuild(HtmlIncrementalBuild* b) {
  RenderTree* tree = b->boxes.tree;
  if (tree && (b->view_flags & (HTML_VIEW_FORMAT_AT_END | HTML_VIEW_NO_INTERIM)) !=
                  HTML_VIEW_FORMAT_AT_END) {
    // The relayout the end of the document asked for formats it in
    // slices; only a forced format runs the whole pass here.
    int32_t options[1] = {b->force_format ? 0 : 1};
    b->force_format = false;
    if (!Lay_FinishFormatPass(tree, options)) return 0;
  }
  const HtmlBuildQuestions& q = b->questions;
  return q.finished ? q.finished(q.context) : 1;
}

namespace {

int FormatStep(HtmlIncrementalBuild* b);

}  // namespace

int Html_FormatStep(HtmlIncrementalBuild* b) {
  // Boxes inserted while building mark their layer for the next format.
  RenderTree* tree = b->boxes.tree;
  if (tree) tree->flags |= RT_MARK_INSERTS;
  const bool sharing = Lay_BeginStyleSharing(tree);
  HtmlLayoutState* state = b->boxes.state;
  if (state) Html_ForgetTableMemo(state, true);
  Html_KeepElementDecls(&b->boxes, true);
  int result = FormatStep(b);
  Html_KeepElementDecls(&b->boxes, false);
  if (state) Html_ForgetTableMemo(state, false);
  if (sharing) Lay_EndStyleSharing(tree);
  if (tree) tree->flags &= ~uint32_t{RT_MARK_INSERTS};
  return result;
}

namespace {

int FormatStep(HtmlIncrementalBuild* b) {
  HtmlLayoutState* s = b->boxes.state;
  int32_t left = b->slice_ms;
  uint32_t last = Now(b);
  bool cycle = false;
  b->held = false;
  b->handled = 0;
  // A cycle that moved nothing waits: it stands at a hold until the load
  // comes, or has caught up with a document that only the parse step grows
  // (which asks for its own passes while it has input; a parse held by a
  // script's load waits for that load too).
  auto after_cycle = [b] { return b->handled == 0 ? int(HTML_STEP_WAITING) : 0; };
  for (;;) {
    if (b->changes && !b->stop_node && !(s->flags & HTML_BUILD_FAILED)) {
      // Queued DOM changes go first; one may start a subtree build. What
      // they change (rules, attributes, blocks) is not in what was kept.
      Html_KeepElementDecls(&b->boxes, true);
      int changed = b->changes->process(s);
      if (changed == -6) return Fail(b);
      if (changed != 0) return 0;
    }
    if (s->flags & HTML_BUILD_DONE) return 1;
    switch (s->phase) {
      case HTML_PHASE_START: {
        if (!(s->flags & HTML_BUILD_STARTED)) {
          DomTree* dom = s->binding.tree;
          if (!dom) return 0;
          if (!Coll_TreeLinks(&dom->store, dom->store.root)->first_child) {
            // Nothing was ever started: nothing more will come once done.
            if (dom->flags & DOM_TREE_COMPLETE) s->flags |= HTML_BUILD_DONE;
            return s->flags & HTML_BUILD_DONE ? 1 : 0;
          }
          s->flags |= uint32_t{HTML_BUILD_STARTED} | HTML_BUILD_HEAD | HTML_BUILD_TEXT_OFF;
          // The walks and the boxes keep nodes of the tree from here on: a
          // charset declared later no longer has the tree read again.
          dom->flags |= DOM_TREE_LAID_OUT;
          b->next_interim = Now(b);
        }
        s->phase = HTML_PHASE_LOADS;
        break;
      }
      case HTML_PHASE_LOADS:
        if (!(s->flags & HTML_BUILD_PASS1_DONE) && Walk(b, PASS_LOADS) != WALK_OK) return Fail(b);
        if (!b->reach[0].node) return 0;
        if (b->new_image_uses) {
          // The loads start before styles are matched.
          b->new_image_uses = 0;
          return 0;
        }
        s->phase = HTML_PHASE_STYLE;
        break;
      case HTML_PHASE_STYLE:
        if (Walk(b, PASS_STYLE) != WALK_OK) return Fail(b);
        s->phase = HTML_PHASE_BOXES;
        break;
      case HTML_PHASE_BOXES:
        if (Walk(b, PASS_BOXES) != WALK_OK) return Fail(b);
        s->phase = HTML_PHASE_FINISH;
        cycle = true;
        break;
      default:
        if (AtSubtreeEnd(b)) {
          // With more changes queued the step goes on while a limited
          // slice lasts; otherwise it ends with the subtree build.
          bool more = b->changes->endSubtree(s) != 0;
          if (!more || left < 0) return s->flags & HTML_BUILD_DONE ? 1 : 0;
          break;
        }
        if (b->stop_node) {
          s->phase = HTML_PHASE_LOADS;
          if (cycle) return 0;
          break;
        }
        if (AtDocumentEnd(b)) {
          s->flags |= HTML_BUILD_DONE;
          return Html_FinishBuild(b) ? 1 : Fail(b);
        }
        if (!Html_InterimFormat(b)) return Fail(b);
        s->phase = HTML_PHASE_LOADS;
        if (cycle) return after_cycle();
        break;
    }
    if (left >= 0) {
      uint32_t now = Now(b);
      left -= int32_t(now - last);
      last = now;
      if (left < 0) return 0;
    }
  }
}

}  // namespace

bool Html_ContentShownElsewhere(const HtmlBoxBuild* boxes, CellRef node, int32_t tag) {
  if (!boxes || !boxes->object_shown) return false;
  if (tag != HTML_TAG_OBJECT && tag != HTML_TAG_APPLET) return false;
  CellRef word = 0;
  const int32_t mode = boxes->object_shown(boxes->image_context, node, &word);
  return mode == HTML_OBJECT_FRAME || mode == HTML_OBJECT_IMAGE || mode == HTML_OBJECT_PLUGIN;
}

int Html_BoxesPending(const HtmlIncrementalBuild* build, CellRef node) {
  if (!build || !node || !build->boxes.state || (build->boxes.state->flags & HTML_BUILD_DONE))
    return 0;
  const TreeWalker& w = build->walkers[PASS_BOXES];
  if (!w.started) return 1;
  if (w.node == 0) return 0;  // past the end
  const int order = Coll_TreeComparePositions(&Dom(build)->store, w.node, w.edge, node, EDGE_LEAVE);
  return order == COLL_TREE_BEFORE ? 1 : 0;
}
