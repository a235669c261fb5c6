/*
 * Applies the host's display choices to one view and then wakes the host. Scales and the style
 * choice go through the page's own setters, while plain values and flag bits are written straight
 * into the view. A null view is turned away first, without waking the host. A new load area also
 * walks the view's frames to reschedule their images at once. View options take another path: they
 * are posted as a message to the top frame.
 */
#include "engine/view_settings.h"

#include "engine/frame_services.h"
#include "engine/instance.h"
#include "engine/page_images.h"
#include "engine/posters.h"
#include "engine/views.h"

void Eng_SetViewZoom(EngineInstance* e, EngineView* v, int32_t numerator, int32_t denominator) {
  if (v == nullptr) return;
  Page_SetViewZoomScale(v, numerator, denominator);
  Eng_WakeHost(e);
}

void Eng_SetViewTextScale(EngineInstance* e, EngineView* v, int32_t numerator,
                          int32_t denominator) {
  if (v == nullptr) return;
  Page_SetViewTextScale(v, numerator, denominator);
  Eng_WakeHost(e);
}

void Eng_SetViewJustFit(EngineInstance* e, EngineView* v, int on) {
  if (v == nullptr) return;
  if (on)
    v->display.flags_a |= VIEW_A_FIT;
  else
    v->display.flags_a &= ~uint32_t{VIEW_A_FIT};
  Eng_WakeHost(e);
}

void Eng_SetViewFitMode(EngineInstance* e, EngineView* v, int32_t mode) {
  if (v == nullptr) return;
  v->fit_mode = mode;
  Eng_WakeHost(e);
}

void Eng_SetViewLoadArea(EngineInstance* e, EngineView* v, int32_t area) {
  if (v == nullptr) return;
  // Read before it is overwritten, because shrink needs both values: going from INT32_MIN to -500
  // gives 1, while going to 500 or staying at INT32_MIN gives 0.
  const int32_t old = v->display.load_margin;
  v->display.load_margin = area;
  // Every frame showing a document keeps or drops its decoded images by the
  // new area at once; leaving the unlimited area for a limited one shrinks.
  const int shrink =
      old == VIEW_LOAD_AREA_UNLIMITED && area < 0 && area != VIEW_LOAD_AREA_UNLIMITED;
  const FrameServices* f = e != nullptr ? e->frames : nullptr;
  if (f != nullptr && f->top_frame != nullptr && f->next_frame != nullptr) {
    FrameRecord* top = f->top_frame(f->context, v);
    // The walk hands over both the top frame and the current one and ends at null; a view without
    // frames makes no step.
    for (FrameRecord* frame = top; frame != nullptr; frame = f->next_frame(f->context, top, frame))
      Frm_ScheduleImages(frame, 0, shrink);
  }
  Eng_WakeHost(e);
}

void Eng_SetViewScale3(EngineInstance* e, EngineView* v, int32_t numerator, int32_t denominator) {
  if (v == nullptr) return;
  Page_SetViewImageScale(v, numerator, denominator);
  Eng_WakeHost(e);
}

void Eng_SetViewStyleChoice(EngineInstance* e, EngineView* v, uint32_t choice) {
  if (v == nullptr) return;
  Page_SetViewMediaMask(v, choice);
  Eng_WakeHost(e);
}

void Eng_SetViewWord9(EngineInstance* e, EngineView* v, intptr_t value) {
  if (v == nullptr) return;
  v->display.word_132 = value;
  Eng_WakeHost(e);
}

void Eng_SetViewWord10(EngineInstance* e, EngineView* v, int32_t value) {
  if (v == nullptr) return;
  v->display.decode_margin = value;
  Eng_WakeHost(e);
}

namespace {

// The member pointer selects which flag word of the display block changes, so one body serves both
// words and leaves their other bits alone.
void SetFlag(EngineInstance* e, EngineView* v, uint32_t ViewDisplayBlock::*word, uint32_t bit,
             bool set) {
  if (v == nullptr) return;
  if (set)
    v->display.*word |= bit;
  else
    v->display.*word &= ~bit;
  Eng_WakeHost(e);
}

}  // namespace

void Eng_SetViewWord3Bit2(EngineInstance* e, EngineView* v, int on) {
  SetFlag(e, v, &ViewDisplayBlock::flags_b, VIEW_B_BIT_1, on == 0);
}

void Eng_SetViewWord2Bit512(EngineInstance* e, EngineView* v, int on) {
  SetFlag(e, v, &ViewDisplayBlock::flags_a, VIEW_A_BIT_9, on != 0);
}

void Eng_SetViewWord2Bit1024(EngineInstance* e, EngineView* v, int on) {
  SetFlag(e, v, &ViewDisplayBlock::flags_a, VIEW_A_BIT_10, on != 0);
}

void Eng_SetViewOption(EngineInstance* e, EngineView* v, int32_t kind, int32_t value) {
  // Without a document there is nothing to post to, so the call ends here and the host is not
  // woken.
  if (v == nullptr || v->root == nullptr || v->root->document_load == 0) return;
  if (kind == VIEW_OPTION_BROWSING_MODE) v->state &= ~uint32_t{ENG_VIEW_LAYOUT_WORK};
  const FrameServices* f = e->frames;
  // Navigation is reset before the message is posted, so whoever handles the option finds it
  // already reset.
  if (f != nullptr && f->reset_navigation != nullptr) f->reset_navigation(f->context, v);
  const intptr_t option[4] = {kind, value, -1, -1};
  (void)Eng_PostViewOption(e, v->root, option);
  Eng_WakeHost(e);
}
