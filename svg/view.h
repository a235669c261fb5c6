// What the animation tick needs of the SVG view that shows a document: the
// document time, error reporting, the view's render tree and the store of
// its link records, and two requests for elements whose reference changed.
//
// Does not: run a view. The view owns the record and fills the hooks when it
// is made; a view without hooks reports document time 0, drops errors, and
// answers -5 to both requests (nothing is claimed done).
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/tree_store.h"
#include "svg/containers.h"

struct SvgBuildQueue;
struct SvgDocument;
struct SvgPaintJob;
struct SvgRenderTree;
struct SvgView;

struct SvgViewHooks {
  int32_t (*document_time)(SvgView* view);  // milliseconds from document time 0
  void (*report_error)(SvgView* view, SvgDocument* document, int32_t result);
  // An image element's reference changed: fetch its resource again. 0 or < 0.
  int (*request_resource)(SvgView* view, SvgDocument* document, CellRef element);
  // A use element's reference changed: build its instance again. 0 or < 0.
  int (*rebuild_element)(SvgView* view, SvgDocument* document, CellRef element);
  // Registers an element as focusable with the view's link records; 0 or -6.
  int (*register_focusable)(SvgView* view, SvgDocument* document, CellRef element);
  // Something outside the element's nodes changed (a gradient): draw again.
  void (*invalidate)(SvgView* view);
  // Tells the host about the document (a notify code) without putting it in
  // error; 0 or -6.
  int (*notify)(SvgView* view, SvgDocument* document, int32_t code);
};

struct SvgView {
  const SvgViewHooks* hooks;         // null until the view fills them
  SvgRenderTree* tree;               // the render tree the view draws
  TreeStore* links;                  // the view's link records
  void* owner;                       // the presentation, for the hooks
  SvgBuildQueue* builds = nullptr;   // the build jobs (svg/build.h), null without
  SvgPaintJob* paint_job = nullptr;  // the update and paint passes' job (svg/update.h)
  Rect damage = {0, 0, 0, 0};        // what the build and update steps damaged, pixels
  int32_t pan_x = 0, pan_y = 0;      // the pan: where the shown part starts, pixels
  // Documents being built and fetches in flight: the view is ready to be
  // shown once both are settled.
  SvgPendingCounts pending = {2, 0, 0, 0, 0};
  SvgUserTransform user_transform = {};      // the user's pan, zoom and rotation
  SvgTimeList times = {nullptr, 0};          // documents by the time they are next due
  struct SvgViewMachine* machine = nullptr;  // the installed view's state, or null
  int32_t time_origin = 0;  // the view time the document being ticked was attached at
};

int32_t Svg_DocumentTime(SvgView* view);
void Svg_ViewReportError(SvgView* view, SvgDocument* document, int32_t result);
int Svg_ViewRequestResource(SvgView* view, SvgDocument* document, CellRef element);
int Svg_ViewRebuildElement(SvgView* view, SvgDocument* document, CellRef element);
int Svg_ViewRegisterFocusable(SvgView* view, SvgDocument* document, CellRef element);
// 0 also when the view has no hook for it.
int Svg_ViewNotify(SvgView* view, SvgDocument* document, int32_t code);
