/*
 * Advances one document through clock, requests, update, layout and paint, and keeps the pixels
 * the host copies. Svg_PlayerStep runs that loop and returns when a slice is used up, a step fails
 * or a cycle ends; the state field tells the next call where to go on. Damage travels from the
 * presentation into paint_rect, is cleared and painted there, and joins dirty when the paint is
 * complete. Operations that change the view, the focus or the window size first call
 * Svg_PlayerRestartPass, so that no half-done pass goes on over changed data.
 * Svg_PlayerNextServiceDelay then tells the caller when to step again.
 */
#include "svg/player.h"

#include <cstring>

#include "port/clock.h"
#include "svg/raster/raster_target.h"
#include "svg/raster/results.h"
#include "svg/view_machine.h"

namespace {

// The largest int32_t, so a plain less-than picks the earlier of two wake times even when one of
// them is this value.
constexpr int32_t kNever = 0x7FFFFFFF;
constexpr uint32_t kWhite = 0x00FFFFFF;

void NoNotify(void*, const SvgRequest*) {}

SvgView* ViewOf(SvgPlayer* player) { return &player->presentation->view; }

bool HasDocument(const SvgPlayer* player) { return player->presentation != nullptr; }

// Needs a presentation, because the new size is passed on to it. A window with zero width or
// height gets no pixels and still counts as success; 0 is returned only when the allocation fails.
// The new surface starts white, and all of it is both invalidated for painting and marked dirty
// for the host.
int AllocSurface(SvgPlayer* player) {
  Pix_FreePixels(&player->surface);
  Pix_SetFormat(&player->surface, player->pixel_format);
  Pix_SetSize(&player->surface, player->width, player->height);
  if (player->width > 0 && player->height > 0 && !Pix_AllocPixels(&player->surface)) return 0;
  const Rect whole{0, 0, player->width, player->height};
  if (player->width > 0 && player->height > 0) Ras_FillSurfaceRect(&player->surface, &whole, kWhite);
  Svg_PresentationResize(player->presentation, player->width, player->height, 0);
  Svg_PresentationInvalidate(player->presentation);
  Svg_PlayerAddDirty(player, &whole);
  return 1;
}

// The context is the player that PumpRequests passes along with this function. Without an open_url
// callback the link counts as handled, so the queue goes on.
int OpenUrlThunk(void* context, StrAtom url, StrAtom target) {
  auto* player = static_cast<SvgPlayer*>(context);
  return player->globals->open_url ? player->globals->open_url(player, url, target) : 0;
}

// Serves queued requests in order until the queue is empty or one gives a non-zero result. A
// return of 0 can also mean that the document is gone, so the caller must test HasDocument before
// it uses the presentation again.
int PumpRequests(SvgPlayer* player) {
  SvgPresentation* p = player->presentation;
  SvgRequest request;
  while (Svg_PresentationPopRequest(p, &request)) {
    int result = 0;
    switch (request.kind) {
      case SVG_REQUEST_FETCH:
        result = Svg_PlayerRunFetch(p, &request);
        break;
      case SVG_REQUEST_FOLLOW_LINK:
        result = Svg_PlayerFollowLink(p, request.link.ref, OpenUrlThunk, player);
        break;
      case SVG_REQUEST_NOTIFY:
        player->notify(player->notify_context, &request);
        // A missing required item turns into the result on which Svg_PlayerStep closes the
        // document; other notifications leave the result at 0.
        if (request.notify.value.code == SVG_NOTIFY_REQUIRED_MISSING) result = SVG_MALFORMED;
        break;
      case SVG_REQUEST_KEY: {
        SvgKeyEvent event{request.key.kind, request.key.code};
        result = player->globals->key_command ? player->globals->key_command(player, &event) : 0;
        break;
      }
      case SVG_REQUEST_DOCUMENT_EVENT:
        player->notify(player->notify_context, &request);
        break;
      case SVG_REQUEST_PAUSE:
        Svg_PlayerPause(player);
        break;
      case SVG_REQUEST_RESUME:
        Svg_PlayerResume(player);
        break;
      default:
        break;
    }
    Svg_PresentationReleaseRequest(p, &request);
    // A key command may have closed the document.
    if (!HasDocument(player)) return 0;
    // The requests behind this one stay queued for a later call.
    if (result != 0) return result;
  }
  return 0;
}

// With honour_zoom_and_pan at 0 the document has no say and magnifying is allowed. Pan, zoom and
// rotation ask here; Svg_PlayerResetView does not.
bool AllowsMagnify(SvgPlayer* player) {
  return !player->honour_zoom_and_pan || Svg_PresentationAllowsMagnify(player->presentation);
}

}  // namespace

// Starts unpaused at document time 0, with a step of 100 ms for Svg_PlayerStepClock.
void Svg_ClockInit(SvgClock* clock, uint32_t now) { *clock = SvgClock{0, 100, 0, now}; }

void Svg_ClockAdvance(SvgClock* clock, uint32_t now) {
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
  // 32.
  if (!clock->paused) clock->document_time += int32_t(now - clock->last_tick);
  // Moved on while paused too, so that paused time is never added later.
  clock->last_tick = now;
}

int Svg_PlayerInit(SvgPlayer* player, SvgPluginGlobals* globals, int32_t pixel_format) {
  // Zeroing leaves no presentation and empty rectangles, which Svg_PlayerClose relies on even if
  // nothing was ever opened.
  std::memset(static_cast<void*>(player), 0, sizeof(*player));
  player->globals = globals;
  player->pixel_format = pixel_format;
  Pix_InitSurface(&player->surface, globals->registry);
  player->honour_zoom_and_pan = 1;
  player->state = SVG_PLAYER_NONE;
  player->notify_context = player;
  // The callback is never null, so PumpRequests calls it without a test.
  player->notify = NoNotify;
  Svg_ClockInit(&player->clock, Port_GetEngineTicks());
  return 1;
}

void Svg_PlayerTerm(SvgPlayer* player) {
  Svg_PlayerClose(player);
  Pix_TermSurface(&player->surface);
}

// Replaces any open document. The presentation has to exist before AllocSurface, which resizes it,
// and a failure after that point goes through Svg_PlayerClose, so state and presentation are reset
// together.
int Svg_PlayerOpen(SvgPlayer* player, SvgDataSource* source) {
  Svg_PlayerClose(player);
  player->presentation = Svg_EngineNewPresentation(player->globals->engine);
  if (player->presentation == nullptr) return 0;
  player->state = SVG_PLAYER_CYCLE;
  if (!AllocSurface(player) || Svg_PresentationOpen(player->presentation, source) != 0) {
    Svg_PlayerClose(player);
    return 0;
  }
  // Restarts the clock after loading has begun, so the document starts at time 0 and unpaused,
  // whatever the former one left behind.
  Svg_ClockInit(&player->clock, Port_GetEngineTicks());
  Svg_PresentationSetTime(player->presentation, 0);
  return 1;
}

// Can be called with no document open. Width and height are kept, so the next Svg_PlayerOpen
// allocates a surface for the same window.
void Svg_PlayerClose(SvgPlayer* player) {
  if (player->presentation) Svg_EngineFreePresentation(player->presentation);
  player->presentation = nullptr;
  player->state = SVG_PLAYER_NONE;
  player->paint_rect = Rect{0, 0, 0, 0};
  Pix_FreePixels(&player->surface);
  player->dirty = Rect{0, 0, 0, 0};
}

// Negative sizes become 0. Without a document only the size is stored, for a later open. With one,
// the running pass is abandoned before its surface is replaced; if the new surface can't be
// allocated the document is closed and 0 returned.
int Svg_PlayerSetWindowSize(SvgPlayer* player, int32_t width, int32_t height) {
  Pix_FreePixels(&player->surface);
  player->dirty = Rect{0, 0, 0, 0};
  player->width = width < 0 ? 0 : width;
  player->height = height < 0 ? 0 : height;
  if (!HasDocument(player)) return 1;
  Svg_PlayerRestartPass(player);
  if (!AllocSurface(player)) {
    Svg_PlayerClose(player);
    return 0;
  }
  return 1;
}

// Each turn of the loop runs one state. A return with SVG_OUT_OF_TIME leaves the state as it is,
// so the next call resumes the same step. Other errors lead to SVG_PLAYER_FAILED, except a
// malformed document, which is closed.
int Svg_PlayerStep(SvgPlayer* player) {
  for (;;) {
    // Read again on each turn, since serving requests may have closed the document.
    SvgPresentation* p = player->presentation;
    switch (player->state) {
      case SVG_PLAYER_NONE:
        return 0;
      case SVG_PLAYER_CYCLE:
        // Time is sampled once per cycle, so the update, layout and paint of a pass work from the
        // same document time unless an element is begun or ended by id in between.
        Svg_ClockAdvance(&player->clock, Port_GetEngineTicks());
        Svg_PresentationSetTime(p, player->clock.document_time);
        player->state = SVG_PLAYER_REQUESTS;
        break;
      case SVG_PLAYER_REQUESTS: {
        int result = PumpRequests(player);
        if (!HasDocument(player)) return 0;
        if (result == 0) {
          player->state = SVG_PLAYER_DOCUMENT;
        } else if (result == SVG_MALFORMED) {
          // Closing sets SVG_PLAYER_NONE, so the next turn returns 0.
          Svg_PlayerClose(player);
        } else if (result == SVG_OUT_OF_TIME) {
          return result;
        } else {
          player->state = SVG_PLAYER_FAILED;
          return result;
        }
        break;
      }
      case SVG_PLAYER_DOCUMENT: {
        int result = Svg_PresentationStep(p);
        // The view is updated only after a document step that did not fail or use up the slice.
        // SVG_ABSENT from the view leaves the document's result alone; other values are merged
        // with it.
        if (result == 0 || result == SVG_LATER || result == SVG_RUN_AGAIN) {
          int view = Svg_ViewUpdateStep(&p->view);
          if (view != SVG_ABSENT) result = Svg_MergeResult(result, view);
        }
        // Asks the caller for another call; the state is unchanged, so that call repeats this
        // step.
        if (result == SVG_RUN_AGAIN) result = SVG_OUT_OF_TIME;
        // Kept past layout and paint: it is what the finished cycle returns, and
        // Svg_PlayerWaitsForData reads it.
        player->last_result = result;
        if (result == 0 || result == SVG_LATER) {
          // Requests raised by the update are served first, followed by another update, so layout
          // starts only when the queue is empty.
          player->state =
              Svg_PresentationHasRequests(p) ? SVG_PLAYER_REQUESTS : SVG_PLAYER_LAYOUT;
        } else if (result == SVG_OUT_OF_TIME) {
          return result;
        } else {
          player->state = SVG_PLAYER_FAILED;
          return result;
        }
        break;
      }
      case SVG_PLAYER_LAYOUT: {
        int result = Svg_PresentationLayoutStep(p);
        if (result == 0) {
          player->state = SVG_PLAYER_PREPARE;
        } else if (result == SVG_OUT_OF_TIME) {
          return result;
        } else {
          player->state = SVG_PLAYER_FAILED;
          return result;
        }
        break;
      }
      // A state of its own, so the white fill happens once per pass. A paint that needs several
      // slices re-enters at SVG_PLAYER_PAINT and keeps what it has already drawn.
      case SVG_PLAYER_PREPARE: {
        GeoRect damage{};
        Svg_PresentationGetDamage(p, &damage);
        player->paint_rect = Rect{damage.x, damage.y, damage.width, damage.height};
        if (!Rect_IsEmpty(&player->paint_rect))
          Ras_FillSurfaceRect(&player->surface, &player->paint_rect, kWhite);
        player->state = SVG_PLAYER_PAINT;
        break;
      }
      case SVG_PLAYER_PAINT: {
        int result = 0;
        // With no damage the cycle ends here without painting.
        if (!Rect_IsEmpty(&player->paint_rect)) {
          const GeoRect rect{player->paint_rect.x, player->paint_rect.y, player->paint_rect.width,
                             player->paint_rect.height};
          GeoRect out{};
          result = Svg_PresentationPaintStep(p, &player->surface, &rect, &out);
        }
        if (result == 0) {
          // The host learns of the area only now that it is complete. Clearing paint_rect
          // afterwards marks the pass as done.
          Svg_PlayerAddDirty(player, &player->paint_rect);
          player->paint_rect = Rect{0, 0, 0, 0};
          player->state = SVG_PLAYER_CYCLE;
          return player->last_result;
        }
        if (result == SVG_OUT_OF_TIME) return result;
        player->state = SVG_PLAYER_FAILED;
        return result;
      }
      // A failed player stays failed until its document is closed or another one is opened;
      // Svg_PlayerRestartPass does not revive it.
      default:
        return SVG_FAILED;
    }
  }
}

// Returns 0 for service at once, a delay in ticks, or kNever when no timer is needed.
int32_t Svg_PlayerNextServiceDelay(SvgPlayer* player) {
  if (!HasDocument(player)) return kNever;
  SvgPresentation* p = player->presentation;
  int32_t wake = Svg_PresentationNextWake(p);
  const int32_t view = Svg_ViewNextWake(&p->view);
  if (view < wake) wake = view;
  // Wake times count from the clock's last advance, so the ticks since then are taken off: a wake
  // of 40 with 15 ticks gone leaves 25, and with 50 gone it is overdue and gives 0.
  if (wake != kNever) {
    const int32_t left =
        wake - int32_t(Port_GetEngineTicks() - player->clock.last_tick);
    return left >= 0 ? left : 0;
  }
  if (Svg_PresentationHasRequests(p) || Svg_PresentationNoDamage(p) == 0) return 0;
  // Work that only waits for announced data needs no timer; other view work is served at once.
  if (Svg_ViewHasWork(&p->view) && !Svg_PlayerWaitsForData(player)) return 0;
  return kNever;
}

// All conditions must hold: the last update ended in SVG_LATER, loads are pending, none of them is
// polled, no resource walk is under way, and the view has nothing but waiting builds. Otherwise
// the timer has to keep running.
int Svg_PlayerWaitsForData(const SvgPlayer* player) {
  if (!HasDocument(player) || player->last_result != SVG_LATER) return 0;
  const SvgPresentation* p = player->presentation;
  return p->resources.pending > 0 && p->resources.polled == 0 && !p->resources.walking &&
                 Svg_ViewOnlyBuildsWait(&p->view)
             ? 1
             : 0;
}

int32_t Svg_PlayerWatchedLoads(const SvgPlayer* player) {
  return Svg_PlayerWaitsForData(player) ? player->presentation->resources.watched : 0;
}

uint32_t Svg_PlayerLoadProgress(const SvgPlayer* player) {
  return HasDocument(player) ? Svg_ResourceLoadProgress(&player->presentation->resources) : 0;
}

void Svg_PlayerGetDirty(const SvgPlayer* player, Rect* out) { *out = player->dirty; }

void Svg_PlayerAddDirty(SvgPlayer* player, const Rect* rect) {
  Rect joined;
  Rect_Union(&player->dirty, rect, &joined);
  player->dirty = joined;
}

void Svg_PlayerClearDirty(SvgPlayer* player) { player->dirty = Rect{0, 0, 0, 0}; }

int Svg_PlayerInvalidate(SvgPlayer* player) {
  if (!HasDocument(player)) return 0;
  Svg_PresentationInvalidate(player->presentation);
  return 0;
}

int Svg_PlayerInvalidateRect(SvgPlayer* player, const Rect* rect) {
  if (!HasDocument(player)) return 0;
  const GeoRect r{rect->x, rect->y, rect->width, rect->height};
  Svg_PresentationInvalidateRect(player->presentation, &r);
  return 0;
}

// Drops a pass that is under way and starts again from SVG_PLAYER_CYCLE. With no document, or
// after a failure, it changes nothing.
int Svg_PlayerRestartPass(SvgPlayer* player) {
  if (player->state == SVG_PLAYER_NONE || player->state == SVG_PLAYER_FAILED) return 0;
  Svg_PresentationAbandonPass(player->presentation);
  // A half-painted surface is painted again from its damage.
  if (!Rect_IsEmpty(&player->paint_rect)) {
    // SVG_PLAYER_PREPARE has already taken this damage and filled it white, so it is handed back
    // to the view; otherwise the area could stay white or half drawn.
    Svg_ViewAddDamage(ViewOf(player), &player->paint_rect);
    player->paint_rect = Rect{0, 0, 0, 0};
  }
  player->state = SVG_PLAYER_CYCLE;
  return 0;
}

// Limits a move d of the window w0..w1 over the content c0..c1 on one axis. The result never
// exceeds d and never has the opposite sign.
int32_t Svg_PlayerClampPan(int32_t w0, int32_t w1, int32_t c0, int32_t c1, int32_t d) {
  if (d > 0) {
    // With window 0..100 and content -20..150, a d of 80 is cut to 50, where the far edges meet.
    // Content 30..90 already ends inside the window, so the room is 30, until the near edges meet.
    const int32_t room = w1 < c1 ? c1 - w1 : c0 - w0;
    if (room >= d) return d;
    return room >= 0 ? room : 0;
  }
  // The mirror case, with negative room. Content -20..150 cuts a d of -50 to -20. Content 10..150
  // gives a room of 50, which is positive, so the window does not move.
  const int32_t room = c0 < w0 ? c0 - w0 : c1 - w1;
  if (room > 0) return 0;
  return room > d ? room : d;
}

int Svg_PlayerPan(SvgPlayer* player, int32_t dx, int32_t dy) {
  // A zero move returns before the restart, so it does not throw away a running pass.
  if ((dx == 0 && dy == 0) || !HasDocument(player)) return 0;
  if (!AllowsMagnify(player)) return 0;
  Svg_PlayerRestartPass(player);
  if (player->globals->constrain_pan) {
    GeoRect box{};
    Svg_PresentationContentBox(player->presentation, &box);
    dx = Svg_PlayerClampPan(0, player->width, box.x, box.x + box.width, dx);
    dy = Svg_PlayerClampPan(0, player->height, box.y, box.y + box.height, dy);
  }
  Svg_PresentationPan(player->presentation, dx, dy);
  return 0;
}

int Svg_PlayerScrollIntoView(SvgPlayer* player, const Rect* r) {
  // Gives the smallest move that shows one axis of the rectangle. In a window of 100, a start of
  // -15 gives -15, a start of 20 with size 30 gives 0, and a start of 90 with size 30 gives 20.
  // Svg_PlayerPan may still clamp or refuse the move.
  auto step = [](int32_t start, int32_t size, int32_t window) {
    if (start < 0) return start;
    if (start + size < window) return 0;
    return start + size - window;
  };
  return Svg_PlayerPan(player, step(r->x, r->width, player->width),
                       step(r->y, r->height, player->height));
}

int Svg_PlayerZoomAbout(SvgPlayer* player, int32_t percent, int32_t x, int32_t y) {
  if (!HasDocument(player) || !AllowsMagnify(player)) return 0;
  Svg_PlayerRestartPass(player);
  Svg_PresentationZoomAbout(player->presentation, percent, x, y);
  Svg_PresentationInvalidate(player->presentation);
  return 0;
}

int Svg_PlayerZoom(SvgPlayer* player, int32_t percent) {
  return Svg_PlayerZoomAbout(player, percent, player->width / 2, player->height / 2);
}

int Svg_PlayerRotateAbout(SvgPlayer* player, int32_t degrees, int32_t x, int32_t y) {
  if (!HasDocument(player) || !AllowsMagnify(player)) return 0;
  Svg_PlayerRestartPass(player);
  Svg_PresentationRotateAbout(player->presentation, degrees, x, y);
  Svg_PresentationInvalidate(player->presentation);
  return 0;
}

int Svg_PlayerRotate(SvgPlayer* player, int32_t degrees) {
  return Svg_PlayerRotateAbout(player, degrees, player->width / 2, player->height / 2);
}

int Svg_PlayerResetView(SvgPlayer* player) {
  if (!HasDocument(player)) return 0;
  Svg_PlayerRestartPass(player);
  Svg_PresentationResetTransform(player->presentation);
  Svg_PresentationInvalidate(player->presentation);
  return 0;
}

int Svg_PlayerHasFocus(SvgPlayer* player) {
  if (!HasDocument(player)) return 0;
  CellRef focus = 0;
  Svg_PresentationFocused(player->presentation, &focus);
  return focus != 0 ? 1 : 0;
}

// Writes to out only when it returns 0. No document, no focus and no box for the focused element
// all give SVG_ABSENT.
int Svg_PlayerFocusBox(SvgPlayer* player, Rect* out) {
  if (!HasDocument(player)) return SVG_ABSENT;
  CellRef focus = 0;
  Svg_PresentationFocused(player->presentation, &focus);
  if (focus == 0) return SVG_ABSENT;
  GeoRect box{};
  if (Svg_PresentationElementBox(player->presentation, focus, &box) != 0) return SVG_ABSENT;
  *out = Rect{box.x, box.y, box.width, box.height};
  return 0;
}

int Svg_PlayerSetFocus(SvgPlayer* player, CellRef node) {
  if (!HasDocument(player)) return 0;
  Rect old;
  // The old box has to be read before the focus moves. Both boxes become dirty, so the host copies
  // the place the focus left as well as the one it reached.
  if (Svg_PlayerFocusBox(player, &old) == 0) Svg_PlayerAddDirty(player, &old);
  Svg_PresentationSetFocus(player->presentation, node);
  Rect box;
  if (Svg_PlayerFocusBox(player, &box) == 0) Svg_PlayerAddDirty(player, &box);
  return 0;
}

namespace {

int MoveFocus(SvgPlayer* player, bool forward) {
  if (!HasDocument(player)) return 0;
  Svg_PlayerRestartPass(player);
  CellRef focus = 0, next = 0;
  Svg_PresentationFocused(player->presentation, &focus);
  if (forward) {
    Svg_PresentationNextFocusable(player->presentation, focus, &next);
  } else {
    Svg_PresentationPreviousFocusable(player->presentation, focus, &next);
  }
  // Nothing further in this direction: the present focus stays, and SVG_ABSENT tells the caller
  // so.
  if (next == 0) return SVG_ABSENT;
  return Svg_PlayerSetFocus(player, next);
}

}  // namespace

int Svg_PlayerFocusNext(SvgPlayer* player) { return MoveFocus(player, true); }
int Svg_PlayerFocusPrevious(SvgPlayer* player) { return MoveFocus(player, false); }

int Svg_PlayerActivateFocus(SvgPlayer* player) {
  if (!HasDocument(player)) return 0;
  Svg_PlayerRestartPass(player);
  CellRef focus = 0;
  Svg_PresentationFocused(player->presentation, &focus);
  if (focus == 0) return SVG_ABSENT;
  return Svg_PresentationActivate(player->presentation, focus);
}

int Svg_PlayerShortcutKey(SvgPlayer* player, int32_t character) {
  if (!HasDocument(player)) return 0;
  Svg_PlayerRestartPass(player);
  return Svg_PresentationShortcutKey(player->presentation, character);
}

// Returns 0 when the key is one of those mapped here, whether or not it had an effect, and
// SVG_ABSENT when the caller may use it otherwise.
int Svg_PlayerKeyToShortcut(SvgPlayer* player, const SvgKeyEvent* event) {
  if (event->kind != 1) return SVG_ABSENT;
  const int32_t code = event->code;
  if (code == 0x1000A || code == 0x1000D) {
    Svg_PlayerActivateFocus(player);
    return 0;
  }
  int32_t character = 0;
  // Ten consecutive codes map to the digits: 0x10035 gives '5'.
  if (code >= 0x10030 && code <= 0x10039) character = '0' + (code - 0x10030);
  if (code == 0x10097) character = '*';
  if (code == 0x10208) character = '#';
  if (character == 0) return SVG_ABSENT;
  Svg_PlayerShortcutKey(player, character);
  return 0;
}

int Svg_PlayerDispatchKey(SvgPlayer* player, const SvgKeyEvent* event) {
  if (!HasDocument(player)) return 0;
  Svg_PlayerRestartPass(player);
  return Svg_PresentationDispatchKey(player->presentation, event->kind, event->code);
}

namespace {

int BeginEnd(SvgPlayer* player, const char* id, int32_t length, bool end) {
  if (!HasDocument(player)) return 0;
  // Brings document time up to now first, so the element begins or ends at the moment of the call
  // and not at the last cycle's time.
  Svg_ClockAdvance(&player->clock, Port_GetEngineTicks());
  Svg_PresentationSetTime(player->presentation, player->clock.document_time);
  return end ? Svg_PresentationEndElement(player->presentation, id, length)
             : Svg_PresentationBeginElement(player->presentation, id, length);
}

}  // namespace

int Svg_PlayerBeginElement(SvgPlayer* player, const char* id, int32_t length) {
  return BeginEnd(player, id, length, false);
}
int Svg_PlayerEndElement(SvgPlayer* player, const char* id, int32_t length) {
  return BeginEnd(player, id, length, true);
}

void Svg_PlayerPause(SvgPlayer* player) { player->clock.paused = 1; }
void Svg_PlayerResume(SvgPlayer* player) {
  // Advanced while still marked paused, which moves last_tick to now without adding time. If the
  // flag were cleared first, the whole pause would be added to document time.
  Svg_ClockAdvance(&player->clock, Port_GetEngineTicks());
  player->clock.paused = 0;
}
void Svg_PlayerTogglePause(SvgPlayer* player) {
  if (player->clock.paused) {
    Svg_PlayerResume(player);
  } else {
    Svg_PlayerPause(player);
  }
}
int Svg_PlayerIsPaused(const SvgPlayer* player) { return player->clock.paused; }

// Moves time on by one step, paused or not, and returns the time before the step. The presentation
// gets the new time at the next cycle.
int32_t Svg_PlayerStepClock(SvgPlayer* player) {
  const int32_t t = player->clock.document_time;
  player->clock.document_time += player->clock.step;
  return t;
}

void Svg_PlayerSetNotify(SvgPlayer* player, SvgNotifyFn function, void* context) {
  // Passing null turns notifications off and keeps the callback callable.
  player->notify = function ? function : NoNotify;
  player->notify_context = context;
}
