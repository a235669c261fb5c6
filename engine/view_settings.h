// The host's per-view settings: zoom, text scale, Just-Fit, Smart-Fit,
// the image load area and view options. Each wakes the host.
//
// The load area set here is the margin around the viewport inside which
// decoded image data is kept; setting it applies it to every frame of the
// view at once (Frm_DropImageFramesOutside).
#pragma once

#include <cstdint>

struct EngineInstance;
struct EngineView;

enum : int32_t {
  VIEW_LOAD_AREA_ALL = 0x7FFFFFFF,       // every image is loaded
  VIEW_LOAD_AREA_UNLIMITED = INT32_MIN,  // 0x80000000: the engine's unlimited area
  VIEW_FIT_NONE = 0,
  VIEW_FIT_SMART = 2,
  VIEW_OPTION_RELAYOUT = 0,       // lay the view out again after flag changes
  VIEW_OPTION_BROWSING_MODE = 1,  // after a browsing-mode change
};

// Scales as numerator / denominator (kept as 8.8 fixed point).
void Eng_SetViewZoom(EngineInstance* instance, EngineView* view, int32_t numerator,
                     int32_t denominator);
void Eng_SetViewTextScale(EngineInstance* instance, EngineView* view, int32_t numerator,
                          int32_t denominator);
void Eng_SetViewJustFit(EngineInstance* instance, EngineView* view, int on);
void Eng_SetViewFitMode(EngineInstance* instance, EngineView* view, int32_t mode);
void Eng_SetViewLoadArea(EngineInstance* instance, EngineView* view, int32_t area);
// The third scale (the view's image scale word): numerator / denominator,
// no flag; nothing unless their product is positive.
void Eng_SetViewScale3(EngineInstance* instance, EngineView* view, int32_t numerator,
                       int32_t denominator);
// The style choice: its media bits and the media features they translate
// to, as the engine setting of the same word gives new views.
void Eng_SetViewStyleChoice(EngineInstance* instance, EngineView* view, uint32_t choice);
// The two host values a view carries: word 9 (a host word the frames copy)
// and word 10 (the decode margin around the viewport).
void Eng_SetViewWord9(EngineInstance* instance, EngineView* view, intptr_t value);
void Eng_SetViewWord10(EngineInstance* instance, EngineView* view, int32_t value);
// Flag word B's bit 2 (the option that setting turns off): cleared by on.
void Eng_SetViewWord3Bit2(EngineInstance* instance, EngineView* view, int on);
// Flag word A's bits 0x200 and 0x400 (what the navigation of new documents
// reads): set by on.
void Eng_SetViewWord2Bit512(EngineInstance* instance, EngineView* view, int on);
void Eng_SetViewWord2Bit1024(EngineInstance* instance, EngineView* view, int on);
// Only while the view's top frame has a document: posts the view-option
// message to it (kind 1 first clears the layout-work flag).
void Eng_SetViewOption(EngineInstance* instance, EngineView* view, int32_t kind, int32_t value);
