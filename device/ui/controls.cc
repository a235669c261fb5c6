// Frame controls and edges: check boxes, radio buttons, push buttons and
// scroll arrows in the system colours.
#include <algorithm>

#include "device/ui/gdi.h"
#include "device/ui/internal.h"

namespace {

// Paints controls from one-pixel bars and filled shapes, with every colour taken from the system
// colour table. DrawFrameControl chooses by kind and then by style; push buttons and scroll arrows
// share Button, while arrows and radio buttons go through WithBrushAndPen, which lends the DC a
// brush and pen for one drawing call. Both entry points return 0 without drawing for a bad DC or a
// null or empty rectangle, and neither changes the caller's rectangle.
void Fill(HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, int32_t colour_index) {
  RECT rect = {l, t, r, b};
  FillRect(dc, &rect, GetSysColorBrush(colour_index));
}

// Two-tone one-pixel frame: `light` on top and left, `dark` on bottom and
// right.
void Frame(HDC dc, const RECT& r, int32_t light, int32_t dark) {
  Fill(dc, r.left, r.top, r.right, r.top + 1, light);
  Fill(dc, r.left, r.top, r.left + 1, r.bottom, light);
  // Drawn after the light bars, so the top right and bottom left corner pixels end up dark.
  Fill(dc, r.left, r.bottom - 1, r.right, r.bottom, dark);
  Fill(dc, r.right - 1, r.top, r.right, r.bottom, dark);
}

// Flat takes precedence over pushed, so a flat button looks the same in both states.
void Button(HDC dc, const RECT& r, bool pushed, bool flat) {
  Fill(dc, r.left, r.top, r.right, r.bottom, COLOR_BTNFACE);
  if (flat) {
    Frame(dc, r, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
  } else if (pushed) {
    Frame(dc, r, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
  } else {
    Frame(dc, r, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW);
    // A raised button has a second ring inside the first; a button two pixels wide or high has no
    // room for it.
    RECT inner = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    if (!Ui_RectEmpty(inner)) Frame(dc, inner, COLOR_BTNFACE, COLOR_BTNSHADOW);
  }
}

// Runs draw with a temporary brush and a one-pixel pen selected. With null_brush the shape is only
// outlined and fill is ignored.
void WithBrushAndPen(HDC dc, COLORREF fill, COLORREF line, bool null_brush,
                     void (*draw)(HDC, void*), void* context) {
  HBRUSH brush = null_brush ? nullptr : CreateSolidBrush(fill);
  HPEN pen = CreatePen(PS_SOLID, 1, line);
  HGDIOBJ old_brush = SelectObject(dc, brush ? brush : GetStockObject(NULL_BRUSH));
  HGDIOBJ old_pen = SelectObject(dc, pen);
  draw(dc, context);
  // The old objects go back first, because a brush or pen must not be deleted while selected. The
  // stock brush is not ours, so only a created one is deleted.
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  if (brush) DeleteObject(brush);
  DeleteObject(pen);
}

// Passed through the untyped context: DrawPolygon reads points and count, DrawEllipse reads box.
// The points are borrowed and must live until the draw returns.
struct Shape {
  const POINT* points;
  int32_t count;
  RECT box;
};

void DrawPolygon(HDC dc, void* context) {
  auto* s = static_cast<Shape*>(context);
  Polygon(dc, s->points, s->count);
}

void DrawEllipse(HDC dc, void* context) {
  auto* s = static_cast<Shape*>(context);
  Ellipse(dc, s->box.left, s->box.top, s->box.right, s->box.bottom);
}

// Fills a triangle centred in r. In a 16 by 16 cell size is 5 and the centre is (8, 8), so the up
// arrow has its base at y 10 from x 3 to 13 and its tip at y 5.
void Arrow(HDC dc, const RECT& r, uint32_t direction, COLORREF colour) {
  int32_t w = r.right - r.left, h = r.bottom - r.top;
  int32_t size = std::max(2, std::min(w, h) / 3);
  int32_t cx = r.left + w / 2, cy = r.top + h / 2;
  POINT p[3];
  switch (direction) {
    case DFCS_SCROLLUP:
      p[0] = {cx - size, cy + size / 2};
      p[1] = {cx + size, cy + size / 2};
      p[2] = {cx, cy - size / 2 - 1};
      break;
    case DFCS_SCROLLDOWN:
      p[0] = {cx - size, cy - size / 2};
      p[1] = {cx + size, cy - size / 2};
      p[2] = {cx, cy + size / 2 + 1};
      break;
    case DFCS_SCROLLLEFT:
      p[0] = {cx + size / 2, cy - size};
      p[1] = {cx + size / 2, cy + size};
      p[2] = {cx - size / 2 - 1, cy};
      break;
    default:
      p[0] = {cx - size / 2, cy - size};
      p[1] = {cx - size / 2, cy + size};
      p[2] = {cx + size / 2 + 1, cy};
      break;
  }
  Shape s = {p, 3, {0, 0, 0, 0}};
  WithBrushAndPen(dc, colour, colour, false, DrawPolygon, &s);
}

}  // namespace

int DrawFrameControl(HDC dc, RECT* rect, uint32_t kind, uint32_t state) {
  if (!Ui_Dc(dc) || !rect || IsRectEmpty(rect)) return 0;
  RECT r = *rect;
  bool inactive = (state & DFCS_INACTIVE) != 0, pushed = (state & DFCS_PUSHED) != 0;
  COLORREF ink = GetSysColor(inactive ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
  if (kind == DFC_SCROLL) {
    Button(dc, r, pushed, (state & DFCS_FLAT) != 0);
    // Moved only after the button is painted, so the arrow shifts down and right while the frame
    // stays put.
    if (pushed) OffsetRect(&r, 1, 1);
    // The low two bits hold the direction; the mask drops flags such as DFCS_PUSHED, which would
    // otherwise match no case in Arrow.
    Arrow(dc, r, state & 0x3, ink);
    return 1;
  }
  if (kind != DFC_BUTTON) return 0;
  uint32_t style = state & 0x1F;
  if (style == DFCS_BUTTONPUSH) {
    Button(dc, r, pushed, (state & DFCS_FLAT) != 0);
    return 1;
  }
  // Check box and radio button: a square cell centred vertically on the left.
  int32_t size = std::min(r.right - r.left, r.bottom - r.top);
  // A cell 10 wide and 20 high gives size 10 and a top offset of 5; bottom waits for the next line
  // because it depends on top.
  RECT box = {r.left, r.top + (r.bottom - r.top - size) / 2, r.left + size, 0};
  box.bottom = box.top + size;
  COLORREF face = GetSysColor(inactive || pushed ? COLOR_BTNFACE : COLOR_WINDOW);
  if (style == DFCS_BUTTONRADIO) {
    Shape s = {nullptr, 0, box};
    WithBrushAndPen(dc, face, GetSysColor(COLOR_WINDOWFRAME), false, DrawEllipse, &s);
    if (state & DFCS_CHECKED) {
      // The dot keeps a quarter of the cell free on each side: size 16 gives an inset of 4 and a
      // dot 8 across.
      int32_t inset = std::max(2, size / 4);
      s.box = RECT{box.left + inset, box.top + inset, box.right - inset, box.bottom - inset};
      WithBrushAndPen(dc, ink, ink, false, DrawEllipse, &s);
    }
    return 1;
  }
  // Any style other than push or radio ends up here as a check box.
  HBRUSH b = CreateSolidBrush(face);
  FillRect(dc, &box, b);
  DeleteObject(b);
  Frame(dc, box, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
  if (state & DFCS_CHECKED) {
    // A tick: down from the left third, then up to the top right.
    int32_t inset = std::max(2, size / 5);
    int32_t l = box.left + inset, t = box.top + inset, rr = box.right - inset,
            bb = box.bottom - inset;
    // For a box from 0 to 15 the inset is 3, so the stroke runs from (3, 7) down to (6, 11) and up
    // towards (12, 2).
    int32_t mx = l + (rr - l) / 3;
    HPEN pen = CreatePen(PS_SOLID, 1, ink);
    HGDIOBJ old = SelectObject(dc, pen);
    // Repeats the stroke one pixel lower each time to thicken it with the box: once at size 15,
    // three times at size 24.
    for (int32_t k = 0; k < std::max(1, size / 8); ++k) {
      MoveToEx(dc, l, t + (bb - t) / 2 + k, nullptr);
      LineTo(dc, mx, bb - 1 + k);
      LineTo(dc, rr, t - 1 + k);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  return 1;
}

// Only the sunken outer bit is looked at: with it the edge is dark on top and left, without it
// light. The last argument is ignored.
int DrawEdge(HDC dc, RECT* rect, uint32_t edge, uint32_t) {
  if (!Ui_Dc(dc) || !rect || IsRectEmpty(rect)) return 0;
  if (edge & BDR_SUNKENOUTER) {
    Frame(dc, *rect, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
  } else {
    Frame(dc, *rect, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
  }
  return 1;
}
