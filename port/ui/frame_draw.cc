/*
 * Forwards the engine's drawing, font, window and form-control requests to function pointers in a
 * UiPlatformTable found through the frame's view. The table is looked up afresh on each call, and
 * a missing table or slot ends the call with 0 or null before any state changes. Frm_BeginDraw
 * sets the visible and clip rectangles that the later drawing calls test against, so it has to
 * come first in a pass. Frm_GetClipRect and Frm_SetClipRect narrow the clip during the pass.
 * Between passes the visible rectangle still serves Frm_InvalidateRect, which sets the pending bit
 * that Frm_FlushRepaint consumes.
 */
#include "port/ui/frame_draw.h"

#include <cstdlib>
#include <cstring>

namespace {

// One hook for the whole process, shared by all frames. It is null until Frm_SetViewportRectFn
// runs, and Frm_BeginDraw tests for that.
FrmViewportRectFn g_viewport_rect;

// Null for a null frame, a frame without a view, or a view without a table. Callers therefore need
// a single null test, and once it passes they may use frame and frame->view freely.
UiPlatformTable* TableOf(const FrameDrawState* frame) {
  return frame && frame->view ? frame->view->table : nullptr;
}

// The clipping rule: 0 when the rectangle misses the clip; otherwise the
// overlap in *out and 1 (with *called = 0 when the overlap is empty).
int ClipTo(const FrameDrawState* frame, const Rect* rect, Rect* out, bool* empty) {
  // A null rectangle counts as a miss. On this path *empty is not written, so callers set it to
  // false beforehand and must not read the overlap after a 0.
  if (!rect || !Rect_Intersect(rect, &frame->clip, out)) return 0;
  *empty = Rect_IsEmpty(out) != 0;
  // Worked case: with a clip of {0, 0, 100, 100}, a rectangle {90, 10, 50, 20} leaves {90, 10, 10,
  // 20} in *out.
  return 1;
}

// The test for wrappers that hand the host the rectangle uncut: the overlap goes into a scratch
// variable and is dropped. A null rectangle answers 0, which also keeps those wrappers from
// passing a null one on.
int Overlaps(const FrameDrawState* frame, const Rect* rect) {
  Rect overlap;
  return rect && Rect_Intersect(rect, &frame->clip, &overlap);
}

}  // namespace

// Replaces the hook for all frames at once. Passing null removes it, and later passes then keep
// the visible rectangle each frame already holds.
void Frm_SetViewportRectFn(FrmViewportRectFn function) {
  g_viewport_rect = function;
}

// ---- Fonts and text measurement ----

FontSlotTable* Frm_GetGlyphCache(FrameDrawState* frame) {
  // This entry is a data pointer kept in the table, not a function to call, so the answer is the
  // shared slot table itself and nothing is created here.
  UiPlatformTable* table = TableOf(frame);
  return table ? table->glyph_cache : nullptr;
}

int Frm_GetButtonLabel(FrameDrawState* frame, int32_t kind, int32_t label, const uint8_t** text,
                       int32_t* length) {
  // On a 0 from the missing-slot path, *text and *length are left as the caller had them.
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->get_button_label) return 0;
  return table->get_button_label(kind, label, text, length);
}

CQZ3Font* Frm_CreateFont(FrameDrawState* frame, const FontSlot* slot, int32_t size,
                         const uint8_t* face, const uint8_t* description, int32_t charset) {
  UiPlatformTable* table = TableOf(frame);
  // Null stands both for an empty slot and for whatever failure the host reports as null; the
  // caller cannot tell the two apart.
  if (!table || !table->create_font) return nullptr;
  return table->create_font(frame->view_window, slot, size, face, description, charset);
}

int Frm_ReleaseFont(FrameDrawState* frame, CQZ3Font* font) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->release_font) return 0;
  table->release_font(font);
  return 1;
}

int Frm_GetFontMetrics(FrameDrawState* frame, CQZ3Font* font, int32_t out[4]) {
  UiPlatformTable* table = TableOf(frame);
  // The slot's own outcome is not passed back: 1 says only that it was called. On 0 the four
  // values in out have not been written.
  if (!table || !table->get_font_metrics) return 0;
  table->get_font_metrics(frame->view_window, font, out);
  return 1;
}

int Frm_FillWidthTable(FrameDrawState* frame, CQZ3Font* font, int32_t charset,
                       int16_t widths[256]) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->fill_width_table) return 0;
  return table->fill_width_table(frame->view_window, font, charset, widths);
}

int32_t Frm_GetTextWidth(FrameDrawState* frame, CQZ3Font* font, const uint8_t* text, int32_t length,
                         int32_t charset) {
  UiPlatformTable* table = TableOf(frame);
  // A 0 from here looks the same as a measured width of 0, so layout code cannot use the result to
  // detect a missing slot.
  if (!table || !table->get_text_width) return 0;
  return table->get_text_width(frame->view_window, font, text, length, charset);
}

int Frm_ReservedQuery(FrameDrawState* frame, intptr_t word, int32_t* a, int32_t* b, int32_t* c) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->reserved_query) return 0;
  table->reserved_query(frame->view_window, word, a, b, c);
  return 1;
}

// ---- Drawing ----

HDC Frm_BeginDraw(FrameDrawState* frame, intptr_t context) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->begin_draw) return nullptr;
  HDC dc = table->begin_draw(frame->view_window, context);
  // Refreshed at the start of each pass because the viewport may have changed size since the last
  // one. This happens even when begin_draw answered a null context.
  if (g_viewport_rect) g_viewport_rect(frame->viewport, &frame->visible);
  // Resets the clip to the whole visible area, dropping any narrowing left over from the previous
  // pass. Without this, drawing would go on being cut to an old rectangle.
  frame->clip = frame->visible;
  return dc;
}

// Leaves frame->visible and frame->clip as they are; Frm_InvalidateRect relies on the visible
// rectangle still being there after the pass has closed.
int Frm_EndDraw(FrameDrawState* frame, HDC dc) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->end_draw) return 0;
  table->end_draw(frame->view_window, dc);
  return 1;
}

int Frm_DrawText(FrameDrawState* frame, HDC dc, CQZ3Font* font, const uint8_t* text, int32_t length,
                 int32_t charset, int32_t x, int32_t y, int32_t width, int32_t height,
                 uint32_t colour, uint32_t /*bidi*/) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->draw_text) return 0;
  const Rect box{x, y, width, height};
  // The box only decides whether the run is drawn at all. A run that is partly in view goes to the
  // host with its full position and size, since cutting the box would move the text's origin.
  if (!Overlaps(frame, &box)) return 0;
  table->draw_text(frame->view_window, dc, font, text, length, charset, x, y, width, height,
                   colour);
  return 1;
}

int Frm_FillRect(FrameDrawState* frame, HDC dc, const Rect* rect, uint32_t colour) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->fill_rect) return 0;
  Rect part;
  bool empty = false;
  // A miss answers 0, while an overlap that turns out empty answers 1 without calling the host. So
  // 1 means the request was dealt with, not that pixels changed.
  if (!ClipTo(frame, rect, &part, &empty)) return 0;
  if (!empty) table->fill_rect(frame->view_window, dc, &part, colour);
  return 1;
}

int Frm_BlitSurface(FrameDrawState* frame, HDC dc, PixelSurface* surface, const Rect* dest,
                    int32_t sx, int32_t sy) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->blit_surface) return 0;
  Rect part;
  bool empty = false;
  if (!ClipTo(frame, dest, &part, &empty)) return 0;
  if (!empty) {
    // The source origin moves by as much as the clip cut off the left and top, so the visible
    // pixels stay in place. With dest->x at 10 and the clip starting at 30, part.x is 30 and the
    // source starts at sx + 20.
    table->blit_surface(frame->view_window, dc, surface, &part, sx + (part.x - dest->x),
                        sy + (part.y - dest->y));
  }
  return 1;
}

int Frm_TileSurface(FrameDrawState* frame, HDC dc, PixelSurface* surface, const Rect* rect,
                    int32_t ox, int32_t oy, int32_t repeat_x, int32_t repeat_y) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->tile_surface) return 0;
  Rect part;
  bool empty = false;
  if (!ClipTo(frame, rect, &part, &empty)) return 0;
  // The shift has the opposite sign to the one in Frm_BlitSurface, because ox and oy are relative
  // to the rectangle being filled. With rect->x at 10 and part.x at 30, the origin passed on is ox
  // - 20: the pattern still starts where it did on the page, now 20 pixels left of the cut area.
  if (!empty) {
    // The tiles keep their places on the page: the origin moves against the cut.
    table->tile_surface(frame->view_window, dc, surface, &part, ox + (rect->x - part.x),
                        oy + (rect->y - part.y), repeat_x, repeat_y);
  }
  return 1;
}

int Frm_DrawBevel(FrameDrawState* frame, HDC dc, const Rect* outer, const Rect* inner,
                  const uint32_t colours[4], const int32_t styles[4]) {
  UiPlatformTable* table = TableOf(frame);
  // Only the outer rectangle is tested. Both rectangles then go to the host uncut, because
  // trimming either one would change the thickness of the edges between them.
  if (!table || !table->draw_bevel || !Overlaps(frame, outer)) return 0;
  table->draw_bevel(frame->view_window, dc, outer, inner, colours, styles);
  return 1;
}

int Frm_DrawFocusRect(FrameDrawState* frame, HDC dc, const Rect* rect, int32_t width) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->draw_focus_rect || !rect || width < 1) return 0;
  // The ring lies outside rect, so the overlap test uses a copy enlarged by the negative inset:
  // {10, 10, 50, 20} with width 2 becomes {8, 8, 54, 24}. This way a ring still shows when only
  // its border reaches the clip. The host gets the original rect and the width.
  Rect grown = *rect;
  Rect_Inset(&grown, -width, -width);
  if (!Overlaps(frame, &grown)) return 0;
  table->draw_focus_rect(frame->view_window, dc, rect, width);
  return 1;
}

int Frm_DrawListMarker(FrameDrawState* frame, HDC dc, int32_t code, const Rect* rect,
                       uint32_t colour) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->draw_list_marker || !Overlaps(frame, rect)) return 0;
  table->draw_list_marker(frame->view_window, dc, code, rect, colour);
  return 1;
}

// Passes the rectangle and distances on with no clip test or distance check, unlike
// Frm_ScrollViewAndValidate.
int Frm_ScrollView(FrameDrawState* frame, HDC dc, const Rect* rect, int32_t dx, int32_t dy) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->scroll_view) return 0;
  table->scroll_view(frame->view_window, dc, rect, dx, dy);
  return 1;
}

// A 0 tells the caller that nothing was scrolled and that it has to repaint the area itself. For a
// rectangle 300 wide, dx of -299 may scroll but -300 is refused. The distances are widened to 64
// bits before abs because the smallest 32-bit value has no positive counterpart.
int Frm_ScrollViewAndValidate(FrameDrawState* frame, HDC dc, const Rect* rect, int32_t dx,
                              int32_t dy) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->scroll_view_and_validate || !rect) return 0;
  // Nothing of the old contents stays in view: the caller repaints instead.
  if (std::abs(int64_t(dx)) >= rect->width || std::abs(int64_t(dy)) >= rect->height) return 0;
  if (!Overlaps(frame, rect)) return 0;
  table->scroll_view_and_validate(frame->view_window, dc, rect, dx, dy);
  return 1;
}

int Frm_InvalidateRect(FrameDrawState* frame, const Rect* rect) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->invalidate_rect) return 0;
  // The part inside the visible rectangle: the clip is the last paint's
  // and would drop what lies outside the rectangle painted last.
  Rect part;
  if (!rect || !Rect_Intersect(rect, &frame->visible, &part)) return 0;
  // The pending bit is set only when the host was really given an area, so an empty overlap
  // answers 1 but does not cause a later flush to update the view.
  if (!Rect_IsEmpty(&part)) {
    table->invalidate_rect(frame->view_window, &part);
    frame->flags |= kFramePendingRepaint;
  }
  return 1;
}

int Frm_FlushRepaint(FrameDrawState* frame) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->update_view) return 0;
  // While a hold is in force the pending bit stays set, so the repaint is postponed rather than
  // lost: the first flush after the hold drops to 0 runs it. Several invalidations before that
  // share one update.
  if (!(frame->flags & kFramePendingRepaint) || frame->repaint_hold > 0) return 0;
  table->update_view(frame->view_window);
  frame->flags &= ~kFramePendingRepaint;
  return 1;
}

int Frm_GetClipRect(FrameDrawState* frame, HDC dc, Rect* out) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->get_clip_rect) return 0;
  Rect box{};
  table->get_clip_rect(frame->view_window, dc, &box);
  // The caller receives the host's box as reported, before it is narrowed; only frame->clip gets
  // the part inside the visible rectangle. Passing null for out is allowed when just the clip is
  // wanted.
  if (out) *out = box;
  return Rect_Intersect(&box, &frame->visible, &frame->clip);
}

int Frm_SetClipRect(FrameDrawState* frame, HDC dc, const Rect* rect) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->set_clip_rect || !rect) return 0;
  // The frame keeps the part inside the visible rectangle for its own tests, while the host is
  // given rect unchanged. The answer is 1 whether or not the two overlap.
  Rect_Intersect(rect, &frame->visible, &frame->clip);
  table->set_clip_rect(frame->view_window, dc, rect);
  return 1;
}

// ---- Views and windows ----

int Frm_UiSetTitle(FrameDrawState* frame, StrBuf title, int32_t charset) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->set_title) return 0;
  table->set_title(frame->view_window, title, charset);
  return 1;
}

int Frm_ShowHideScrollBars(FrameDrawState* frame, uint32_t bars, int32_t show) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->show_scroll_bars) return 0;
  table->show_scroll_bars(frame->view_window, bars, show);
  return 1;
}

int Frm_SetScrollPosition(FrameDrawState* frame, uint32_t bars, int32_t position, int32_t page,
                          int32_t total) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->set_scroll_info) return 0;
  table->set_scroll_info(frame->view_window, bars, position, page, total);
  return 1;
}

int Frm_GetViewClientSize(FrameDrawState* frame, int32_t* width, int32_t* height) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->get_view_client_size) return 0;
  table->get_view_client_size(frame->view_window, width, height);
  return 1;
}

int Frm_GetViewLayoutSize(FrameDrawState* frame, int32_t* width, int32_t* height) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->get_view_layout_size) return 0;
  table->get_view_layout_size(frame->view_window, width, height);
  return 1;
}

int Frm_SetCursor(FrameDrawState* frame, int32_t cursor) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->set_cursor) return 0;
  table->set_cursor(frame->view_window, cursor);
  return 1;
}

int Frm_CreateChildView(FrameDrawState* frame, CFrameViewWnd** out_view) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->create_child_view) return 0;
  // The new view comes back only through out_view; the frame record is not updated here, so
  // storing the window in it is left to the caller.
  return table->create_child_view(frame->view->host_window, frame->host_window,
                                  reinterpret_cast<intptr_t>(frame->view_window), out_view);
}

int Frm_SetFramesetLayout(FrameDrawState* frame, void* grid, CFrameViewWnd** children) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->set_frameset_layout) return 0;
  return table->set_frameset_layout(frame->view->host_window, frame->host_window,
                                    frame->view_window, grid, children);
}

int Frm_ValidateView(FrameDrawState* frame) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->validate_view) return 0;
  table->validate_view(frame->view->host_window, frame->host_window, frame->view_window);
  return 1;
}

int Frm_DestroyChildView(FrameDrawState* frame) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->destroy_child_view) return 0;
  table->destroy_child_view(frame->view_window);
  return 1;
}

int Frm_ReparentView(FrameDrawState* frame, int32_t flag) {
  UiPlatformTable* table = TableOf(frame);
  // A top frame has no parent to move under and is refused here, before its parent's window is
  // read below.
  if (!table || !table->reparent_view || !frame->parent) return 0;
  const FrameDrawState* top = frame->view->top_frame;
  // A view without a top frame is tolerated: both of its handles are passed as null. The order is
  // the view's host, the top frame's pair, the parent's window, then this frame's own pair.
  return table->reparent_view(frame->view->host_window, top ? top->host_window : nullptr,
                              top ? top->view_window : nullptr, frame->parent->view_window,
                              frame->host_window, frame->view_window, flag);
}

int Frm_CreateViewAt(FrameDrawState* frame, const Rect* rect, void** out_container,
                     CFrameViewWnd** out_view) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->create_view_at) return 0;
  // Creation is given the view's host window, whereas the destroy, show, move and resize wrappers
  // below pass frame->host_window. Neither output is stored in the frame here, so the caller must
  // record them before using those wrappers.
  return table->create_view_at(frame->view->host_window, frame->view_window, rect, out_container,
                               out_view);
}

int Frm_DestroyViewAt(FrameDrawState* frame) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->destroy_view_at) return 0;
  table->destroy_view_at(frame->host_window, frame->view_window);
  return 1;
}

int Frm_ShowViewAt(FrameDrawState* frame, int32_t show) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->show_view_at) return 0;
  table->show_view_at(frame->host_window, frame->view_window, show);
  return 1;
}

int Frm_MoveView(FrameDrawState* frame, int32_t x, int32_t y) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->move_view) return 0;
  table->move_view(frame->host_window, frame->view_window, x, y);
  return 1;
}

int Frm_ResizeViewAt(FrameDrawState* frame, int32_t width, int32_t height) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->resize_view_at) return 0;
  table->resize_view_at(frame->host_window, frame->view_window, width, height);
  return 1;
}

int Frm_BindFrameView(ViewDrawState* view, CFrameViewWnd* window, FrameDrawState* frame) {
  // The table comes from the view argument, not through the frame, so binding also works for a
  // frame whose view field is not yet set. The host is handed frame->record, the engine's own
  // record, rather than this structure.
  if (!view || !view->table || !view->table->bind_frame_view || !frame) return 0;
  view->table->bind_frame_view(window, frame->record);
  return 1;
}

int Frm_CloseViewWindow(ViewDrawState* view) {
  // Works from the view alone, since no frame is needed to close its host window. The pointer is
  // left in view->host_window afterwards.
  if (!view || !view->table || !view->table->close_view_window) return 0;
  view->table->close_view_window(view->host_window);
  return 1;
}

int Frm_AddSoftKey(FrameDrawState* frame, const uint8_t* label, int32_t length, intptr_t a,
                   intptr_t b, intptr_t c, intptr_t key_data) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->add_soft_key) return 0;
  return table->add_soft_key(frame->view_window, label, length, a, b, c, key_data);
}

int Frm_RemoveSoftKeys(FrameDrawState* frame) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->remove_soft_keys) return 0;
  table->remove_soft_keys(frame->view_window);
  return 1;
}

// ---- Native form controls ----

void* Frm_CreateNativeControl(FrameDrawState* frame, void* description, intptr_t a, intptr_t b) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->create_native_control) return nullptr;
  // The control slots that take no view window, such as this one, use the frame just to find the
  // table; showing, moving, destroying and focusing also pass frame->view_window.
  return table->create_native_control(description, a, b);
}

int Frm_UpdateNativeControl(FrameDrawState* frame, void* control, void* request) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->update_native_control) return 0;
  table->update_native_control(control, request);
  return 1;
}

int Frm_ReadNativeControl(FrameDrawState* frame, void* control, void* query) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->read_native_control) return 0;
  return table->read_native_control(control, query);
}

intptr_t Frm_AddListOption(FrameDrawState* frame, void* select, void* option, intptr_t more) {
  UiPlatformTable* table = TableOf(frame);
  // The slot's result is returned at full pointer width, unlike the int results of its neighbours;
  // callers should not narrow it. An empty slot gives 0.
  if (!table || !table->add_list_option) return 0;
  return table->add_list_option(select, option, more);
}

int Frm_RemoveListOption(FrameDrawState* frame, void* select, void* option, int32_t index) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->remove_list_option) return 0;
  return table->remove_list_option(select, option, index);
}

int Frm_AddOptionGroup(FrameDrawState* frame, void* select, void* group, intptr_t more,
                       void** handle) {
  UiPlatformTable* table = TableOf(frame);
  // When the slot is empty, *handle is not written, so it holds a usable value only if the call
  // got through to the host.
  if (!table || !table->add_option_group) return 0;
  return table->add_option_group(select, group, more, handle);
}

int Frm_RemoveOptionGroup(FrameDrawState* frame, void* select, void* group, void* handle) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->remove_option_group) return 0;
  return table->remove_option_group(select, group, handle);
}

int Frm_ShowNativeControl(FrameDrawState* frame, void* control, intptr_t ignored, int32_t show) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->show_native_control) return 0;
  table->show_native_control(frame->view_window, control, ignored, show);
  return 1;
}

int Frm_MoveNativeControl(FrameDrawState* frame, void* control, intptr_t ignored, int32_t x,
                          int32_t y) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->move_native_control) return 0;
  table->move_native_control(frame->view_window, control, ignored, x, y);
  return 1;
}

int Frm_DestroyControlWindow(FrameDrawState* frame, void* control, intptr_t ignored) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->destroy_native_control) return 0;
  table->destroy_native_control(frame->view_window, control, ignored);
  return 1;
}

int Frm_FocusNativeControl(FrameDrawState* frame, void* control) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->focus_native_control) return 0;
  // The slot takes two further arguments, which this wrapper fixes at 0 and its callers cannot
  // set.
  table->focus_native_control(frame->view_window, control, 0, 0);
  return 1;
}

int Frm_ControlFocusMoved(FrameDrawState* frame, void* old_host, CFrameViewWnd* old_view,
                          void* old_control, void* new_host, CFrameViewWnd* new_view,
                          void* new_control) {
  UiPlatformTable* table = TableOf(frame);
  if (!table || !table->control_focus_moved) return 0;
  // Both the old and the new side are described entirely by the caller's arguments; the frame's
  // own window handles are not consulted.
  table->control_focus_moved(old_host, old_view, old_control, new_host, new_view, new_control);
  return 1;
}

// ---- Tables ----

void Frm_ClearUiTable(UiPlatformTable* table) {
  // Zero bytes make all the slots null, which the wrappers read as "not provided". Clear a table
  // before filling it, because clearing afterwards would wipe the installed slots, and a slot left
  // uninitialised would pass the null tests and be called.
  std::memset(table, 0, sizeof(*table));
}

void Frm_ClearPluginTable(PluginPlatformTable* table) {
  std::memset(table, 0, sizeof(*table));
}
