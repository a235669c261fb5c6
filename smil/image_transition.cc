#include "smil/image_transition.h"

#include "engine/viewport.h"
#include "imaging/decoded_image.h"
#include "markup/render/render_tree.h"
#include "style/layout/format_driver.h"
#include "style/layout/layout_common.h"
#include "smil/transition_effects.h"
#include "style/images/image_records.h"
#include "style/paint/transition_snapshot.h"

namespace {

// Each bit records that a picture owns pixels, so a start that fails halfway frees just what it
// made.
constexpr uint32_t kFirstMade = 1, kSecondMade = 2;

// The cast holds only for instances allocated at the full size of SmilImageTransition, as
// StartImage does.
SmilImageTransition* ImageOf(TransitionInstance* i) {
  return reinterpret_cast<SmilImageTransition*>(i);
}

// The display format a frame is shown in.
int32_t DisplayFormat(const PixelSurface* frame, MemHandle image) {
  // A converted frame is already in its display format; otherwise the image's table maps the code.
  // The range test guards the table index, and an entry of 0 or less leaves the frame's own code.
  if (frame->flags & PIX_FLAG_CONVERTED) return frame->format_code;
  const DecodedImage* d = Img_LockRecord(image);
  const ImageFormatTable* table = d->owner;
  Img_UnlockRecord(image);
  if (table == nullptr || frame->format_code < 0 || frame->format_code >= PIX_FMT_CODE_LIMIT)
    return frame->format_code;
  const int32_t f = table->display_format[frame->format_code];
  return f > 0 ? f : frame->format_code;
}

// Clearing the flags makes a second call harmless, as when a failed start is followed by an end
// callback.
void FreePictures(SmilImageTransition* x) {
  if (x->flags & kFirstMade) Pix_FreePixels(&x->common.picture1);
  if (x->flags & kSecondMade) Pix_FreePixels(&x->common.picture2);
  x->flags = 0;
}

// The stand-in: one frame of the image's size in `format`, transparent.
MemHandle MakeStandIn(MemHandle image, const PixelSurface* backdrop) {
  const DecodedImage* d = Img_LockRecord(image);
  ImageFormatTable* table = d->owner;
  Img_UnlockRecord(image);
  MemHandle copy = Img_Create(table);
  if (copy == nullptr) return nullptr;
  bool ok = Img_SetFirstFrame(copy, IMG_PURPOSE_TRANSPARENT, backdrop->width, backdrop->height);
  if (ok) {
    PixelSurface* frame = Img_LockFrame(copy, 0);
    // The frame's pixels are released first because Pix_MakeCopy fills the same surface with new
    // ones.
    Pix_FreePixels(frame);
    ok = Pix_MakeCopy(frame, backdrop->format_code, backdrop->width, backdrop->height,
                      const_cast<PixelSurface*>(backdrop)) != 0;
    if (ok) {
      frame->flags |= PIX_FLAG_COMPLETE | PIX_FLAG_CONVERTED | PIX_FLAG_TRANSPARENCY;
      frame->ready_rows = backdrop->height;
    }
    Img_UnlockFrame(copy, 0);
  }
  // Any failure destroys the half-made image here; on success the caller owns the handle returned.
  if (!ok) {
    Img_Destroy(copy);
    return nullptr;
  }
  DecodedImage* cd = Img_LockRecord(copy);
  cd->width = backdrop->width;
  cd->height = backdrop->height;
  cd->current_frame = 0;
  Img_UnlockRecord(copy);
  return copy;
}

// A capture in the pictures' format (a 16-bit screen gives 5-6-5, a 32-bit
// one opaque words, which the keyed format holds as they are).
bool ToFormat(PixelSurface* surface, int32_t format) {
  // Rebinding changes the format label without converting pixels; other mismatches go through
  // Pix_ConvertFormat, and the last test confirms the result.
  if (surface->format_code == PIX_FMT_TRGB32 && format == PIX_FMT_TRGB32_KEYED)
    Pix_RebindFormat(surface, format);
  if (surface->format_code != format && !Pix_ConvertFormat(surface, format)) return false;
  return surface->format_code == format;
}

// Whether the transition's pictures can be made in the format: not one
// with a transparency plane or swapped bytes.
bool PictureFormat(int32_t format) {
  return format == PIX_FMT_TRGB32 || format == PIX_FMT_TRGB32_KEYED || format == PIX_FMT_RGB565 ||
         format == PIX_FMT_TRGB1555 || format == PIX_FMT_RGB565_GKEY;
}

// Start: waits for the whole image; then the pictures (the image and a
// transparent backdrop) and the stand-in: transparent coming in, a copy of
// the image going out.
int StartPictures(SmilTransitions* owner, CellRef element, TransitionInstance* instance,
                  const TransitionRecord* record, bool outgoing) {
  SmilImageTransition* x = ImageOf(instance);
  const CellRef r = Paint_UseRecord(x->page, x->use);
  const ImageRecord* rec = Paint_Image(x->page, r);
  // Failure is tested before readiness, so an image that cannot be completed ends the transition
  // instead of being waited for.
  if (rec->flags & (IMG_REC_FAILED | IMG_REC_NOT_LOADABLE | IMG_REC_PARTIAL)) return kSmilStartGiveUp;
  if (!(rec->flags & IMG_REC_DECODED) || rec->image == nullptr) return kSmilStartNotYet;
  // pushWipe pushes in over what the screen shows under the box, which only
  // a host that captures the screen can give.
  const bool push_in = !outgoing && record->type == SMIL_TRANS_PUSH_WIPE;
  if (push_in && x->capture == nullptr) return kSmilStartGiveUp;
  MemHandle image = rec->image;
  if (Img_FrameCount(image) < 1) return kSmilStartNotYet;
  int32_t index = Img_LockRecord(image)->current_frame;
  Img_UnlockRecord(image);
  // A negative current frame stands for none chosen yet, and the first frame is used.
  if (index < 0) index = 0;
  PixelSurface* frame = Img_LockFrame(image, index);
  if (frame == nullptr || !(frame->flags & PIX_FLAG_COMPLETE)) {
    if (frame) Img_UnlockFrame(image, index);
    return kSmilStartNotYet;
  }
  const int32_t format = DisplayFormat(frame, image);
  // The pictures are made in the format the image shows in; one with a
  // transparency plane or swapped bytes gets none: the transition is
  // abandoned and the image shows directly.
  if (!PictureFormat(format)) {
    Img_UnlockFrame(image, index);
    return kSmilStartGiveUp;
  }
  const int32_t w = frame->width, h = frame->height;
  PixelSurface* first = &x->common.picture1;
  PixelSurface* second = &x->common.picture2;
  Pix_InitSurface(first, frame->registry);
  Pix_InitSurface(second, frame->registry);
  // The first picture is a private copy, so the page's frame can be unlocked straight away and is
  // not drawn on.
  bool ok = Smil_TransitionPixelBytes(format) != 0 && Pix_MakeCopy(first, format, w, h, frame) != 0;
  Img_UnlockFrame(image, index);
  if (ok) x->flags |= kFirstMade;
  if (ok && push_in) {
    ok = x->capture(owner->hooks.context, element, w, h, second) != 0;
    // The flag is set before the size and format are checked: a capture that fails those checks
    // still owns pixels that FreePictures must release.
    if (ok) x->flags |= kSecondMade;
    ok = ok && second->width == w && second->height == h && ToFormat(second, format);
  } else if (ok) {
    // Format and size are set before the allocation, which depends on both.
    Pix_SetFormat(second, format);
    Pix_SetSize(second, w, h);
    ok = Pix_AllocPixels(second) != 0;
    if (ok) {
      x->flags |= kSecondMade;
      const Rect all = {0, 0, w, h};
      Pix_ClearRect(second, &all);
    }
  }
  if (ok) {
    x->target = MakeStandIn(image, outgoing ? first : second);
    ok = x->target != nullptr;
  }
  if (!ok) {
    FreePictures(x);
    return kSmilStartGiveUp;
  }
  ImageUse* use = Paint_Use(x->page, x->use);
  MemHandle old = use->scaled;
  use->scaled = x->target;
  if (old != nullptr) Img_Destroy(old);
  return kSmilStarted;
}

int TransInStart(SmilTransitions* owner, CellRef element, const TransitionRecord* record,
                 TransitionInstance* instance) {
  // An incoming transition waits until its element is shown; the outgoing one makes no such test.
  if (!Smil_ElementShown(owner, element)) return kSmilStartNotYet;
  return StartPictures(owner, element, instance, record, false);
}
int TransOutStart(SmilTransitions* owner, CellRef element, const TransitionRecord* record,
                  TransitionInstance* instance) {
  return StartPictures(owner, element, instance, record, true);
}

int Step(TransitionInstance* instance, SmilTransitions* owner, CellRef element, int32_t percent,
         bool outgoing) {
  SmilImageTransition* x = ImageOf(instance);
  // The image module may have dropped the stand-in (memory ran short).
  if (Paint_Use(x->page, x->use)->scaled != x->target || x->target == nullptr) return -1;
  int32_t type = 0, subtype = 0;
  uint32_t colour = 0;
  Smil_InstanceTypeSubtype(owner, instance, &type, &subtype);
  Smil_InstanceFadeColor(owner, instance, &colour);
  PixelSurface* frame = Img_LockFrame(x->target, 0);
  if (frame != nullptr)
    (outgoing ? Smil_DrawTransitionOut : Smil_DrawTransitionIn)(
        type, subtype, colour, &x->common.picture1, &x->common.picture2, frame,
        instance->progress, percent);
  Img_UnlockFrame(x->target, 0);
  if (x->repaint) x->repaint(owner->hooks.context, element);
  return 0;
}
int TransInStep(TransitionInstance* instance, SmilTransitions* owner, CellRef element,
                int32_t percent) {
  return Step(instance, owner, element, percent, false);
}
int TransOutStep(TransitionInstance* instance, SmilTransitions* owner, CellRef element,
                 int32_t percent) {
  return Step(instance, owner, element, percent, true);
}

// The use shows the page's image again and the pictures go.
void Restore(SmilImageTransition* x) {
  if (x->target != nullptr) {
    ImageUse* use = Paint_Use(x->page, x->use);
    if (use->scaled == x->target) {
      use->scaled = nullptr;
      Img_Destroy(x->target);
    }
    x->target = nullptr;
  }
  FreePictures(x);
}

void TransInEnd(TransitionInstance* instance, SmilTransitions* owner) {
  SmilImageTransition* x = ImageOf(instance);
  Restore(x);
  if (x->repaint) x->repaint(owner->hooks.context, instance->element);
}

// Gone out: the box is hidden until the element ends.
void TransOutEnd(TransitionInstance* instance, SmilTransitions* owner) {
  SmilImageTransition* x = ImageOf(instance);
  const bool started = x->target != nullptr;
  Restore(x);
  if (started && x->hide) x->hide(owner->hooks.context, instance->element);
  if (x->repaint) x->repaint(owner->hooks.context, instance->element);
}

}  // namespace

namespace {

using CaptureFn = int (*)(void*, CellRef, int32_t, int32_t, PixelSurface*);

int StartImage(SmilTransitions* t, CellRef element, CellRef record, PageObject* page, CellRef use,
               void (*repaint)(void*, CellRef), void (*hide)(void*, CellRef), CaptureFn capture,
               bool outgoing) {
  const CellRef instance = Smil_NewTransitionInstance(
      t, int32_t(sizeof(SmilImageTransition)), record, element, 0,
      outgoing ? TransOutStep : TransInStep, outgoing ? TransOutStart : TransInStart,
      outgoing ? TransOutEnd : TransInEnd);
  if (instance == 0) return 0;
  // The fields are filled in before Smil_RunTransition, because the start callback reads the page,
  // use and capture from them.
  SmilImageTransition* x = ImageOf(Smil_InstanceAt(t, instance));
  x->page = page;
  x->use = use;
  x->target = nullptr;
  x->flags = 0;
  x->repaint = repaint;
  x->hide = hide;
  x->capture = capture;
  return Smil_RunTransition(t, element, instance);
}

}  // namespace

int Smil_StartImageTransIn(SmilTransitions* t, CellRef element, CellRef record, PageObject* page,
                           CellRef use, void (*repaint)(void* context, CellRef element),
                           CaptureFn capture) {
  // No hide callback is passed, since an incoming image stays visible at its end.
  return StartImage(t, element, record, page, use, repaint, nullptr, capture, false);
}

int Smil_StartImageTransOut(SmilTransitions* t, CellRef element, CellRef record, PageObject* page,
                            CellRef use, void (*repaint)(void* context, CellRef element),
                            void (*hide)(void* context, CellRef element)) {
  // No capture is passed: the outgoing path draws over a transparent second picture and never asks
  // for the screen.
  return StartImage(t, element, record, page, use, repaint, hide, nullptr, true);
}

int Smil_CaptureArea(FrameRecord* frame, const Rect* rect, PixelSurface* into) {
  const PaintTransitionHooks* hooks = Paint_TransitionHooks();
  // Without a capture hook the answer is 0, the same as for a missing argument; otherwise the
  // hook's own answer is returned.
  if (hooks == nullptr || hooks->capture == nullptr || frame == nullptr || rect == nullptr ||
      into == nullptr)
    return 0;
  return hooks->capture(frame, rect, into);
}

int Smil_ElementBoxRect(RenderTree* render, const Viewport* view, CellRef element_box, Rect* out) {
  *out = Rect{};
  if (render == nullptr || element_box == 0 || Box_Kind(render, element_box) != BOX_KIND_ELEMENT)
    return 0;
  // An element without a principal block yields reference 0, which Smil_BoxPageRect turns down
  // with an empty rectangle.
  return Smil_BoxPageRect(render, view, Box_GetRef(render, element_box, ELEM_PRINCIPAL), out);
}

int Smil_BoxPageRect(RenderTree* render, const Viewport* view, CellRef block, Rect* out) {
  *out = Rect{};
  if (render == nullptr || block == 0 || Box_Kind(render, block) != BOX_KIND_BLOCK) return 0;
  int32_t x = 0, y = 0;
  // Offsets are summed from the parent upwards; the block's own position is added once, at the
  // end.
  if (CellRef parent = lay::Links(render, block)->parent)
    Lay_AddAncestorOffsets(render, parent, &x, &y);
  // With a view the result is relative to its scrolled origin, without one it is unscrolled.
  // Ancestor offsets 40, 100, a scroll of 0, 30 and a block at 5, 10 give 45, 80.
  if (view != nullptr) {
    x -= view->scroll_x;
    y -= view->scroll_y;
  }
  *out = Rect{x + Box_GetI32(render, block, BLOCK_X), y + Box_GetI32(render, block, BLOCK_Y),
              Box_GetI32(render, block, BLOCK_WIDTH), Box_GetI32(render, block, BLOCK_HEIGHT)};
  return 1;
}
