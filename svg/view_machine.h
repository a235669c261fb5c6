// The SVG view of a presentation: the render tree it draws, the build jobs
// that make render nodes from documents, the scan that follows each
// document's first complete build, the documents' animation ticks in due
// order, the user's pan, zoom and rotation, the damaged area, and the
// layout and paint steps the player calls, each in time slices.
//
// The view is installed on an engine (Svg_ViewInstall): from then on every
// presentation of that engine has one, made and freed with it, and the
// presentation's view operations (svg/view_ops.h) reach it.
//
// Does not: fetch, follow links or deliver keys (it posts requests on the
// presentation's queue), or run scripts (the script hook has no work).
//
// Results: 0, -2 the slice is used (call again), -3 more to do later, -5
// absent, -6 out of memory, -8 no time entry, -1 failed.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "svg/presentation.h"

// Update states.
enum : int32_t {
  SVG_VIEW_IDLE = 0,
  SVG_VIEW_START = 1,
  SVG_VIEW_TIMING = 2,
  SVG_VIEW_BUILD = 3,
  SVG_VIEW_SCRIPT = 4,
  SVG_VIEW_FAILED = 6,
};

// DOM events raised into timing graphs.
enum : int32_t { SVG_DOM_ACTIVATE = 7, SVG_DOM_FOCUSIN = 8, SVG_DOM_FOCUSOUT = 9 };

// Installs the view on the engine (its presentations made from now on).
void Svg_ViewInstall(SvgEngine* engine);

// The update state machine: one pass of timing, script hook and build.
int Svg_ViewUpdateStep(SvgView* view);
int32_t Svg_ViewState(const SvgView* view);
int32_t Svg_ViewTime(const SvgView* view);
// The first time entry's due time when it is active and not later than the
// view time, else the view time.
int32_t Svg_ViewCurrentTime(const SvgView* view);
int Svg_ViewFirstDue(const SvgView* view);
// 0 when due, the ms to the first active entry, 0x7FFFFFFF when none.
int32_t Svg_ViewNextWake(const SvgView* view);
int Svg_ViewHasWork(const SvgView* view);
// 1 when the view's only work is builds that wait for more of their
// documents (no scan, no running time, nothing to lay out or repaint).
int Svg_ViewOnlyBuildsWait(const SvgView* view);
int Svg_ViewLayoutPending(const SvgView* view);
void Svg_ViewAddDamage(SvgView* view, const Rect* rect);
void Svg_ViewClearDamage(SvgView* view);
// Every time entry becomes active, due at the earlier of its own time and t.
void Svg_ViewReleaseWaiting(SvgView* view, int32_t t);
// A document's time: the view time minus the view time it was attached at.
int32_t Svg_ViewDocumentTime(const SvgView* view, const SvgDocument* document);
int Svg_ViewBeginEnd(SvgView* view, SvgDocument* document, CellRef element, int32_t offset,
                     int end);
// Raises a DOM event (SVG_DOM_*) on the element of that document: nothing
// without an id; 0 or the timing's error.
int Svg_ViewRaiseEvent(SvgView* view, int32_t code, SvgDocument* document, CellRef element);
// The render tree, for tests and the player's boxes.
SvgRenderTree* Svg_ViewTree(SvgView* view);
// The frame record text is drawn for (the plug-in instance's).
void Svg_ViewSetTextContext(SvgView* view, void* frame);
// 1 once a script, handler or event attribute was met.
int32_t Svg_ViewScripted(const SvgView* view);
