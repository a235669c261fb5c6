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

constexpr uint32_t kFirstMade = 1, kSecondMade = 2;

SmilTextTransition* TextOf(TransitionInstance* i) { return reinterpret_cast<SmilTextTransition*>(i); }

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
  x->flags |= kFirstMade;
  if (first->width != area.width || first->height != area.height) return false;
  Paint_SnapshotBoxes(x->render, x->render->rootBox, first, -(area.x + view->scroll_x),
                      -(area.y + view->scroll_y));
  if (first->format_code == PIX_FMT_RGB565 && !Pix_ConvertFormat(first, PIX_FMT_TRGB1555))
    return false;
  return Smil_TransitionPixelBytes(first->format_code) != 0;
}

int Start(SmilTransitions* owner, CellRef element, const TransitionRecord*,
          TransitionInstance* instance) {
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
  bool ok = MakeFirstPicture(x, area, view);
  PixelSurface* second = &x->common.picture2;
  if (ok) {
    Pix_InitSurface(second, x->registry);
    Pix_SetFormat(second, x->common.picture1.format_code);
    Pix_SetSize(second, area.width, area.height);
    ok = Pix_AllocPixels(second) != 0;
  }
  if (ok) {
    x->flags |= kSecondMade;
    const Rect all = {0, 0, area.width, area.height};
    Pix_ClearRect(second, &all);
    second->flags |= PIX_FLAG_TRANSPARENCY;
    x->image = Paint_ImageFromSurface(x->page, second, &x->use);
    ok = x->image != 0;
  }
  if (ok) {
    x->stand_in = x->host->build_stand_in(context, element, x->use);
    ok = x->stand_in != 0;
  }
  if (!ok) {
    TakeDown(x, context);
    return kSmilStartGiveUp;
  }
  x->host->repaint(context, element);
  return kSmilStarted;
}

int Step(TransitionInstance* instance, SmilTransitions* owner, CellRef element, int32_t percent) {
  SmilTextTransition* x = TextOf(instance);
  if (x->image == 0) return -1;
  // A scaled copy the use kept would show instead of the frame drawn here.
  ImageUse* use = Paint_Use(x->page, x->use);
  if (MemHandle scaled = use->scaled) {
    use->scaled = nullptr;
    Img_Destroy(scaled);
  }
  MemHandle image = Paint_Image(x->page, x->image)->image;
  if (image == nullptr) return -1;
  const TransitionRecord r = Smil_RecordValues(owner, instance->record);
  if (PixelSurface* frame = Img_LockFrame(image, 0)) {
    Smil_DrawTransitionIn(r.type, r.subtype, r.colour, &x->common.picture1, &x->common.picture2,
                          frame, instance->progress, percent);
  }
  Img_UnlockFrame(image, 0);
  x->host->repaint(owner->hooks.context, element);
  return 0;
}

void End(TransitionInstance* instance, SmilTransitions* owner) {
  SmilTextTransition* x = TextOf(instance);
  void* context = owner->hooks.context;
  TakeDown(x, context);
  x->host->show_element(context, instance->element);
  x->host->repaint(context, instance->element);
}

}  // namespace

int Smil_StartTextTransIn(SmilTransitions* t, CellRef element, CellRef record, PageObject* page,
                          RenderTree* render, FrameRecord* frame, PixelFormatRegistry* registry,
                          const SmilTextTransitionHost* host) {
  const CellRef instance = Smil_NewTransitionInstance(t, int32_t(sizeof(SmilTextTransition)),
                                                      record, element, 0, Step, Start, End);
  if (instance == 0) return 0;
  SmilTextTransition* x = TextOf(Smil_InstanceAt(t, instance));
  x->flags = 0;
  x->stand_in = x->image = x->use = 0;
  x->page = page;
  x->render = render;
  x->frame = frame;
  x->registry = registry;
  x->host = host;
  SmilTransitionWords* words = Smil_TransitionWordsOf(t->tree, element);
  if (words == nullptr || words->transition != 0) {
    Smil_AbandonTransition(t, element, instance);
    return 0;
  }
  words->transition = instance;
  if (!Smil_StartTransition(t, element)) {
    Smil_AbandonTransition(t, element, instance);
    return 0;
  }
  return 1;
}
