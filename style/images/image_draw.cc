// The size rule, scaled copies, element and list images with their
// placeholders, and background images.
#include "style/images/image_draw.h"

#include <algorithm>
#include <cstdlib>

#include "base/random.h"
#include "engine/page.h"
#include "imaging/decoded_image.h"
#include "style/images/image_host.h"
#include "style/images/image_internal.h"
#include "style/images/image_records.h"

namespace {

const ImageHost* H() {
  return Paint_ImageHost();
}

// The placeholder frame: sunken, one pixel.
constexpr uint32_t kBevelColours[4] = {0x808080, 0xC0C0C0, 0xC0C0C0, 0x808080};
constexpr int32_t kBevelStyles[4] = {111, 111, 111, 111};
constexpr int32_t kIconInset = 5;   // the icon's place from the box's corner
constexpr int32_t kTextGap = 10;    // from the box's left edge past the icon to the text
constexpr uint32_t kNoColour = 0xFF000000;

// Falls back to the surface's own code when the image has no format table, the code is out of
// range or the table entry is not positive, so callers can pass the result straight to a copy
// without checking it. The record is locked only long enough to read the owner pointer.
int32_t DisplayFormat(const PixelSurface* s, MemHandle image) {
  const DecodedImage* d = Img_LockRecord(image);
  const ImageFormatTable* table = d->owner;
  Img_UnlockRecord(image);
  if (table == nullptr || s->format_code < 0 || s->format_code >= PIX_FMT_CODE_LIMIT)
    return s->format_code;
  const int32_t f = table->display_format[s->format_code];
  return f > 0 ? f : s->format_code;
}

// A converted surface passes without a table lookup. MakeScaledImage sets that flag on its copies,
// so they are blitted as they are and not converted a second time.
bool InDisplayFormat(const PixelSurface* s, MemHandle image) {
  return (s->flags & PIX_FLAG_CONVERTED) || DisplayFormat(s, image) == s->format_code;
}

// A negative current frame becomes 0, so the result can be used to lock a frame. It does not prove
// that the frame exists: callers check the frame count or a null lock.
int32_t CurrentFrame(MemHandle image) {
  const int32_t current = Img_LockRecord(image)->current_frame;
  Img_UnlockRecord(image);
  return current < 0 ? 0 : current;
}

// Rows of the frame that may be shown: all of a complete frame or of a
// frame after the first, else the decoded ones.
int32_t ReadyRows(const PixelSurface* s, int32_t frame) {
  if ((s->flags & PIX_FLAG_COMPLETE) || frame > 0) return s->height;
  return std::clamp(s->ready_rows, 0, s->height);
}

// Converts rows of the frame into rows of the drawn rectangle, rounding up: 10 ready rows of a
// 30-row frame drawn 50 high give (500 + 29) / 30 = 17. The product is taken in 64 bits so that
// large sizes cannot overflow, and a frame without height gives 0 instead of a division by zero.
int32_t ScaleRowsUp(int32_t rows, int32_t to, int32_t from) {
  if (from <= 0) return 0;
  return int32_t((int64_t(rows) * to + from - 1) / from);
}

// Frees the temporary pixels on every way out of the scope. The flag is set right after
// Pix_InitSurface and before the copy is tried, so a failed copy is released too, while a surface
// that was never initialised is left alone.
struct TempSurface {
  PixelSurface s;
  bool made = false;
  ~TempSurface() {
    if (made) Pix_FreePixels(&s);
  }
};

// Blits a band (in rectangle coordinates) of a temporary copy of part of
// the frame; the copy is scaled to the rectangle's full size.
int BlitArea(const ImageDrawTarget* t, PixelSurface* frame, int32_t format, const Rect* rect,
             const Rect* area, int32_t ready) {
  // Both values count rows of the rectangle, so a band that starts below the ready rows gives zero
  // or less, and nothing is copied for it.
  const int32_t rows = std::min(area->height, ready - area->y);
  if (rows <= 0) return IMG_DRAW_OK;
  TempSurface temp;
  Pix_InitSurface(&temp.s, frame->registry);
  temp.made = true;
  // The copy covers the full height of the band, ready or not; the destination below is cut to the
  // ready rows, which keeps undecoded pixels off the screen.
  if (!Pix_MakeCopyOfArea(&temp.s, format, rect->width, rect->height, area, frame))
    return IMG_DRAW_NO_MEMORY;
  const Rect dest = {rect->x + area->x, rect->y + area->y, area->width, rows};
  Frm_BlitSurface(t->frame, t->dc, &temp.s, &dest, 0, 0);
  return IMG_DRAW_OK;
}

// Draws a frame by a direct blit, one scaled copy of the whole rectangle, or bands of the visible
// part. The budget limits the pixels handled at once: 0 means no limit, a positive value limits
// only the copies, and a negative one limits the direct blit as well. A frame that cannot be
// locked or has no size yields IMG_DRAW_NOT_YET, while a rectangle wholly out of sight counts as
// drawn.
int DrawSurface(const ImageDrawTarget* t, MemHandle image, int32_t index, int32_t budget,
                const Rect* rect) {
  PixelSurface* frame = Img_LockFrame(image, index);
  if (frame == nullptr) return IMG_DRAW_NOT_YET;
  // Releases the frame on each return below. It is declared after the null check, so a lock that
  // gave no frame is not released here.
  struct Unlock {
    MemHandle image;
    int32_t index;
    ~Unlock() { Img_UnlockFrame(image, index); }
  } unlock{image, index};
  if (frame->width <= 0 || frame->height <= 0) return IMG_DRAW_NOT_YET;
  Rect visible;
  if (!Rect_Intersect(rect, &t->frame->visible, &visible)) return IMG_DRAW_OK;
  const int32_t format = DisplayFormat(frame, image);
  // Widened before the sign is changed, because the most negative 32-bit value has no positive
  // counterpart in 32 bits.
  const int64_t magnitude = budget < 0 ? -int64_t(budget) : budget;
  const int64_t pixels = int64_t(rect->width) * rect->height;
  const bool all_visible = Rect_Equals(&visible, rect) != 0;
  const int32_t ready = ScaleRowsUp(ReadyRows(frame, index), rect->height, frame->height);
  // The direct blit needs the exact size and the display format. With a negative budget the
  // rectangle must also be fully visible and within the limit, otherwise it goes on to the bands.
  if (rect->width == frame->width && rect->height == frame->height && InDisplayFormat(frame, image) &&
      (budget >= 0 || (all_visible && pixels <= magnitude))) {
    const Rect dest = {rect->x, rect->y, rect->width, std::min(rect->height, ready)};
    if (dest.height > 0) Frm_BlitSurface(t->frame, t->dc, frame, &dest, 0, 0);
    return IMG_DRAW_OK;
  }
  if (budget == 0 || (all_visible && pixels <= magnitude)) {
    const Rect whole = {0, 0, rect->width, rect->height};
    return BlitArea(t, frame, format, rect, &whole, ready);
  }
  // Bands of the visible part, each within the budget.
  const int32_t vx = visible.x - rect->x, vy = visible.y - rect->y;
  // As many full-width rows as the budget holds. With a budget of 10000 and a visible part of 300
  // by 200, each band is 33 rows high, giving six bands and a last one of 2 rows.
  int32_t band_h = int32_t(std::min<int64_t>(magnitude / visible.width, visible.height));
  int32_t band_w = visible.width;
  // One visible row is already wider than the budget, so rows are split as well: a budget of 100
  // and a width of 250 give pieces of 100, 100 and 50. The minimum of 1 keeps both loops moving
  // forward.
  if (band_h == 0) {
    band_h = 1;
    band_w = int32_t(std::max<int64_t>(magnitude, 1));
  }
  // Coordinates here are relative to the rectangle, as BlitArea expects. The loop ends at the
  // first band below the ready rows, since later ones would have nothing to show.
  for (int32_t y = vy; y < vy + visible.height && y < ready; y += band_h) {
    for (int32_t x = vx; x < vx + visible.width; x += band_w) {
      const Rect area = {x, y, std::min(band_w, vx + visible.width - x),
                         std::min(band_h, vy + visible.height - y)};
      const int result = BlitArea(t, frame, format, rect, &area, ready);
      if (result != IMG_DRAW_OK) return result;
    }
  }
  return IMG_DRAW_OK;
}

// The source a use draws: its scaled copy, else the record's image.
MemHandle Source(PageObject* p, CellRef u) {
  // The returned handle still belongs to the use or the record. SetScaled destroys the copy it
  // replaces, so don't hold a result from here across a call that changes the scaled copy.
  const ImageUse* use = Paint_Use(p, u);
  if (use->scaled != nullptr) return use->scaled;
  return Paint_Image(p, Paint_UseRecord(p, u))->image;
}

// A one-frame image holding the frame at a size in its display format.
MemHandle MakeScaledImage(MemHandle image, int32_t index, int32_t width, int32_t height) {
  const DecodedImage* d = Img_LockRecord(image);
  ImageFormatTable* table = d->owner;
  Img_UnlockRecord(image);
  // The copy gets the source's format table, so a display format looked up through either image
  // comes from the same table.
  MemHandle copy = Img_Create(table);
  if (copy == nullptr) return nullptr;
  PixelSurface* frame = Img_LockFrame(image, index);
  bool ok = frame != nullptr && Img_SetFirstFrame(copy, IMG_PURPOSE_TRANSPARENT, width, height);
  if (ok) {
    const int32_t format = DisplayFormat(frame, image);
    PixelSurface* target = Img_LockFrame(copy, 0);
    // The pixels that came with the new first frame are released before Pix_MakeCopy fills the
    // same surface with the scaled ones.
    Pix_FreePixels(target);
    ok = Pix_MakeCopy(target, format, width, height, frame) != 0;
    // These flags make ReadyRows report the full height and InDisplayFormat accept the copy, so it
    // is drawn whole and without another conversion.
    if (ok) target->flags |= PIX_FLAG_COMPLETE | PIX_FLAG_CONVERTED;
    Img_UnlockFrame(copy, 0);
  }
  if (frame != nullptr) Img_UnlockFrame(image, index);
  if (!ok) {
    Img_Destroy(copy);
    return nullptr;
  }
  DecodedImage* cd = Img_LockRecord(copy);
  cd->width = width;
  cd->height = height;
  cd->current_frame = 0;
  Img_UnlockRecord(copy);
  return copy;
}

// Takes ownership of the new image; null just drops the old one. The use is changed before the old
// image is destroyed, so it never refers to a destroyed copy.
void SetScaled(PageObject* p, CellRef u, MemHandle scaled) {
  ImageUse* use = Paint_Use(p, u);
  MemHandle old = use->scaled;
  use->scaled = scaled;
  if (old != nullptr) Img_Destroy(old);
}

// Tiles a surface over the area from an origin (relative to the area).
void Tile(const ImageDrawTarget* t, PixelSurface* tile, const Rect* area, int32_t ox, int32_t oy,
          bool rx, bool ry) {
  if (tile->flags & PIX_FLAG_COMPLETE) {
    Frm_TileSurface(t->frame, t->dc, tile, area, ox, oy, rx, ry);
    return;
  }
  // A partly decoded tile: its ready rows at every place.
  const int32_t ready = ReadyRows(tile, 0);
  if (ready <= 0 || tile->width <= 0) return;
  int32_t x0 = area->x + ox, y0 = area->y + oy;
  // Moves the start back by whole tiles to the area's left edge or less than a tile beyond it,
  // except that a positive exact multiple lands one full tile before it. An offset of 25 with
  // 10-pixel tiles becomes -5, and -25 also becomes -5. A tile that ends up wholly outside is
  // dropped by the intersection below.
  if (rx) x0 -= ((x0 - area->x) / tile->width + (x0 > area->x ? 1 : 0)) * tile->width;
  // The height cannot be 0 here, because the ready rows were above 0 and are clamped to the
  // height.
  if (ry) y0 -= ((y0 - area->y) / tile->height + (y0 > area->y ? 1 : 0)) * tile->height;
  for (int32_t y = y0; y < area->y + area->height; y += tile->height) {
    for (int32_t x = x0; x < area->x + area->width; x += tile->width) {
      // Only the ready rows are drawn, but the places stay a full tile height apart, so the
      // pattern does not shift as more rows are decoded.
      Rect dest = {x, y, tile->width, ready}, cut;
      if (Rect_Intersect(&dest, area, &cut))
        Frm_BlitSurface(t->frame, t->dc, tile, &cut, cut.x - x, cut.y - y);
      if (!rx) break;
    }
    if (!ry) break;
  }
}

// The use's alternative text beside the icon, in the element's colour and
// the page's default font, a little below the box's top.
void DrawAltText(PageObject* p, const ImageDrawTarget* t, CellRef u, const Rect* box,
                 int32_t icon_width) {
  const ImageHost* h = H();
  StrBuf text = Paint_Use(p, u)->text;
  // The font and colour hooks are required for any text. The height, charset and direction hooks
  // are optional and count as 0 when absent.
  if (text == nullptr || h->default_font == nullptr || h->text_colour == nullptr) return;
  CQZ3Font* font = h->default_font(h->context, p);
  const uint32_t colour = h->text_colour(h->context, p, u);
  if (font == nullptr || colour == kNoColour) return;
  const int32_t line = h->font_height != nullptr ? h->font_height(h->context, p) : 0;
  // Centres a line in a low box but goes no further down than the icon's inset. With a line of 12,
  // a box of 20 gives 4, a box of 100 gives 5 instead of 44, and a box lower than the line gives
  // 0.
  const int32_t offset = std::clamp((box->height - line) / 2, 0, kIconInset);
  const int32_t x = box->x + icon_width + kTextGap;
  const int32_t width = box->x + box->width - x;
  if (width <= 0) return;
  const int32_t charset = h->charset != nullptr ? h->charset(h->context, p) : 0;
  const uint32_t bidi = h->bidi_flags != nullptr ? h->bidi_flags(h->context, p, u) : 0;
  Frm_DrawText(t->frame, t->dc, font, reinterpret_cast<const uint8_t*>(*text), Str_BufLength(text),
               charset, x, box->y + offset, width, box->height - offset, colour, bidi);
}

}  // namespace

// ---- Size rule ----

void Paint_ScaleBySetting(int32_t* width, int32_t* height, int32_t scale) {
  // The scale is in 256ths, so 384 turns 100 into 150. A positive size never shrinks below 1, and
  // zero or negative values are left as they are.
  if (*width > 0) *width = std::max(1, Num_MulDivSaturate(*width, scale, 256));
  if (*height > 0) *height = std::max(1, Num_MulDivSaturate(*height, scale, 256));
}

void Paint_FitImageSize(PageObject* p, int32_t* width, int32_t* height, int32_t width_unit,
                        int32_t height_unit) {
  // A -1 in either dimension leaves both untouched: neither the scale nor the size limit is
  // applied.
  if (*width == -1 || *height == -1) return;
  const int32_t scale = ImgInternal_Setting(p, IMG_SET_IMAGE_SCALE);
  if (scale != 256 && scale > 0) {
    // A dimension given in percent is not scaled, but it still goes through the size limit at the
    // end.
    if (*width >= 1 && width_unit != IMG_UNIT_PERCENT)
      *width = std::max(1, Num_MulDivSaturate(*width, scale, 256));
    if (*height >= 1 && height_unit != IMG_UNIT_PERCENT)
      *height = std::max(1, Num_MulDivSaturate(*height, scale, 256));
  }
  Paint_LimitImageSize(p, width, height);
}

void Paint_LimitImageSize(PageObject* p, int32_t* width, int32_t* height) {
  int32_t most_w = 0, most_h = 0;
  Paint_GetMaxImageSize(p, &most_w, &most_h);
  // INT32_MAX means no limit, and a negative limit counts as 0. The height check below sees the
  // already reduced values, and each step shrinks the other side in proportion: 400 by 300 under a
  // limit of 200 by 75 becomes 200 by 150, then 100 by 75. The divisor is above a limit of at
  // least 0, so it cannot be 0.
  if (most_w != INT32_MAX && *width > std::max(most_w, 0)) {
    most_w = std::max(most_w, 0);
    *height = Num_MulDivSaturate(*height, most_w, *width);
    *width = most_w;
  }
  if (most_h != INT32_MAX && *height > std::max(most_h, 0)) {
    most_h = std::max(most_h, 0);
    *width = Num_MulDivSaturate(*width, most_h, *height);
    *height = most_h;
  }
}

void Paint_AdjustImageSize(PageObject* p, int32_t* width, int32_t* height, int32_t width_unit,
                           int32_t height_unit) {
  Paint_FitImageSize(p, width, height, width_unit, height_unit);
}

void Paint_ScaleStyleImageSize(PageObject* p, int32_t* width, int32_t* height) {
  // The text scale comes first and the image scale and limit after it, so the two scales multiply.
  // Scaled copies and background tiles both take their size from here and must keep doing so to
  // match.
  const int32_t scale = ImgInternal_Setting(p, IMG_SET_TEXT_SCALE);
  if (scale > 0 && scale != 256) Paint_ScaleBySetting(width, height, scale);
  Paint_AdjustImageSize(p, width, height, IMG_UNIT_PIXELS, IMG_UNIT_PIXELS);
}

// ---- Scaled copies ----

int Paint_PrepareScaledFrame(PageObject* p, CellRef u, const ImageBackground* background,
                             int animated, int32_t width, int32_t height) {
  // Returns 0 only when making a copy failed; 1 also covers the cases where no copy is needed or
  // possible yet.
  const CellRef r = Paint_UseRecord(p, u);
  ImageRecord* rec = Paint_Image(p, r);
  if (!(rec->flags & IMG_REC_DISPLAYABLE) || rec->image == nullptr) return 1;
  MemHandle image = rec->image;
  const int32_t frames = Img_FrameCount(image);
  int32_t index = 0;
  if (animated) {
    // An animated request copies the current frame of an image with at least two frames. Otherwise
    // only a fully decoded single-frame image is copied, because a copy is marked complete and
    // would freeze a half-decoded picture.
    if (frames < 2) return 1;
    index = Img_LockRecord(image)->current_frame;
    Img_UnlockRecord(image);
    if (index < 0) return 1;
  } else if (!(rec->flags & IMG_REC_DECODED) || frames != 1) {
    return 1;
  }
  ImageUse* use = Paint_Use(p, u);
  const int32_t kind = use->kind;
  if (kind == IMG_USE_LIST) return 1;
  // A style use works out its own size, ignoring the one passed in, and keeps any copy it already
  // has. An element's copy is kept only while its size matches; otherwise it is dropped first, so
  // that Source returns to the record's image if no new copy turns out to be needed.
  if (kind == IMG_USE_STYLE) {
    if (use->scaled != nullptr) return 1;
    width = rec->width;
    height = rec->height;
    Paint_ScaleStyleImageSize(p, &width, &height);
  } else if (use->scaled != nullptr) {
    if (Img_Width(use->scaled) == width && Img_Height(use->scaled) == height) return 1;
    SetScaled(p, u, nullptr);
  }
  if (width <= 0 || height <= 0) return 1;
  rec = Paint_Image(p, r);
  // The decoded image already has the wanted size and display format, so a copy would only cost
  // memory.
  if (!animated && width == rec->decode_width && height == rec->decode_height) {
    PixelSurface* s = Img_LockFrame(image, 0);
    const bool ready = s != nullptr && InDisplayFormat(s, image);
    Img_UnlockFrame(image, 0);
    if (ready) return 1;
  }
  MemHandle copy = MakeScaledImage(image, index, width, height);
  // For a small tile repeated both ways, the single copy is replaced by a larger one that holds
  // many repetitions. If that fails the result is null and is handled as a failed copy below.
  if (copy != nullptr && kind == IMG_USE_STYLE && background != nullptr &&
      background->repeat == IMG_REPEAT_BOTH && (width <= IMG_TINY_TILE || height <= IMG_TINY_TILE)) {
    MemHandle tiled = Img_MakeTiled(copy, IMG_PRETILE_SIZE, IMG_PRETILE_SIZE);
    Img_Destroy(copy);
    copy = tiled;
  }
  if (copy == nullptr) {
    // The flag outlives this call: Paint_DrawImageFrame then reports no image and the placeholder
    // shows the broken icon, until a later copy succeeds.
    Paint_Use(p, u)->flags |= IMG_USE_SCALE_FAILED;
    return 0;
  }
  SetScaled(p, u, copy);
  Paint_Use(p, u)->flags &= ~IMG_USE_SCALE_FAILED;
  return 1;
}

// ---- Element and list images ----

int Paint_DrawImageFrame(PageObject* p, const ImageDrawTarget* t, CellRef u, const Rect* rect) {
  const CellRef r = Paint_UseRecord(p, u);
  const ImageRecord* rec = Paint_Image(p, r);
  if (rec->state == IMG_STATE_WAITING || (rec->flags & IMG_REC_FAILED) ||
      (Paint_Use(p, u)->flags & IMG_USE_SCALE_FAILED))
    return IMG_DRAW_NO_IMAGE;
  MemHandle source = Source(p, u);
  if (source == nullptr) return IMG_DRAW_NO_IMAGE;
  if (!(rec->flags & IMG_REC_SIZE_KNOWN) || Img_FrameCount(source) < 1) return IMG_DRAW_NOT_YET;
  if (rect->width <= 0 || rect->height <= 0) return IMG_DRAW_OK;
  return DrawSurface(t, source, CurrentFrame(source), ImgInternal_Setting(p, IMG_SET_PIXEL_BUDGET),
                     rect);
}

void Paint_DrawImagePlaceholder(PageObject* p, const ImageDrawTarget* t, CellRef u, const Rect* box) {
  const CellRef r = Paint_UseRecord(p, u);
  const ImageRecord* rec = Paint_Image(p, r);
  const ImageUse* use = Paint_Use(p, u);
  // The order matters: an image that cannot be loaded keeps its own icon even if it is also marked
  // failed. Only the loading case can be suppressed by the page.
  int32_t icon_index = IMG_ICON_LOADING;
  if (rec->flags & IMG_REC_NOT_LOADABLE) {
    icon_index = IMG_ICON_NO_SOURCE;
  } else if ((rec->flags & (IMG_REC_FAILED | IMG_REC_PARTIAL)) || (use->flags & IMG_USE_SCALE_FAILED)) {
    icon_index = IMG_ICON_BROKEN;
  } else if (p->flags & PAGE_NO_LOADING_ICON) {
    return;  // a page that shows images only once they come
  }
  // Rows of the image already shown cover the top of the box.
  int32_t covered = 0;
  MemHandle source = Source(p, u);
  if (source != nullptr && (rec->flags & IMG_REC_SIZE_KNOWN) && !(rec->flags & IMG_REC_FAILED) &&
      !(use->flags & IMG_USE_SCALE_FAILED) && Img_FrameCount(source) > 0) {
    const int32_t index = CurrentFrame(source);
    PixelSurface* s = Img_LockFrame(source, index);
    // Rounded the same way as in DrawSurface, so the placeholder starts where the image rows end.
    // With 25 of 100 rows ready and a box 60 high, 15 rows are covered.
    if (s != nullptr) covered = ScaleRowsUp(ReadyRows(s, index), box->height, s->height);
    Img_UnlockFrame(source, index);
  }
  if (covered >= box->height) return;
  // Only the clip is cut to the uncovered rows. Icon, text and frame are still placed from the
  // whole box, so they stay put while the image grows over them.
  const Rect below = {box->x, box->y + covered, box->width, box->height - covered};
  // Nothing has been changed yet, so the early return below needs no restoring. Any return added
  // after the clips are set must put both of them back.
  Rect saved = t->frame->clip;
  Rect clip;
  if (!Rect_Intersect(&saved, &below, &clip)) return;
  // The target's own clip keeps the alternative text inside the box: text
  // wider than the box would stay on the screen beside the image once the
  // image arrives and only the box is painted again.
  Rect target_clip{};
  const bool own_clip = Frm_GetClipRect(t->frame, t->dc, &target_clip) != 0;
  // The target's clip is replaced only when the old one could be read, since otherwise there would
  // be nothing to restore.
  if (own_clip) Frm_SetClipRect(t->frame, t->dc, &clip);
  t->frame->clip = clip;
  const ImageHost* h = H();
  MemHandle icon = h->icon != nullptr ? h->icon(h->context, p, icon_index) : nullptr;
  int32_t icon_width = 0;
  if (icon != nullptr && Img_FrameCount(icon) > 0) {
    PixelSurface* s = Img_LockFrame(icon, 0);
    if (s != nullptr) {
      const Rect dest = {box->x + kIconInset, box->y + kIconInset, s->width, s->height};
      Frm_BlitSurface(t->frame, t->dc, s, &dest, 0, 0);
      icon_width = s->width;
    }
    Img_UnlockFrame(icon, 0);
  }
  // Drawn after the icon because the text starts past the icon's width; without an icon that width
  // is 0 and the text moves left. The frame comes last and so lies over both.
  DrawAltText(p, t, u, box, icon_width);
  Rect inner = *box;
  Rect_Inset(&inner, 1, 1);
  Frm_DrawBevel(t->frame, t->dc, box, &inner, kBevelColours, kBevelStyles);
  if (own_clip) Frm_SetClipRect(t->frame, t->dc, &target_clip);
  t->frame->clip = saved;
}

int Paint_DrawImageUse(PageObject* p, const ImageDrawTarget* t, CellRef u, const Rect* box) {
  const ImageWork work(p);
  // The copy comes first because both drawing steps below look it up through Source. Its result
  // can be ignored, as a failure is recorded in the use's flags, which both steps read.
  if (ImgInternal_Setting(p, IMG_SET_SCALED_COPIES) != 0)
    Paint_PrepareScaledFrame(p, u, nullptr, 0, box->width, box->height);
  Paint_DrawImagePlaceholder(p, t, u, box);
  return Paint_DrawImageFrame(p, t, u, box);
}

// Without a placeholder, a list image that is not ready leaves its box unpainted, and the caller
// learns of it only from the result.
int Paint_DrawListImage(PageObject* p, const ImageDrawTarget* t, CellRef u, const Rect* box) {
  return Paint_DrawImageFrame(p, t, u, box);
}

// ---- Backgrounds ----

int Paint_DrawBackgroundImage(PageObject* p, const ImageDrawTarget* t, const Rect* area,
                              const Rect* positioning, const ImageBackground* bg) {
  if (bg == nullptr || bg->use == 0) return IMG_DRAW_NO_IMAGE;
  const ImageWork work(p);
  const CellRef u = bg->use;
  const CellRef r = Paint_UseRecord(p, u);
  if (ImgInternal_Setting(p, IMG_SET_SCALED_COPIES) != 0)
    Paint_PrepareScaledFrame(p, u, bg, 0, 0, 0);
  Rect seen;
  // Only a background that is in view is touched and freed from deferral. This comes before the
  // early returns, so it also happens for an image that cannot be drawn yet.
  if (Rect_Intersect(area, &t->frame->visible, &seen)) {
    Paint_TouchImageUse(p, u);
    Paint_ClearDecodeDeferral(p, u);
  }
  ImageRecord* rec = Paint_Image(p, r);
  MemHandle source = Source(p, u);
  const bool from_copy = Paint_Use(p, u)->scaled != nullptr;
  if (source == nullptr || !(rec->flags & IMG_REC_SIZE_KNOWN) || Img_FrameCount(source) < 1)
    return IMG_DRAW_NOT_YET;
  const int32_t index = CurrentFrame(source);
  // Taken from the record and not from the source, because a copy may hold several repetitions and
  // its size would not be that of one tile.
  int32_t tile_w = rec->width, tile_h = rec->height;
  Paint_ScaleStyleImageSize(p, &tile_w, &tile_h);
  if (tile_w <= 0 || tile_h <= 0) return IMG_DRAW_NOT_YET;
  PixelSurface* frame = Img_LockFrame(source, index);
  // Unlike element images, a background is not drawn from a partly decoded frame.
  if (frame == nullptr || !(frame->flags & PIX_FLAG_COMPLETE)) {
    Img_UnlockFrame(source, index);
    return IMG_DRAW_NOT_YET;
  }
  // The tile grows by the number of repetitions in the copy. With scaled copies on, the copy was
  // made at tile size: a 4-pixel tile in a 64-pixel copy gives 4 * 16 = 64, which matches the
  // frame. With them off, it was tiled at decoded size, so a 4-pixel image shown at 8 gives 8 * 16
  // = 128 and the copy is stretched.
  if (from_copy) {
    // A copy may hold several repetitions of the image.
    const int32_t unit_w = ImgInternal_Setting(p, IMG_SET_SCALED_COPIES) != 0 ? tile_w : rec->decode_width;
    const int32_t unit_h = ImgInternal_Setting(p, IMG_SET_SCALED_COPIES) != 0 ? tile_h : rec->decode_height;
    if (unit_w > 0 && unit_h > 0) {
      tile_w *= std::max(1, frame->width / unit_w);
      tile_h *= std::max(1, frame->height / unit_h);
    }
  }
  // A percentage applies to the room left over: 50 percent with 200 available and a 60-pixel tile
  // gives 70. The room is negative for a tile larger than the space, so 50 percent of -40 moves it
  // back by 20.
  auto place = [](int32_t value, int32_t unit, int32_t room) {
    return unit == IMG_UNIT_PIXELS ? value : Num_MulDivSaturate(value, room, 100);
  };
  int32_t ox = place(bg->x, bg->x_unit, positioning->width - tile_w) + positioning->x - area->x;
  int32_t oy = place(bg->y, bg->y_unit, positioning->height - tile_h) + positioning->y - area->y;
  // Takes the positioning rectangle's corner out again, so a fixed canvas background is measured
  // from the coordinate origin.
  if (bg->canvas && bg->attachment == IMG_ATTACH_FIXED) {
    ox -= positioning->x;
    oy -= positioning->y;
  }
  const bool rx = bg->repeat == IMG_REPEAT_BOTH || bg->repeat == IMG_REPEAT_X;
  const bool ry = bg->repeat == IMG_REPEAT_BOTH || bg->repeat == IMG_REPEAT_Y;
  const int32_t budget = ImgInternal_Setting(p, IMG_SET_PIXEL_BUDGET);
  const int64_t magnitude = budget < 0 ? -int64_t(budget) : budget;
  int result = IMG_DRAW_OK;
  Rect cut = *area;
  if (!rx && !ry) {
    const Rect once = {area->x + ox, area->y + oy, tile_w, tile_h};
    if (!Rect_Intersect(area, &once, &cut)) {
      Img_UnlockFrame(source, index);
      return IMG_DRAW_OK;
    }
    // The offsets were relative to the area and must now be relative to the cut. A tile 8 pixels
    // into the area moves the cut by 8, leaving an offset of 0; one that starts 5 before the area
    // keeps -5.
    ox -= cut.x - area->x;
    oy -= cut.y - area->y;
  } else if (!rx || !ry) {
    // One direction: the band the tiles run along.
    const Rect band = rx ? Rect{area->x, area->y + oy, area->width, tile_h}
                         : Rect{area->x + ox, area->y, tile_w, area->height};
    if (!Rect_Intersect(area, &band, &cut)) {
      Img_UnlockFrame(source, index);
      return IMG_DRAW_OK;
    }
    ox -= cut.x - area->x;
    oy -= cut.y - area->y;
  }
  const bool tiny = rx && ry && (frame->width <= IMG_TINY_TILE || frame->height <= IMG_TINY_TILE);
  if (tiny) {
    // Released before the source is tiled; this branch returns by itself and must not reach the
    // unlock at the end.
    Img_UnlockFrame(source, index);
    // Tiny repeated tiles: one host call over a pre-tiled copy.
    MemHandle tiled = Img_MakeTiled(source, IMG_PRETILE_SIZE, IMG_PRETILE_SIZE);
    if (tiled == nullptr) return IMG_DRAW_NO_MEMORY;
    PixelSurface* s = Img_LockFrame(tiled, 0);
    if (s != nullptr) Tile(t, s, &cut, ox, oy, rx, ry);
    Img_UnlockFrame(tiled, 0);
    rec = Paint_Image(p, r);
    // Kept only for a single-frame image drawn without a copy. For an animation, a stored copy
    // would go on showing the same frame.
    if (!from_copy && Img_FrameCount(rec->image) == 1) {
      SetScaled(p, u, tiled);  // kept for the next paint
    } else {
      Img_Destroy(tiled);
    }
    return IMG_DRAW_OK;
  }
  if (tile_w == frame->width && tile_h == frame->height && InDisplayFormat(frame, source) &&
      (budget >= 0 || int64_t(tile_w) * tile_h <= magnitude)) {
    Tile(t, frame, &cut, ox, oy, rx, ry);
  } else if (budget == 0 || int64_t(tile_w) * tile_h <= magnitude) {
    TempSurface temp;
    Pix_InitSurface(&temp.s, frame->registry);
    temp.made = true;
    if (Pix_MakeCopy(&temp.s, DisplayFormat(frame, source), tile_w, tile_h, frame)) {
      // Marks the copy complete so that Tile passes it on in one call instead of placing its ready
      // rows one by one.
      temp.s.flags |= PIX_FLAG_COMPLETE;
      Tile(t, &temp.s, &cut, ox, oy, rx, ry);
    } else {
      result = IMG_DRAW_NO_MEMORY;
    }
  } else {
    // A tile larger than the budget: each visible tile place in bands.
    Rect visible;
    if (Rect_Intersect(&cut, &t->frame->visible, &visible)) {
      // Steps back until the first tile starts at or before the visible edge: a start of 50 with
      // 30-pixel tiles and an edge at 10 goes to 20, then -10.
      int32_t x0 = cut.x + ox, y0 = cut.y + oy;
      if (rx) while (x0 > visible.x) x0 -= tile_w;
      if (ry) while (y0 > visible.y) y0 -= tile_h;
      Rect saved = t->frame->clip;
      Rect clip;
      if (Rect_Intersect(&saved, &visible, &clip)) {
        // DrawSurface checks tiles against the frame's visible area and not against the cut, so
        // this clip is what trims tiles that stick out of the background.
        t->frame->clip = clip;
        for (int32_t y = y0; y < visible.y + visible.height && result == IMG_DRAW_OK; y += tile_h) {
          for (int32_t x = x0; x < visible.x + visible.width && result == IMG_DRAW_OK; x += tile_w) {
            const Rect place_rect = {x, y, tile_w, tile_h};
            const int32_t frame_index = index;
            // DrawSurface takes its own lock, so this one is given up for the call and taken again
            // afterwards, which keeps the final unlock balanced. The earlier frame pointer must
            // not be used after this point.
            Img_UnlockFrame(source, index);
            result = DrawSurface(t, source, frame_index, budget, &place_rect);
            Img_LockFrame(source, index);
            if (!rx) break;
          }
          if (!ry) break;
        }
        t->frame->clip = saved;
      }
    }
  }
  Img_UnlockFrame(source, index);
  return result;
}
