// Moving the focus by direction: the built-in modes over the page's items.
#include <algorithm>
#include <cstdlib>

#include "engine/focus_navigator.h"
#include "engine/instance.h"

namespace {

// Turns a direction key into a newly focused item, a scroll or both, reaching the page through the
// hook table g_hooks. Page_NavigateFocus takes a snapshot of the view, the document size and the
// focused item in a Nav, then hands it to the routine of the navigator's mode. That routine picks
// an item and plans the view's new rectangle from the snapshot alone, then applies both through
// Page_FocusItemAndScroll or a scroll hook. The answer is the item focused afterwards, or 0.
// Page_SetNavPageHooks must install the hooks first; a null hook counts as no answer or no action.
NavPageHooks g_hooks{};

constexpr int32_t kDefaultScroll = 30;

// Up and left share one walking order and right and down the other, so this test picks the item
// order as well as the sign of a scroll.
bool Backward(int32_t direction) { return direction == NAV_UP || direction == NAV_LEFT; }
bool Vertical(int32_t direction) { return direction == NAV_UP || direction == NAV_DOWN; }
int32_t Right(const Rect& r) { return r.x + r.width; }
int32_t Bottom(const Rect& r) { return r.y + r.height; }
// Edges are half-open: a span ending at 100 and one starting at 100 touch without overlapping.
// Meets needs overlap on both axes, so touching rectangles do not meet.
bool OverlapX(const Rect& a, const Rect& b) { return a.x < Right(b) && b.x < Right(a); }
bool OverlapY(const Rect& a, const Rect& b) { return a.y < Bottom(b) && b.y < Bottom(a); }
bool Meets(const Rect& a, const Rect& b) { return OverlapX(a, b) && OverlapY(a, b); }

// One navigation: the navigator, the view and what was read of the page.
struct Nav {
  // Flags accepts a null navigator, but Step and Limit read through it. Page_NavigateFocus
  // therefore sends the null case to DefaultScroll before it builds a Nav.
  FocusNavigator* n;
  EngineView* view;
  Rect v{};                  // the visible rectangle
  int32_t doc_w = 0, doc_h = 0;
  uint32_t layout = 0;
  intptr_t focused = 0;
  NavItemInfo fi{};          // the focused item's
  // False with a nonzero focused means the page names an item that the item hook could not
  // describe. Test this before relying on fi, which then holds nothing useful.
  bool focused_known = false;

  uint32_t Flags() const { return n ? n->flags : 0; }
  // Axis 0 is measured against the view's width and axis 1 against its height: a step of 50
  // percent in a view 600 high is 300 pixels.
  int32_t Step(int32_t axis) const {
    return Page_NavAmount(n->step[axis], n->step_unit[axis], axis ? v.height : v.width);
  }
  // The furthest one move may scroll to reach an item, a step plus the margin: with a step of 300
  // and a margin of 20, 320 pixels.
  int32_t Limit(int32_t axis) const {
    return Page_NavAmount(n->margin[axis], n->margin_unit[axis], axis ? v.height : v.width) +
           Step(axis);
  }
  int32_t Order(int32_t direction) const {
    // The alternative orders need both the navigator's flag and the layout's; with either missing
    // the plain orders are used.
    const bool alt = (Flags() & NAV_ALTERNATIVE_ORDERS) && (layout & NAV_LAYOUT_ALTERNATIVE_ORDERS);
    if (Backward(direction)) return alt ? NAV_ORDER_ALT_BACK : NAV_ORDER_BACK;
    return alt ? NAV_ORDER_ALT_FORWARD : NAV_ORDER_FORWARD;
  }
  bool Item(intptr_t item, NavItemInfo* out) const {
    *out = NavItemInfo{};
    return item && g_hooks.item && g_hooks.item(g_hooks.context, view, item, out);
  }
  intptr_t First(int32_t order) const {
    return g_hooks.first ? g_hooks.first(g_hooks.context, view, order) : 0;
  }
  intptr_t Next(intptr_t item, int32_t order) const {
    return g_hooks.next ? g_hooks.next(g_hooks.context, view, item, order) : 0;
  }
  // The view moved by (dx, dy) and kept on the page.
  Rect Moved(int32_t dx, int32_t dy) const {
    Rect r = v;
    // With horizontal movement off, the page counts as exactly as wide as the view, so x comes out
    // as 0 whatever dx is.
    const int32_t page_w = (Flags() & NAV_NO_HORIZONTAL) ? v.width : doc_w;
    r.x += dx;
    r.y += dy;
    if (Right(r) > page_w) r.x = page_w - r.width;
    if (Bottom(r) > doc_h) r.y = doc_h - r.height;
    // The lower bound is applied last because a page smaller than the view makes the lines above
    // yield a negative position. Otherwise a view 300 high at 600 on a page of 1000, moved by 150,
    // stops at 700.
    r.x = std::max(r.x, 0);
    r.y = std::max(r.y, 0);
    return r;
  }
  Rect StepView(int32_t direction) const {
    const int32_t axis = Vertical(direction) ? 1 : 0;
    // At the page's edge Moved cuts this step down to nothing, which PagingMode detects by
    // comparing positions.
    const int32_t s = Backward(direction) ? -Step(axis) : Step(axis);
    return axis ? Moved(0, s) : Moved(s, 0);
  }
};

bool FrameSet(EngineView* view) {
  return g_hooks.frame_set && g_hooks.frame_set(g_hooks.context, view) != 0;
}
// The frame set's frame at the end the direction leads to from outside:
// its first for down and right, its last for up and left.
bool EdgeFrame(EngineView* view, int32_t direction) {
  return g_hooks.edge_frame && g_hooks.edge_frame(g_hooks.context, view, Backward(direction)) != 0;
}
intptr_t Focused(EngineView* view) {
  return g_hooks.focused ? g_hooks.focused(g_hooks.context, view) : 0;
}

// An item may be focused in a frame that does not hold the view's focus:
// the frame takes it first, so that the focus moves from where it shows.
bool FocusFrame(EngineView* view) {
  return g_hooks.focus_frame && g_hooks.focus_frame(g_hooks.context, view) != 0;
}

bool Candidate(const NavItemInfo& i) {
  // The masked bits must equal the candidate value as a whole; sharing a bit with it is not
  // enough.
  return (i.state & NAV_STATE_MASK) == NAV_STATE_CANDIDATE && i.shown;
}

bool Read(Nav* nav) {
  // Only missing geometry makes the read fail. A page with nothing focused still reads as true,
  // with focused_known false.
  if (!g_hooks.geometry ||
      !g_hooks.geometry(g_hooks.context, nav->view, &nav->v, &nav->doc_w, &nav->doc_h))
    return false;
  nav->layout = g_hooks.layout_flags ? g_hooks.layout_flags(g_hooks.context, nav->view) : 0;
  nav->focused = g_hooks.focused ? g_hooks.focused(g_hooks.context, nav->view) : 0;
  nav->focused_known = nav->Item(nav->focused, &nav->fi);
  return true;
}

void ScrollTo(Nav* nav, const Rect& r) {
  // This hook takes an absolute position, while Focus below passes the difference from nav->v.
  // Both rest on the snapshot still matching the view.
  if (g_hooks.scroll_to) g_hooks.scroll_to(g_hooks.context, nav->view, r.x, r.y);
}

int Focus(Nav* nav, intptr_t item, const Rect& moved) {
  return Page_FocusItemAndScroll(nav->n, nav->view, item, moved.x - nav->v.x, moved.y - nav->v.y);
}

// The first candidate of the direction's order that meets the rectangle.
intptr_t FirstIn(const Nav& nav, int32_t direction, const Rect& r) {
  const int32_t order = nav.Order(direction);
  NavItemInfo info;
  // The order decides which item wins: a backward direction walks the backward order, so it yields
  // the last matching item of the forward order if the two mirror each other.
  for (intptr_t it = nav.First(order); it; it = nav.Next(it, order))
    if (nav.Item(it, &info) && Candidate(info) && Meets(info.rect, r)) return it;
  return 0;
}

// Overlap of [a, a + al) with [b, b + bl) as a share of al: 1 when the
// item lies within the other or spans it, 0 when apart.
double Share(int32_t a, int32_t al, int32_t b, int32_t bl) {
  // Dividing by al makes the share one-sided: an item at 0 to 100 against 50 to 150 scores 0.5. A
  // zero-length other span, such as the view edge used as a start, gives 1 when the item reaches
  // across it and 0 when it lies wholly to one side.
  if ((a >= b && a + al <= b + bl) || (a <= b && a + al >= b + bl)) return 1.0;
  const int32_t lo = std::max(a, b), hi = std::min(a + al, b + bl);
  if (hi <= lo || al <= 0) return 0.0;
  return double(hi - lo) / al;
}

// The best item in a direction from a rectangle, among candidates in view.
intptr_t BestFrom(const Nav& nav, int32_t direction, const Rect& f) {
  const int32_t order = nav.Order(direction);
  intptr_t best = 0;
  // Scores start at 0, so -1 lets the first kept item win even without overlap. Later items must
  // score strictly higher, which leaves ties to the earlier one in the order.
  double best_score = -1.0;
  NavItemInfo i;
  for (intptr_t it = FirstIn(nav, direction, nav.v); it; it = nav.Next(it, order)) {
    if (!nav.Item(it, &i) || !Candidate(i) || !Meets(i.rect, nav.v)) continue;
    const Rect& r = i.rect;
    bool keep = false;
    // Up and down need horizontal overlap with the start rectangle. Left and right follow reading
    // order instead: left also keeps items starting higher up, and right also keeps items starting
    // below the rectangle.
    switch (direction) {
      case NAV_UP: keep = r.y < Bottom(f) && OverlapX(r, f); break;
      case NAV_DOWN: keep = Bottom(r) > f.y && OverlapX(r, f); break;
      case NAV_LEFT: keep = r.y < f.y || (r.y < Bottom(f) && Right(r) <= Right(f)); break;
      default: keep = r.y >= Bottom(f) || (r.y >= f.y && r.x >= f.x); break;
    }
    if (!keep) continue;
    const double score =
        Share(r.y, r.height, f.y, f.height) * Share(r.x, r.width, f.x, f.width);
    if (score > best_score) {
      best = it;
      best_score = score;
      // Both shares are at most 1, so no later item can beat this product.
      if (score == 1.0) break;
    }
  }
  return best;
}

int32_t LineKey(const Nav& nav, const NavItemInfo& i) {
  // Items of different heights on one text line have different tops but share the line's bottom,
  // so this key groups them into one row. Without line data the top edge stands in.
  if ((nav.layout & NAV_LAYOUT_LINE_POSITIONS) && i.line_bottom != kNavNoLine)
    return i.line_bottom;
  return i.rect.y;
}

int32_t StartX(const NavItemInfo& i) { return i.line_start != kNavNoLine ? i.line_start : i.rect.x; }

// Distance of a row item from the focused one, and whether it overlaps it
// horizontally.
int64_t RowDistance(const NavItemInfo& i, const NavItemInfo& f, bool* overlap_x) {
  *overlap_x = OverlapX(i.rect, f.rect);
  int64_t h;
  // When neither line start differs from the box's left edge, centres are compared, doubled to
  // keep odd widths exact. An item at 100, 50 wide, and one at 20, 100 wide, give 250 and 140, so
  // the distance is 55.
  if (StartX(i) == i.rect.x && StartX(f) == f.rect.x)
    h = std::llabs(int64_t(i.rect.x) * 2 + i.rect.width - (int64_t(f.rect.x) * 2 + f.rect.width)) / 2;
  else
    h = std::llabs(int64_t(StartX(i)) - StartX(f));
  // An item beside the focused one, sharing its height band but not its columns, has its
  // horizontal distance tripled, so items above or below it are preferred.
  if (!*overlap_x && OverlapY(i.rect, f.rect)) h *= 3;
  return h + std::llabs(int64_t(i.rect.y) - f.rect.y);
}

// The directional search from the focused item; *from_edge tells that it
// started from the view's edge.
intptr_t DirectionalSearch(const Nav& nav, int32_t direction, bool fallback, bool* from_edge) {
  *from_edge = false;
  // With this flag set, a focused item scrolled out of view no longer serves as the starting
  // point, and the search begins again at the view's edge.
  const bool lost = (nav.Flags() & NAV_LOST_OUTSIDE) && nav.focused_known &&
                    !Meets(nav.fi.rect, nav.v);
  if (!nav.focused_known || lost) {
    *from_edge = true;
    // The start is a zero-height strip across the view: its top for down and right, its bottom for
    // up and left.
    Rect edge = nav.v;
    if (Backward(direction)) edge.y = Bottom(nav.v);
    edge.height = 0;
    return BestFrom(nav, direction, edge);
  }
  const int32_t order = nav.Order(direction);
  const NavItemInfo& f = nav.fi;
  const int32_t f_key = LineKey(nav, f);
  NavItemInfo i;
  intptr_t found = 0;
  NavItemInfo found_info{};
  for (intptr_t it = nav.Next(nav.focused, order); it; it = nav.Next(it, order)) {
    if (!nav.Item(it, &i) || !Candidate(i)) continue;
    if ((i.state & NAV_STATE_MUST_SHOW) && !Meets(i.rect, nav.v)) continue;
    bool ok;
    // A vertical move accepts a row outside the view, so that the caller can scroll toward it. A
    // sideways move accepts only items already in view.
    if (Vertical(direction)) {
      const int32_t key = LineKey(nav, i);
      ok = (direction == NAV_UP ? key < f_key : key > f_key) && OverlapX(i.rect, nav.v);
    } else {
      ok = Meets(i.rect, nav.v);
    }
    if (ok) {
      found = it;
      found_info = i;
      break;
    }
  }
  if (found && Vertical(direction)) {
    // The nearest item of the found row.
    const int32_t row = LineKey(nav, found_info);
    bool best_ox;
    int64_t best = RowDistance(found_info, f, &best_ox);
    int32_t best_start = StartX(found_info);
    for (intptr_t it = nav.Next(found, order); it; it = nav.Next(it, order)) {
      if (!nav.Item(it, &i) || !Candidate(i)) continue;
      // The vertical distance alone is a lower bound for RowDistance. With a best of 40, an item
      // whose top is 41 away cannot win, and the walk stops there, relying on the order to lead
      // further away.
      if (std::llabs(int64_t(i.rect.y) - f.rect.y) > best) break;
      if (LineKey(nav, i) != row || !OverlapX(i.rect, nav.v)) continue;
      if ((i.state & NAV_STATE_MUST_SHOW) && !Meets(i.rect, nav.v)) continue;
      bool ox;
      const int64_t dist = RowDistance(i, f, &ox);
      // Columns shared with the focused item outrank distance: an overlapping item at 90 beats a
      // separate one at 40. Between equals the shorter distance wins, then the closer starting x.
      const bool better =
          (ox && !best_ox) ||
          (ox == best_ox && (dist < best || (dist == best && std::llabs(int64_t(StartX(i)) -
                                                                        StartX(f)) <
                                                                 std::llabs(int64_t(best_start) -
                                                                            StartX(f)))));
      if (better) {
        found = it;
        best = dist;
        best_ox = ox;
        best_start = StartX(i);
      }
    }
  }
  // Only AlignedMode asks for this, when wrapping: the search starts over from the first candidate
  // in view, without regard to the focused item.
  if (!found && fallback) found = FirstIn(nav, direction, nav.v);
  return found;
}

// The focused item's next candidate in the direction's order.
intptr_t NextInOrder(const Nav& nav, int32_t direction) {
  const int32_t order = nav.Order(direction);
  NavItemInfo i;
  for (intptr_t it = nav.Next(nav.focused, order); it; it = nav.Next(it, order)) {
    if (!nav.Item(it, &i) || !Candidate(i)) continue;
    if ((i.state & NAV_STATE_MUST_SHOW) && !Meets(i.rect, nav.v)) continue;
    return it;
  }
  return 0;
}

// Mode 1: directional search, a scroll toward the candidate or a step.
intptr_t SearchMode(Nav* nav, int32_t direction) {
  bool from_edge;
  const intptr_t cand = DirectionalSearch(*nav, direction, false, &from_edge);
  const bool forward = !Backward(direction);
  Rect moved;
  NavItemInfo c;
  if (cand && nav->Item(cand, &c)) {
    int32_t d[2];
    const int32_t a[2] = {c.rect.x, c.rect.y}, al[2] = {c.rect.width, c.rect.height};
    const int32_t b[2] = {nav->v.x, nav->v.y}, bl[2] = {nav->v.width, nav->v.height};
    const bool meets = Meets(c.rect, nav->v);
    for (int32_t axis = 0; axis < 2; ++axis) {
      const int32_t s = nav->Step(axis), l = nav->Limit(axis);
      // For a candidate already partly in view, the first-move rule does not scroll against the
      // direction. The other rule may, so as to reach a candidate wholly outside.
      d[axis] = meets ? Page_NavFirstMoveAmount(a[axis], al[axis], b[axis], bl[axis], s, l, forward)
                      : Page_NavScrollAmount(a[axis], al[axis], b[axis], bl[axis], s, l, forward, 0);
      // Page_NavScrollAmount can return the full distance to an item, so the limit is enforced
      // here on both axes.
      d[axis] = std::clamp(d[axis], -l, l);
    }
    moved = nav->Moved(d[0], d[1]);
    // The candidate takes the focus only if the limited scroll shows it; otherwise the view moves
    // closer and a later key press can reach it. A search from the edge may focus it unseen,
    // unless lost focus is handled by flag or the item must show.
    if (Meets(c.rect, moved) || (from_edge && !(nav->Flags() & NAV_LOST_OUTSIDE))) {
      if ((c.state & NAV_STATE_MUST_SHOW) == 0 || Meets(c.rect, moved))
        return Focus(nav, cand, moved) ? cand : nav->focused;
    }
  } else {
    moved = nav->StepView(direction);
    // Sideways on a page wider than the view: the focused item's row is
    // brought into view first, so the step shows the rest of that row.
    const bool wide = !(nav->Flags() & NAV_NO_HORIZONTAL) && nav->doc_w > nav->v.width;
    if (!Vertical(direction) && wide && nav->focused_known) {
      const int32_t l = nav->Limit(1);
      // Strict mode gives the exact distance that uncovers the hidden edge. For a row at 280 to
      // 330 in a view ending at 300, that is 30, before the limit applies.
      const int32_t dy =
          std::clamp(Page_NavScrollAmount(nav->fi.rect.y, nav->fi.rect.height, nav->v.y,
                                          nav->v.height, nav->Step(1), l, 0, 1),
                     -l, l);
      moved = nav->Moved(moved.x - nav->v.x, dy);
    }
  }
  const bool focused_stays = nav->focused_known && Meets(nav->fi.rect, moved);
  // With this flag, focus is dropped once its item leaves the view. The candidate, if there was
  // one, is handed to the page as pending after the focus is cleared.
  if (!focused_stays && (nav->Flags() & NAV_LOST_OUTSIDE)) {
    Focus(nav, 0, moved);
    if (cand && g_hooks.set_pending) g_hooks.set_pending(g_hooks.context, nav->view, cand);
    return 0;
  }
  const bool node =
      g_hooks.has_focused_node && g_hooks.has_focused_node(g_hooks.context, nav->view);
  // If a node holds the focus, or the item is leaving the view, the view is only scrolled.
  // Otherwise the same item is focused again, with the scroll passed along in that call.
  if (node || !focused_stays) {
    ScrollTo(nav, moved);
  } else {
    Focus(nav, nav->focused, moved);
  }
  return nav->focused;
}

// Mode 2: the nearest item classed in the direction.
intptr_t GeometricMode(Nav* nav, int32_t direction) {
  // A frame that takes the focus may have a different focused item, so the snapshot is read again
  // before anything is compared with it.
  if (FocusFrame(nav->view) && !Read(nav)) return 0;
  // Classes are taken against the focused item: with none, the search
  // from the view's edge of mode 1.
  if (!nav->focused_known) return SearchMode(nav, direction);
  static constexpr int32_t kBit[4] = {NAV_CLASS_UP, NAV_CLASS_DOWN, NAV_CLASS_LEFT,
                                      NAV_CLASS_RIGHT};
  // The table index, and the direction ^ 1 used for the second pass, both need the directions
  // numbered 0 to 3 as up, down, left, right.
  const int32_t bit = kBit[direction];
  intptr_t best = 0;
  NavItemInfo best_info{};
  for (int32_t pass = 0; pass < 2 && !best; ++pass) {
    // The second pass walks the opposite order.
    const int32_t order = nav->Order(pass == 0 ? direction : (direction ^ 1));
    int64_t best_dist = 0;
    int32_t best_secondary = 0;
    NavItemInfo i;
    for (intptr_t it = nav->Next(nav->focused, order); it; it = nav->Next(it, order)) {
      if (!nav->Item(it, &i) || !Candidate(i)) continue;
      const NavClass k = Page_NavClassify(&i.rect, &nav->fi.rect, &nav->v, direction, 0);
      if (!(k.bits & bit)) continue;
      // Only the cross axis must overlap the view, so an item above or below it stays eligible and
      // can be scrolled to.
      if (Vertical(direction) ? !OverlapX(i.rect, nav->v) : !OverlapY(i.rect, nav->v)) continue;
      if ((i.state & NAV_STATE_MUST_SHOW) && !Meets(i.rect, nav->v)) continue;
      const int64_t dist = std::llabs(int64_t(k.dx)) + std::llabs(int64_t(k.dy));
      if (!best) {
        best = it;
        best_info = i;
        best_dist = dist;
        best_secondary = k.secondary;
        continue;
      }
      // An item classed in two directions at once may be the first vertical find, but it cannot
      // replace one already found.
      if (Vertical(direction) && k.bits != bit) continue;
      // On equal distance the lower secondary value wins. Page_NavClassify makes it negative for
      // overlapping items and largest for diagonal ones.
      if (dist < best_dist || (dist == best_dist && k.secondary < best_secondary)) {
        best = it;
        best_info = i;
        best_dist = dist;
        best_secondary = k.secondary;
      }
    }
  }
  if (best) {
    const bool forward = !Backward(direction);
    const int32_t axis = Vertical(direction) ? 1 : 0;
    const int32_t d = axis ? Page_NavScrollAmount(best_info.rect.y, best_info.rect.height, nav->v.y,
                                                  nav->v.height, nav->Step(1), nav->Limit(1),
                                                  forward, 0)
                           : Page_NavScrollAmount(best_info.rect.x, best_info.rect.width, nav->v.x,
                                                  nav->v.width, nav->Step(0), nav->Limit(0),
                                                  forward, 0);
    const Rect moved = axis ? nav->Moved(0, d) : nav->Moved(d, 0);
    // If the limited scroll would still leave the item hidden, the code falls through to a plain
    // step. That step drops the focus when the focused item would leave the view, whatever the
    // navigator's flags.
    if (Meets(best_info.rect, moved)) return Focus(nav, best, moved) ? best : nav->focused;
  }
  const Rect moved = nav->StepView(direction);
  if (!Meets(nav->fi.rect, moved)) {
    Focus(nav, 0, moved);
    return 0;
  }
  if (g_hooks.has_focused_node && g_hooks.has_focused_node(g_hooks.context, nav->view))
    ScrollTo(nav, moved);
  else
    Focus(nav, nav->focused, moved);
  return nav->focused;
}

// Scroll on one axis that aligns r with the view: its start when it is at
// least as long or starts before, its end when it ends after.
int32_t Align(int32_t r, int32_t rl, int32_t v, int32_t vl) {
  // For a view at 100 to 400, an item at 380 to 430 gives 30 and one at 80 to 130 gives -20. An
  // item as long as the view lines up at its start, since both ends cannot be shown with room to
  // spare.
  if (rl >= vl || r < v) return r - v;
  if (r + rl > v + vl) return r + rl - v - vl;
  return 0;
}

// Mode 3: the next item, aligned with the view.
intptr_t AlignedMode(Nav* nav, int32_t direction, bool frame_set = false) {
  bool from_edge;
  const bool wrap = (nav->Flags() & NAV_WRAP) != 0;
  intptr_t cand = 0;
  if (frame_set) {
    // In a frame set the focus walks item by item: the next candidate of
    // the direction's order (a frame with nothing focused starts from the
    // view's edge). Past the frame's last one, with wrap or with nothing
    // focused, the frame set's first frame (down, right) or its last (up,
    // left) takes it; otherwise the directional search. Other frames are
    // reached with the frame keys.
    cand = nav->focused_known ? NextInOrder(*nav, direction)
                              : DirectionalSearch(*nav, direction, false, &from_edge);
    // Once another frame has taken over, the snapshot describes the old one, so the answer comes
    // from a fresh query.
    if (!cand && (wrap || !nav->focused) && EdgeFrame(nav->view, direction))
      return Focused(nav->view);
    if (!cand) cand = DirectionalSearch(*nav, direction, wrap, &from_edge);
  } else {
    cand = DirectionalSearch(*nav, direction, wrap, &from_edge);
  }
  NavItemInfo c;
  Rect r;
  if (cand && nav->Item(cand, &c)) {
    r = c.rect;
  } else if (nav->focused_known && Meets(nav->fi.rect, nav->v)) {
    // With no candidate, a focused item that is partly visible is aligned instead, so a last key
    // press still brings it fully into view where it fits.
    r = nav->fi.rect;
  } else {
    return nav->focused;
  }
  const Rect moved = nav->Moved(Align(r.x, r.width, nav->v.x, nav->v.width),
                                Align(r.y, r.height, nav->v.y, nav->v.height));
  if (cand) return Focus(nav, cand, moved) ? cand : nav->focused;
  const int32_t dx = moved.x - nav->v.x, dy = moved.y - nav->v.y;
  if ((dx || dy) && g_hooks.scroll_by) g_hooks.scroll_by(g_hooks.context, nav->view, dx, dy);
  return nav->focused;
}

bool Same(const Rect& a, const Rect& b) { return a.x == b.x && a.y == b.y; }

// Modes 4 and 5: a page step, wrapping or falling back at the edges.
intptr_t PagingMode(Nav* nav, int32_t direction) {
  const bool wrap = (nav->Flags() & NAV_WRAP) != 0;
  Rect moved = nav->StepView(direction);
  // An unchanged position means the clamped step had no room left, so the view is at the page's
  // edge in this direction.
  if (Same(moved, nav->v)) {
    const int32_t right_end = std::max(nav->doc_w - nav->v.width, 0);
    const int32_t bottom = std::max(nav->doc_h - nav->v.height, 0);
    const int32_t page_w = (nav->Flags() & NAV_NO_HORIZONTAL) ? nav->v.width : nav->doc_w;
    const int32_t right = std::max(page_w - nav->v.width, 0);
    // At the edge this mode without wrap looks for an item geometrically; with wrap it jumps to
    // the opposite end of the same axis.
    if (nav->n->mode == NAV_MODE_PAGE_2) {
      if (!wrap) return GeometricMode(nav, direction);
      switch (direction) {
        case NAV_UP: moved.y = bottom; break;
        case NAV_DOWN: moved.y = 0; break;
        case NAV_LEFT: moved.x = right; break;
        default: moved.x = 0; break;
      }
    } else if (!wrap && Vertical(direction)) {
      return SearchMode(nav, direction);
    } else if (Vertical(direction)) {
      moved.y = direction == NAV_UP ? bottom : 0;
    } else {
      // Sideways at a row's end: the previous or next row.
      const bool left = direction == NAV_LEFT;
      Rect row = nav->StepView(left ? NAV_UP : NAV_DOWN);
      // Take a 300 by 200 view at x 600, y 0 on a 900 by 1000 page with 50 percent steps. Right
      // has no room, so the view goes to x 0, y 100. Left goes up a row instead and to the far
      // right.
      if (!Same(row, nav->v)) {
        moved = row;
        moved.x = left ? std::min(right_end, right) : 0;
      } else if (wrap) {
        // No row is left either, so wrapping leads to the opposite corner of the page. Without
        // wrap the position stays, and the code below still looks for an item in view.
        moved.x = left ? std::min(right_end, right) : 0;
        moved.y = left ? bottom : 0;
      }
    }
  }
  // A focused item that is still visible after the page step keeps the focus; the first item of
  // the new page is sought only when it is not.
  if (nav->focused_known && Candidate(nav->fi) && Meets(nav->fi.rect, moved)) {
    ScrollTo(nav, moved);
    return nav->focused;
  }
  const intptr_t next = FirstIn(*nav, direction, moved);
  if (!next) {
    if (!(nav->Flags() & NAV_LOST_OUTSIDE)) {
      ScrollTo(nav, moved);
      return nav->focused;
    }
    Focus(nav, 0, moved);
    return 0;
  }
  return Focus(nav, next, moved) ? next : nav->focused;
}

// No navigator: the description's neighbour, else a 30-pixel scroll.
intptr_t DefaultMove(EngineView* view, int32_t direction) {
  intptr_t focused = Focused(view);
  if (focused && FocusFrame(view)) focused = Focused(view);
  if (!g_hooks.neighbour) return focused;
  int can = 0;
  // The neighbour is asked for twice, first with no scroll and then as if the view had moved by 30
  // pixels, so an item in reach is focused without scrolling.
  intptr_t nb = g_hooks.neighbour(g_hooks.context, view, direction, 0, 0, &can);
  if (nb && can) return Page_FocusItemAndScroll(nullptr, view, nb, 0, 0) ? nb : focused;
  int32_t dx = 0, dy = 0;
  switch (direction) {
    case NAV_UP: dy = -kDefaultScroll; break;
    case NAV_DOWN: dy = kDefaultScroll; break;
    case NAV_LEFT: dx = -kDefaultScroll; break;
    default: dx = kDefaultScroll; break;
  }
  nb = g_hooks.neighbour(g_hooks.context, view, direction, dx, dy, &can);
  if (nb && can) return Page_FocusItemAndScroll(nullptr, view, nb, dx, dy) ? nb : focused;
  // No neighbour at all means scroll and keep the focus. A neighbour that cannot be focused even
  // after the scroll means scroll and clear it, as the call below passes item 0.
  if (!nb) {
    if (g_hooks.scroll_by) g_hooks.scroll_by(g_hooks.context, view, dx, dy);
    return focused;
  }
  Page_FocusItemAndScroll(nullptr, view, 0, dx, dy);
  return 0;
}

// The default scroll changes what shows: the host is woken after it.
intptr_t DefaultScroll(EngineInstance* engine, EngineView* view, int32_t direction) {
  const intptr_t answer = DefaultMove(view, direction);
  if (engine) Eng_WakeHost(engine);
  return answer;
}

}  // namespace

void Page_SetNavPageHooks(const NavPageHooks* hooks) {
  // The table is copied, so the caller's struct may go away, but whatever its context refers to
  // must stay valid. Null clears every hook. The table is shared by all views.
  g_hooks = hooks ? *hooks : NavPageHooks{};
}

// Signed scroll that brings the span a, al toward the view b, bl, with step s and limit l. Take a
// view 0 to 300, s 150, l 170. Moving forward, an item at 500 gives one step, 150, as it lies
// beyond the stepped view; one at 400 gives min(400, 170), so 170. Some branches return the whole
// distance without the limit, so callers needing a bound must clamp.
int32_t Page_NavScrollAmount(int32_t a, int32_t al, int32_t b, int32_t bl, int32_t s, int32_t l,
                             int forward, int strict) {
  const int32_t d = (a + al) - (b + bl);
  const int32_t last = std::max(d, -l);
  if (a >= b && a + al <= b + bl) return 0;
  if (a + al > b && b + bl > a) {
    if (a <= b && b + bl <= a + al) return 0;
    // An item longer than the view cannot be shown whole, so strict callers get no movement. A
    // shorter one cut off at an edge is uncovered exactly when strict, or when it hangs over the
    // edge behind the direction.
    if (al > bl) {
      if (strict) return 0;
    } else if (a < b) {
      if (forward || strict) return a - b;
    } else if (!forward || strict) {
      return d;
    }
    return a >= b ? std::min(a - b, l) : last;
  }
  if (a >= b + bl) {
    if (!forward) return d;
    return s + b + bl <= a ? s : std::min(a - b, l);
  }
  if (forward) return a - b;
  return s + a + al <= b ? -s : last;
}

// Unlike Page_NavScrollAmount, this does not scroll against the direction as long as step and
// limit are not negative: an item behind the direction gives 0.
int32_t Page_NavFirstMoveAmount(int32_t a, int32_t al, int32_t b, int32_t bl, int32_t s,
                                int32_t l, int forward) {
  const int32_t d = (a + al) - (b + bl);
  const int32_t last = std::max(d, -l);
  if (a >= b && a + al <= b + bl) return 0;
  if (a + al > b && b + bl > a) {
    // An item covering the view is scrolled through step by step until its far end lines up. With
    // an item at 0 to 1000, a view at 400 to 700 and a step of 150, forward gives 150.
    if (a <= b && b + bl <= a + al) {
      if (forward) return a + al == b + bl ? 0 : s;
      return a == b ? 0 : -s;
    }
    if (al > bl) {
      if (forward) return a > b ? std::min(a - b, l) : 0;
      return a >= b ? 0 : last;
    }
    if (a >= b) return forward ? std::min(a - b, l) : 0;
    return forward ? 0 : last;
  }
  if (a >= b + bl) {
    if (!forward) return 0;
    return s + b + bl <= a ? s : std::min(a - b, l);
  }
  if (forward) return 0;
  return s + a + al <= b ? -s : last;
}

namespace {

// The part of a rectangle inside another (both known to meet).
Rect Clip(const Rect& r, const Rect& v) {
  Rect out;
  Rect_SetEdges(&out, std::max(r.x, v.x), std::max(r.y, v.y), std::min(Right(r), Right(v)),
                std::min(Bottom(r), Bottom(v)));
  return out;
}

// Whether one span holds the other: l and r are the offsets of the item's
// start and end from the focused one's.
bool Nested(int32_t l, int32_t r) { return (l <= 0 && r >= 0) || (l >= 0 && r <= 0); }

}  // namespace

NavClass Page_NavClassify(const Rect* item, const Rect* focused, const Rect* view,
                          int32_t direction, int32_t pass) {
  Rect it = *item, f = *focused;
  // Items are compared by their visible parts, but only if both are in view; otherwise both keep
  // their full boxes, so the two are measured alike.
  if (view && Meets(it, *view) && Meets(f, *view)) {
    it = Clip(it, *view);
    f = Clip(f, *view);
  }
  const int32_t l = it.x - f.x, r = Right(it) - Right(f);
  const int32_t t = it.y - f.y, b = Bottom(it) - Bottom(f);
  // The sum of the two edge offsets is twice the distance between centres, which avoids rounding.
  // Its sign picks the side; zero falls to down or right.
  const int32_t cx = l + r, cy = t + b;
  const int32_t vertical = cy < 0 ? NAV_CLASS_UP : NAV_CLASS_DOWN;
  const int32_t horizontal = cx < 0 ? NAV_CLASS_LEFT : NAV_CLASS_RIGHT;
  NavClass k{};
  const bool ox = OverlapX(it, f), oy = OverlapY(it, f);
  if (ox && oy) {
    k.dx = cx;
    k.dy = cy;
    // At most -1, while separate items get 0 or more, so overlap wins when distances tie.
    k.secondary = -1 - std::abs(Vertical(direction) ? cx : cy);
    if (cx == 0 && cy == 0) {
      // Items with the same centre can be reached by left or right in pass 0 and not at all in
      // other passes.
      k.bits = pass == 0 ? NAV_CLASS_LEFT | NAV_CLASS_RIGHT : 0;
    } else if (cx == 0) {
      k.bits = vertical;
    } else if (cy == 0) {
      k.bits = horizontal;
    } else {
      const bool nx = Nested(l, r), ny = Nested(t, b);
      int32_t ex = std::min(std::abs(l), std::abs(r)), ey = std::min(std::abs(t), std::abs(b));
      if (nx && !ny) {
        k.bits = vertical;
      } else if (ny && !nx) {
        k.bits = horizontal;
      } else {
        if (!nx) {
          // Edge offsets limited by the overlap on each axis.
          ex = std::min(ex, std::min(Right(it), Right(f)) - std::max(it.x, f.x));
          ey = std::min(ey, std::min(Bottom(it), Bottom(f)) - std::max(it.y, f.y));
        }
        // The smaller offset names the axis. A 100 by 100 item at 80, 30 over one at 0, 0 overlaps
        // by 20 across and 70 down; the offsets become 20 and 30, so it is classed as right.
        k.bits = ey < ex ? vertical : ex < ey ? horizontal : vertical | horizontal;
      }
    }
    return k;
  }
  // Gaps are signed, negative before the focused item: an item ending at 80 against one starting
  // at 100 gives -20. Touching edges give 0.
  const int32_t gap_x = Right(it) <= f.x ? Right(it) - f.x : it.x >= Right(f) ? it.x - Right(f) : 0;
  const int32_t gap_y =
      Bottom(it) <= f.y ? Bottom(it) - f.y : it.y >= Bottom(f) ? it.y - Bottom(f) : 0;
  if (ox) {
    k.dy = gap_y;
    k.secondary = std::abs(cx);
    k.bits = vertical;
  } else if (oy) {
    k.dx = gap_x;
    k.secondary = std::abs(cy);
    k.bits = horizontal;
  } else {
    k.dx = gap_x;
    k.dy = gap_y;
    // Diagonal items get the largest secondary value, so they lose ties. The wider gap sets the
    // class: 40 across and 10 down is horizontal, and equal gaps set both bits, except that
    // touching corners count as vertical.
    k.secondary = 0x7FFFFFFF;
    const int32_t ax = std::abs(gap_x), ay = std::abs(gap_y);
    if (ax == 0 && ay == 0)
      k.bits = vertical;
    else
      k.bits = ax > ay ? horizontal : ay > ax ? vertical : vertical | horizontal;
  }
  return k;
}

// Item 0 clears the focus. The result is the set_focus hook's answer, or 0 without that hook, and
// callers report the item as focused only when it is nonzero. The host is woken either way.
int Page_FocusItemAndScroll(FocusNavigator* navigator, EngineView* view, intptr_t item,
                            int32_t dx, int32_t dy) {
  bool native = false;
  // Native focus needs the navigator's flag and a text entry item. It is given before set_focus,
  // and again if set_focus refuses.
  if (navigator && (navigator->flags & NAV_FOCUS_NATIVE) && item && g_hooks.item &&
      g_hooks.focus_native) {
    NavItemInfo info{};
    native = g_hooks.item(g_hooks.context, view, item, &info) && info.text_entry;
  }
  if (native) g_hooks.focus_native(g_hooks.context, view, item);
  const int ok = g_hooks.set_focus ? g_hooks.set_focus(g_hooks.context, view, item, dx, dy) : 0;
  if (!ok && native) g_hooks.focus_native(g_hooks.context, view, item);
  if (navigator && navigator->engine) Eng_WakeHost(navigator->engine);
  return ok;
}

intptr_t Page_NavigateFocus(EngineInstance* engine, EngineView* view, FocusNavigator* navigator,
                            int32_t direction) {
  // The range check also protects GeometricMode, which uses the direction as a table index.
  if (!view || direction < NAV_UP || direction > NAV_RIGHT) return 0;
  if (!navigator) return DefaultScroll(engine, view, direction);
  Nav nav{navigator, view};
  // In a frame set the searching modes walk item by item, frame by frame.
  const bool frame_set = FrameSet(view);
  if (!Read(&nav)) {
    // A frame set with no frame focused yet: its first (last) frame.
    const bool searching = navigator->mode >= NAV_MODE_ORDER && navigator->mode <= NAV_MODE_ALIGNED;
    // Geometry could not be read, so the only move left is into an edge frame. The mode test
    // relies on the order, search, geometric and aligned modes being numbered in one run.
    return frame_set && searching && EdgeFrame(view, direction) ? Focused(view) : 0;
  }
  switch (navigator->mode) {
    case NAV_MODE_ORDER:
      // Up and down become left and right, so this mode uses the sideways rules of the search: the
      // next candidate in order that is in view, with no choice by row.
      if (direction == NAV_UP) direction = NAV_LEFT;
      if (direction == NAV_DOWN) direction = NAV_RIGHT;
      return frame_set ? AlignedMode(&nav, direction, true) : SearchMode(&nav, direction);
    case NAV_MODE_SEARCH:
      return frame_set ? AlignedMode(&nav, direction, true) : SearchMode(&nav, direction);
    case NAV_MODE_GEOMETRIC:
      return frame_set ? AlignedMode(&nav, direction, true) : GeometricMode(&nav, direction);
    case NAV_MODE_ALIGNED: return AlignedMode(&nav, direction, frame_set);
    case NAV_MODE_PAGE:
    case NAV_MODE_PAGE_2: return PagingMode(&nav, direction);
    default: break;
  }
  // A custom mode without a callback, like an unknown mode, leaves the focus as it was.
  if (navigator->mode >= NAV_MODE_CUSTOM && navigator->custom)
    return navigator->custom(navigator, view, direction);
  return nav.focused;
}
