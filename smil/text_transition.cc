#include "smil/text_transition.h"

#include "engine/viewport.h"
#include "imaging/decoded_image.h"
#include "imaging/pixel_surface.h"
#include "markup/render/render_tree.h"
#include "smil/image_transition.h"
#include "smil/transition_effects.h"
#include "style/images/image_records.h"
#include "style/paint/transition_snapshot.h"

namespace {

// Bits of the instance's flags, each set once that picture owns pixels, so that FreePictures never
// frees a surface that was not filled.
constexpr uint32_t kFirstMade = 1, kSecondMade = 2;

// Valid only for instances StartText made: they are allocated at the size of SmilTextTransition,
// whose first member is the common part.
SmilTextTransition* TextOf(TransitionInstance* i) {
  return reinterpret_cast<SmilTextTransition*>(i);
}

void FreePictures(SmilTextTransition* x) {
  if (x->flags & kFirstMade) Pix_FreePixels(&x->common.picture1);
  if (x->flags & kSecondMade) Pix_FreePixels(&x->common.picture2);
  x->flags = 0;
}

// The stand-in boxes and the image they show go; the element's own boxes
// show again.
void TakeDown(SmilTextTransition* x, void* context) {
  bool image_free = true;
  if (x->stand_in != 0) {
    image_free = x->host->remove_stand_in(context, x->stand_in) != 0;
    x->stand_in = 0;
  }
  if (x->image != 0 && image_free) Paint_FreeImageRecord(x->page, x->image);
  // Cleared even when the record was kept, so a second teardown does nothing and Step sees that
  // there is no image.
  x->image = x->use = 0;
  FreePictures(x);
}

// The first picture: the screen under the box with the page's boxes
// pictured over it, in a format the fades draw and the screen shows with
// transparency (a 5-6-5 screen copy takes the 1-5-5-5 format).
bool MakeFirstPicture(SmilTextTransition* x, const Rect& area, const Viewport* view) {
  PixelSurface* first = &x->common.picture1;
  Pix_InitSurface(first, x->registry);
  if (!Smil_CaptureArea(x->frame, &area, first)) return false;
  // Set before the checks below, so that a failure in them still gets the captured pixels freed.
  x->flags |= kFirstMade;
  if (first->width != area.width || first->height != area.height) return false;
  // The offset turns page positions into picture positions: with area.x 30 and scroll_x 100 the
  // shift is -130, so page column 130 lands on picture column 0.
  Paint_SnapshotBoxes(x->render, x->render->rootBox, first, -(area.x + view->scroll_x),
                      -(area.y + view->scroll_y));
  if (first->format_code == PIX_FMT_RGB565 && !Pix_ConvertFormat(first, PIX_FMT_TRGB1555))
    return false;
  return Smil_TransitionPixelBytes(first->format_code) != 0;
}

// Sets the pictures and the stand-in up: a transIn's image starts
// transparent, a transOut's as the picture of the boxes.
int StartPictures(SmilTransitions* owner, CellRef element, TransitionInstance* instance,
                  bool outgoing) {
  SmilTextTransition* x = TextOf(instance);
  void* context = owner->hooks.context;
  const PaintTransitionHooks* hooks = Paint_TransitionHooks();
  if (hooks == nullptr || hooks->draw_text == nullptr) return kSmilStartGiveUp;
  const Viewport* view = Frm_GetViewport(x->frame);
  const CellRef box = x->host->element_box(context, element);
  Rect area;
  if (view == nullptr || box == 0 || !Smil_ElementBoxRect(x->render, view, box, &area) ||
      area.width <= 0 || area.height <= 0)
    return kSmilStartGiveUp;
  // From here each stage runs only if the one before succeeded, and any failure reaches the single
  // teardown below. The earlier returns need none, as nothing had been made.
  bool ok = MakeFirstPicture(x, area, view);
  PixelSurface* second = &x->common.picture2;
  if (ok) {
    Pix_InitSurface(second, x->registry);
    // Read after MakeFirstPicture, which may have converted the first picture; both must share one
    // format for the effects.
    Pix_SetFormat(second, x->common.picture1.format_code);
    Pix_SetSize(second, area.width, area.height);
    ok = Pix_AllocPixels(second) != 0;
  }
  if (ok) {
    x->flags |= kSecondMade;
    const Rect all = {0, 0, area.width, area.height};
    Pix_ClearRect(second, &all);
    second->flags |= PIX_FLAG_TRANSPARENCY;
    // A transOut's frame takes the second picture's transparent pixels.
    if (outgoing) x->common.picture1.flags |= PIX_FLAG_TRANSPARENCY;
    x->image = Paint_ImageFromSurface(x->page, outgoing ? &x->common.picture1 : second, &x->use);
    ok = x->image != 0;
  }
  if (ok) {
    x->stand_in = x->host->build_stand_in(context, element, x->use, outgoing);
    ok = x->stand_in != 0;
  }
  // The element's own boxes have not been touched yet, so giving up only has to release what was
  // made here.
  if (!ok) {
    TakeDown(x, context);
    return kSmilStartGiveUp;
  }
  if (outgoing) x->host->hide_element(context, element);
  x->host->repaint(context, element);
  return kSmilStarted;
}

int TransInStart(SmilTransitions* owner, CellRef element, const TransitionRecord*,
                 TransitionInstance* instance) {
  // Tested before anything is made, so this answer leaves nothing to release.
  if (!Smil_ElementShown(owner, element)) return kSmilStartNotYet;
  return StartPictures(owner, element, instance, false);
}
int TransOutStart(SmilTransitions* owner, CellRef element, const TransitionRecord*,
                  TransitionInstance* instance) {
  return StartPictures(owner, element, instance, true);
}

int Step(TransitionInstance* instance, SmilTransitions* owner, CellRef element, int32_t percent,
         bool outgoing) {
  SmilTextTransition* x = TextOf(instance);
  // The image is 0 before a successful start and again after teardown; -1 reports that there is
  // nothing to draw into.
  if (x->image == 0) return -1;
  // A scaled copy the use kept would show instead of the frame drawn here.
  ImageUse* use = Paint_Use(x->page, x->use);
  if (MemHandle scaled = use->scaled) {
    // Detached before it is destroyed, so the use never holds a dead handle.
    use->scaled = nullptr;
    Img_Destroy(scaled);
  }
  MemHandle image = Paint_Image(x->page, x->image)->image;
  if (image == nullptr) return -1;
  int32_t type = 0, subtype = 0;
  uint32_t colour = 0;
  Smil_InstanceTypeSubtype(owner, instance, &type, &subtype);
  Smil_InstanceFadeColor(owner, instance, &colour);
  if (PixelSurface* frame = Img_LockFrame(image, 0)) {
    (outgoing ? Smil_DrawTransitionOut : Smil_DrawTransitionIn)(
        type, subtype, colour, &x->common.picture1, &x->common.picture2, frame,
        instance->progress, percent);
  }
  Img_UnlockFrame(image, 0);
  x->host->repaint(owner->hooks.context, element);
  return 0;
}

// The direction is carried by which callback is installed, and the address also identifies a text
// instance in Smil_TextTransitionStandIn.
int TransInStep(TransitionInstance* instance, SmilTransitions* owner, CellRef element,
                int32_t percent) {
  return Step(instance, owner, element, percent, false);
}
int TransOutStep(TransitionInstance* instance, SmilTransitions* owner, CellRef element,
                 int32_t percent) {
  return Step(instance, owner, element, percent, true);
}

// Shows the element whether or not the start succeeded, since its boxes are hidden until then.
void TransInEnd(TransitionInstance* instance, SmilTransitions* owner) {
  SmilTextTransition* x = TextOf(instance);
  void* context = owner->hooks.context;
  TakeDown(x, context);
  x->host->show_element(context, instance->element);
  x->host->repaint(context, instance->element);
}

// Gone out: the element stays hidden until it ends. One that never started
// was never hidden and shows on.
void TransOutEnd(TransitionInstance* instance, SmilTransitions* owner) {
  SmilTextTransition* x = TextOf(instance);
  void* context = owner->hooks.context;
  // Read before TakeDown, which sets stand_in to 0.
  const bool started = x->stand_in != 0;
  TakeDown(x, context);
  if (started) x->host->take_away(context, instance->element);
  x->host->repaint(context, instance->element);
}

int StartText(SmilTransitions* t, CellRef element, CellRef record, PageObject* page,
              RenderTree* render, FrameRecord* frame, PixelFormatRegistry* registry,
              const SmilTextTransitionHost* host, bool outgoing) {
  const CellRef instance = Smil_NewTransitionInstance(
      t, int32_t(sizeof(SmilTextTransition)), record, element, 0,
      outgoing ? TransOutStep : TransInStep, outgoing ? TransOutStart : TransInStart,
      outgoing ? TransOutEnd : TransInEnd);
  if (instance == 0) return 0;
  SmilTextTransition* x = TextOf(Smil_InstanceAt(t, instance));
  // These must be cleared before Smil_RunTransition, because the callbacks decide from them what
  // exists and what to free.
  x->flags = 0;
  x->stand_in = x->image = x->use = 0;
  x->page = page;
  x->render = render;
  x->frame = frame;
  x->registry = registry;
  x->host = host;
  return Smil_RunTransition(t, element, instance);
}

}  // namespace

int Smil_StartTextTransIn(SmilTransitions* t, CellRef element, CellRef record, PageObject* page,
                          RenderTree* render, FrameRecord* frame, PixelFormatRegistry* registry,
                          const SmilTextTransitionHost* host) {
  return StartText(t, element, record, page, render, frame, registry, host, false);
}

CellRef Smil_TextTransitionStandIn(SmilTransitions* t, CellRef element) {
  const CellRef instance = t->tree != nullptr ? Smil_ElementInstance(t, element) : 0;
  if (instance == 0) return 0;
  TransitionInstance* common = Smil_InstanceAt(t, instance);
  // Instances of other kinds lack the text fields, so the step callback is checked before the
  // cast. An instance that has not started gives 0 as well.
  if (common->step != TransInStep && common->step != TransOutStep) return 0;
  return TextOf(common)->stand_in;
}

// Differs from the transIn entry only in the last argument, which selects the three transOut
// callbacks.
int Smil_StartTextTransOut(SmilTransitions* t, CellRef element, CellRef record, PageObject* page,
                           RenderTree* render, FrameRecord* frame, PixelFormatRegistry* registry,
                           const SmilTextTransitionHost* host) {
  return StartText(t, element, record, page, render, frame, registry, host, true);
}
