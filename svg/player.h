// The SVG player: what one SVG plug-in instance runs. It owns the surface
// the view paints into and the rectangle of it the host has not copied yet,
// runs the document clock, and advances the document through a small state
// machine in time slices: drain the presentation's requests, the document
// and view update step, layout, then a white fill and the paint of the
// damaged rectangle. It also offers the viewer's operations: pan (clamped
// to the content), zoom and rotation about the window's centre, reset,
// focus moves, activation, shortcut keys and timed elements by id.
//
// Does not: block or own a thread (the plug-in calls Svg_PlayerStep from its
// timer and re-arms it from Svg_PlayerNextServiceDelay), copy to the host
// (the plug-in does, from the dirty rectangle, never while paintRect is
// set), or deliver pointer input.
//
// Results: 0, -2 the slice is used, -3 more to do later, -5 not applicable,
// -6 out of memory, -8 the document must be dropped, -1 failed.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "imaging/pixel_surface.h"
#include "svg/presentation.h"

struct SvgPlayer;

// A key event: kind 1 is a key, code the host's key code.
struct SvgKeyEvent {
  int32_t kind;
  int32_t code;
};

// What the plug-in keeps for all its instances.
struct SvgPluginGlobals {
  SvgEngine* engine;
  PixelFormatRegistry* registry;  // the page services' pixel formats
  int32_t constrain_pan;          // 1: panning stops at the content's edges
  int (*open_url)(SvgPlayer* player, StrAtom url, StrAtom target);
  int (*key_command)(SvgPlayer* player, const SvgKeyEvent* event);
};

struct SvgClock {
  int32_t paused;
  int32_t step;           // ms
  int32_t document_time;  // ms
  uint32_t last_tick;     // engine ticks
};

enum : int32_t {
  SVG_PLAYER_NONE = 0,
  SVG_PLAYER_CYCLE = 1,
  SVG_PLAYER_DOCUMENT = 2,
  SVG_PLAYER_REQUESTS = 3,
  SVG_PLAYER_LAYOUT = 4,
  SVG_PLAYER_PREPARE = 5,
  SVG_PLAYER_PAINT = 6,
  SVG_PLAYER_FAILED = 7,
};

using SvgNotifyFn = void (*)(void* context, const SvgRequest* request);

struct SvgPlayer {
  SvgPluginGlobals* globals;
  SvgPresentation* presentation;  // exactly when state is not 0
  int32_t pixel_format;
  int32_t width, height;
  Rect dirty;
  PixelSurface surface;
  SvgClock clock;
  int32_t honour_zoom_and_pan;
  Rect paint_rect;  // set only while a paint pass is half done
  int32_t state;
  int32_t last_result;
  void* notify_context;
  SvgNotifyFn notify;
};

void Svg_ClockInit(SvgClock* clock, uint32_t now);
void Svg_ClockAdvance(SvgClock* clock, uint32_t now);

int Svg_PlayerInit(SvgPlayer* player, SvgPluginGlobals* globals, int32_t pixel_format);
void Svg_PlayerTerm(SvgPlayer* player);
// 1, or 0 (the document closed again; the source stays the caller's).
int Svg_PlayerOpen(SvgPlayer* player, SvgDataSource* source);
void Svg_PlayerClose(SvgPlayer* player);
int Svg_PlayerSetWindowSize(SvgPlayer* player, int32_t width, int32_t height);
int Svg_PlayerStep(SvgPlayer* player);
int32_t Svg_PlayerNextServiceDelay(SvgPlayer* player);
// 1 when the last cycle ended waiting only for more bytes of sources that
// announce their data (the plug-in's stream) or whose progress can be read
// (loads over the engine's loader): no timer need ask again.
int Svg_PlayerWaitsForData(const SvgPlayer* player);
// While it waits so: the number of awaited loads whose progress is read,
// and the sum of their progress counts, which changes when bytes, a type or
// the end of one come (the player then wants a service).
int32_t Svg_PlayerWatchedLoads(const SvgPlayer* player);
uint32_t Svg_PlayerLoadProgress(const SvgPlayer* player);
void Svg_PlayerGetDirty(const SvgPlayer* player, Rect* out);
void Svg_PlayerAddDirty(SvgPlayer* player, const Rect* rect);
void Svg_PlayerClearDirty(SvgPlayer* player);
int Svg_PlayerInvalidate(SvgPlayer* player);
int Svg_PlayerInvalidateRect(SvgPlayer* player, const Rect* rect);
int Svg_PlayerRestartPass(SvgPlayer* player);
// The step each axis may pan by (see the file).
int32_t Svg_PlayerClampPan(int32_t w0, int32_t w1, int32_t c0, int32_t c1, int32_t d);
int Svg_PlayerPan(SvgPlayer* player, int32_t dx, int32_t dy);
int Svg_PlayerScrollIntoView(SvgPlayer* player, const Rect* rect);
int Svg_PlayerZoom(SvgPlayer* player, int32_t percent);
int Svg_PlayerZoomAbout(SvgPlayer* player, int32_t percent, int32_t x, int32_t y);
int Svg_PlayerRotate(SvgPlayer* player, int32_t degrees);
int Svg_PlayerRotateAbout(SvgPlayer* player, int32_t degrees, int32_t x, int32_t y);
int Svg_PlayerResetView(SvgPlayer* player);
int Svg_PlayerHasFocus(SvgPlayer* player);
int Svg_PlayerFocusNext(SvgPlayer* player);
int Svg_PlayerFocusPrevious(SvgPlayer* player);
// Moves the focus to the node and adds its box to the dirty rectangle.
int Svg_PlayerSetFocus(SvgPlayer* player, CellRef node);
int Svg_PlayerActivateFocus(SvgPlayer* player);
int Svg_PlayerShortcutKey(SvgPlayer* player, int32_t character);
int Svg_PlayerKeyToShortcut(SvgPlayer* player, const SvgKeyEvent* event);
int Svg_PlayerDispatchKey(SvgPlayer* player, const SvgKeyEvent* event);
int Svg_PlayerBeginElement(SvgPlayer* player, const char* id, int32_t length);
int Svg_PlayerEndElement(SvgPlayer* player, const char* id, int32_t length);
void Svg_PlayerPause(SvgPlayer* player);
void Svg_PlayerResume(SvgPlayer* player);
void Svg_PlayerTogglePause(SvgPlayer* player);
int Svg_PlayerIsPaused(const SvgPlayer* player);
int32_t Svg_PlayerStepClock(SvgPlayer* player);
void Svg_PlayerSetNotify(SvgPlayer* player, SvgNotifyFn function, void* context);
// The focused element's box in surface coordinates; 0, or -5 without focus.
int Svg_PlayerFocusBox(SvgPlayer* player, Rect* out);
