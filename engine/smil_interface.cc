/*
 * Routes questions and commands about SMIL presentations to a table of player operations held in
 * one file-wide pointer. A view-level call takes the view's root frame, checks for a presentation
 * and a document, and mostly goes on to the frame-level function, which looks the player up and
 * calls one hook. Commands raise the instance's smil_pending flag, and view-level changes then
 * wake the host. The hook table must be installed first; without it, player lookups give null and
 * the calls fall back to fixed answers. The engine clock's pause and resume, the option words and
 * the volume are kept on the instance.
 */
#include "engine/smil_interface.h"

#include <cstring>

#include "engine/instance.h"
#include "engine/views.h"
#include "port/clock.h"

namespace {

// Borrowed, not copied: the table must stay valid until another one or null replaces it. One table
// serves all engine instances.
const SmilPlayerHooks* g_hooks = nullptr;

// A non-null answer also proves that g_hooks is set, which is why callers read g_hooks->... after
// it without a test of their own.
SmilPlayer* PlayerOf(FrameRecord* frame) {
  if (frame == nullptr || g_hooks == nullptr || g_hooks->presentation == nullptr) return nullptr;
  return g_hooks->presentation(frame);
}

// The frame itself must not be null; a frame without a class has no engine and gives null.
EngineInstance* EngineOf(FrameRecord* frame) {
  return frame->frame_class != nullptr ? frame->frame_class->engine : nullptr;
}

// Only raises the flag and wakes nobody; the view-level callers follow it with Eng_WakeHost.
void RequestService(FrameRecord* frame) {
  if (EngineInstance* engine = EngineOf(frame)) engine->smil_pending = 1;
}

// A 0 can mean no player, no command hook or the hook's own answer. Service is requested whatever
// the hook answered, but not when it was never called.
int Command(FrameRecord* frame, int32_t command, int32_t slide, const int32_t* state,
            int32_t after) {
  SmilPlayer* player = PlayerOf(frame);
  if (player == nullptr || g_hooks->command == nullptr) return 0;
  const int result = g_hooks->command(player, command, slide, state, after);
  RequestService(frame);
  return result;
}

// A null view gives a null frame, which the presentation test then rejects.
FrameRecord* TopFrame(EngineView* view) {
  return view != nullptr ? view->root : nullptr;
}

// Reads through the frame, so callers first rule out null, directly or with
// Frm_IsSmilPresentation.
bool HasDocument(const FrameRecord* frame) {
  return frame->document_load != 0;
}

// A view-level change: 0 without a presentation, 1 without a document,
// else the frame-level answer, and the host woken.
template <typename Fn>
int ViewChange(EngineInstance* engine, EngineView* view, Fn change) {
  FrameRecord* frame = TopFrame(view);
  // This test has to come first: it turns away the null frame that HasDocument would read through.
  if (!Frm_IsSmilPresentation(frame)) return 0;
  if (!HasDocument(frame)) return 1;
  const int result = change(frame);
  Eng_WakeHost(engine);
  return result;
}

// Walks the frame, its later siblings and all their children, parents before children. The walk
// goes on after a nonzero answer, so the players behind it still get the value; answers 0, -3, -5
// give -3.
int SetVolumeInTree(FrameRecord* frame, int32_t value) {
  int first = 0;
  for (FrameRecord* f = frame; f != nullptr; f = f->next_sibling) {
    SmilPlayer* player = PlayerOf(f);
    if (player != nullptr && g_hooks->media_event != nullptr) {
      const int answer = g_hooks->media_event(player, SMIL_VOLUME_EVENT, value);
      if (first == 0) first = answer;
    }
    const int below = SetVolumeInTree(f->first_child, value);
    if (first == 0) first = below;
  }
  return first;
}

}  // namespace

void Eng_SetSmilPlayerHooks(const SmilPlayerHooks* hooks) {
  g_hooks = hooks;
}

// ---- frame level

int Frm_IsSmilPresentation(FrameRecord* frame) {
  return PlayerOf(frame) != nullptr ? 1 : 0;
}

// -1 means no presentation, 0 also a player without this hook; the first and last slide calls test
// for > 0 and so cover both.
int32_t Frm_SmilSlideCount(FrameRecord* frame) {
  SmilPlayer* player = PlayerOf(frame);
  if (player == nullptr) return -1;
  return g_hooks->slide_count != nullptr ? g_hooks->slide_count(player) : 0;
}

// Unlike the slide count, a missing hook gives -1 here, the same as no current slide.
int32_t Frm_SmilCurrentSlide(FrameRecord* frame) {
  SmilPlayer* player = PlayerOf(frame);
  if (player == nullptr || g_hooks->current_slide == nullptr) return -1;
  return g_hooks->current_slide(player);
}

// The slide number is passed on unchecked; its range is the player's concern.
int Frm_SmilGoToSlide(FrameRecord* frame, int32_t slide) {
  return Command(frame, SMIL_GO_TO_SLIDE, slide, nullptr, 0);
}

int Frm_SmilRestartSlide(FrameRecord* frame) {
  return Command(frame, SMIL_RESTART_SLIDE, 0, nullptr, 0);
}

int Frm_SmilPreviousSlide(FrameRecord* frame) {
  return Command(frame, SMIL_PREVIOUS_SLIDE, 0, nullptr, 0);
}

int Frm_SmilNextSlide(FrameRecord* frame) {
  return Command(frame, SMIL_NEXT_SLIDE, 0, nullptr, 0);
}

// state[0] is read before the player is looked up, so the record must not be null even for a frame
// without a presentation.
int Frm_SmilGoToPosition(FrameRecord* frame, const int32_t state[SMIL_STATE_WORDS]) {
  return Command(frame, SMIL_GO_TO_STATE, state[0], state, 0);
}

int Frm_SmilGoToPositionAfter(FrameRecord* frame, const int32_t state[SMIL_STATE_WORDS]) {
  return Command(frame, SMIL_GO_TO_STATE, state[0], state, 1);
}

// When no hook can be called, out is left as it was.
int Frm_SmilGetState(FrameRecord* frame, int32_t out[SMIL_STATE_WORDS]) {
  SmilPlayer* player = PlayerOf(frame);
  if (player == nullptr || g_hooks->get_state == nullptr) return 0;
  return g_hooks->get_state(player, frame, out);
}

int32_t Frm_SmilPendingCount(FrameRecord* frame) {
  SmilPlayer* player = PlayerOf(frame);
  if (player == nullptr || g_hooks->pending_count == nullptr) return -1;
  return g_hooks->pending_count(player);
}

int Frm_SmilPause(FrameRecord* frame) {
  SmilPlayer* player = PlayerOf(frame);
  if (player == nullptr) return -8;
  return g_hooks->pause != nullptr ? g_hooks->pause(player) : 0;
}

// The host is woken even when the player has no resume hook, provided the frame's class has an
// engine. Frm_SmilPause wakes nobody.
int Frm_SmilResume(FrameRecord* frame) {
  SmilPlayer* player = PlayerOf(frame);
  if (player == nullptr) return -8;
  const int result = g_hooks->resume != nullptr ? g_hooks->resume(player) : 0;
  if (EngineInstance* engine = EngineOf(frame)) Eng_WakeHost(engine);
  return result;
}

int Frm_SmilIsPaused(FrameRecord* frame) {
  SmilPlayer* player = PlayerOf(frame);
  return player != nullptr && g_hooks->is_paused != nullptr ? g_hooks->is_paused(player) : 0;
}

// Without a current slide the number is -1, which Frm_SmilSlideInfo answers with -8 without asking
// the player.
int Frm_SmilCurrentSlideInfo(FrameRecord* frame, int32_t out[SMIL_SLIDE_WORDS]) {
  return Frm_SmilSlideInfo(frame, Frm_SmilCurrentSlide(frame), out);
}

int Frm_SmilSlideInfo(FrameRecord* frame, int32_t slide, int32_t out[SMIL_SLIDE_WORDS]) {
  SmilPlayer* player = PlayerOf(frame);
  if (player == nullptr || g_hooks->slide_info == nullptr || slide < 0) return -8;
  return g_hooks->slide_info(player, slide, out);
}

// The command comes first so that the time step already works on the new slide. The command's
// result is dropped; the caller gets the step's.
int Frm_SmilShowSlide(FrameRecord* frame, int32_t slide) {
  SmilPlayer* player = PlayerOf(frame);
  if (player == nullptr) return -8;
  Frm_SmilGoToSlide(frame, slide);
  return g_hooks->time_step != nullptr ? g_hooks->time_step(player) : 0;
}

// The hook's own result is ignored: a frame with a presentation gets 0.
int Frm_SmilSetClip(FrameRecord* frame, const Rect* clip) {
  SmilPlayer* player = PlayerOf(frame);
  if (player == nullptr) return -8;
  if (g_hooks->set_clip != nullptr) g_hooks->set_clip(player, clip);
  return 0;
}

// -8 tells of a missing presentation, -5 of a player that offers no meta data; neither touches the
// buffer or out_length.
int Frm_SmilGetMeta(FrameRecord* frame, const char* name, int32_t length, char* buffer,
                    int32_t size, int32_t* out_length) {
  SmilPlayer* player = PlayerOf(frame);
  if (player == nullptr) return -8;
  if (g_hooks->get_meta == nullptr) return -5;
  return g_hooks->get_meta(player, name, length, buffer, size, out_length);
}

// ---- view level

int32_t Eng_SmilSlideCount(EngineInstance*, EngineView* view) {
  FrameRecord* frame = TopFrame(view);
  if (!Frm_IsSmilPresentation(frame) || !HasDocument(frame)) return -1;
  return Frm_SmilSlideCount(frame);
}

int32_t Eng_SmilCurrentSlide(EngineInstance*, EngineView* view) {
  FrameRecord* frame = TopFrame(view);
  if (!Frm_IsSmilPresentation(frame) || !HasDocument(frame)) return -1;
  return Frm_SmilCurrentSlide(frame);
}

int Eng_SmilGoToSlide(EngineInstance* engine, EngineView* view, int32_t slide) {
  return ViewChange(engine, view, [slide](FrameRecord* f) { return Frm_SmilGoToSlide(f, slide); });
}

// Without slides no command is sent and the answer is 0, but ViewChange still wakes the host.
int Eng_SmilFirstSlide(EngineInstance* engine, EngineView* view) {
  return ViewChange(engine, view, [](FrameRecord* f) {
    return Frm_SmilSlideCount(f) > 0 ? Frm_SmilGoToSlide(f, 0) : 0;
  });
}

int Eng_SmilLastSlide(EngineInstance* engine, EngineView* view) {
  return ViewChange(engine, view, [](FrameRecord* f) {
    // Slides count from 0: with a count of 5 the command goes to slide 4.
    const int32_t count = Frm_SmilSlideCount(f);
    return count > 0 ? Frm_SmilGoToSlide(f, count - 1) : 0;
  });
}

int Eng_SmilRestartSlide(EngineInstance* engine, EngineView* view) {
  return ViewChange(engine, view, Frm_SmilRestartSlide);
}

int Eng_SmilPreviousSlide(EngineInstance* engine, EngineView* view) {
  return ViewChange(engine, view, Frm_SmilPreviousSlide);
}

int Eng_SmilNextSlide(EngineInstance* engine, EngineView* view) {
  return ViewChange(engine, view, Frm_SmilNextSlide);
}

int Eng_SmilGoToPosition(EngineInstance* engine, EngineView* view,
                         const int32_t state[SMIL_STATE_WORDS]) {
  return ViewChange(engine, view,
                    [state](FrameRecord* f) { return Frm_SmilGoToPosition(f, state); });
}

int Eng_SmilGoToPositionAfter(EngineInstance* engine, EngineView* view,
                              const int32_t state[SMIL_STATE_WORDS]) {
  return ViewChange(engine, view,
                    [state](FrameRecord* f) { return Frm_SmilGoToPositionAfter(f, state); });
}

// No presentation test is needed, since Frm_SmilGetState answers 0 for that itself; the null test
// protects HasDocument.
int Eng_SmilGetState(EngineInstance*, EngineView* view, int32_t out[SMIL_STATE_WORDS]) {
  FrameRecord* frame = TopFrame(view);
  if (frame == nullptr || !HasDocument(frame)) return 0;
  return Frm_SmilGetState(frame, out);
}

int32_t Eng_SmilPendingCount(EngineInstance*, EngineView* view) {
  FrameRecord* frame = TopFrame(view);
  if (!Frm_IsSmilPresentation(frame) || !HasDocument(frame)) return -1;
  return Frm_SmilPendingCount(frame);
}

// Calls its hook directly instead of through Command, so it raises the service flag itself.
// Without a document it answers 0, not the 1 of ViewChange.
int Eng_SmilRestart(EngineInstance* engine, EngineView* view) {
  FrameRecord* frame = TopFrame(view);
  if (!Frm_IsSmilPresentation(frame) || !HasDocument(frame)) return 0;
  const int result = g_hooks->restart != nullptr ? g_hooks->restart(PlayerOf(frame)) : 0;
  RequestService(frame);
  Eng_WakeHost(engine);
  return result;
}

int Eng_SmilRequestService(EngineInstance* engine, EngineView*) {
  engine->smil_pending = 1;
  return 1;
}

// Without a presentation out is not written at all; with one but no document it is zeroed. A
// caller that needs defined words fills them beforehand.
void Eng_SmilGetViewState(EngineInstance*, EngineView* view, int32_t out[SMIL_VIEW_WORDS]) {
  FrameRecord* frame = TopFrame(view);
  if (!Frm_IsSmilPresentation(frame)) return;
  if (!HasDocument(frame)) {
    std::memset(out, 0, sizeof(int32_t) * SMIL_VIEW_WORDS);
    return;
  }
  if (g_hooks->view_state != nullptr) g_hooks->view_state(PlayerOf(frame), frame, out);
}

// ---- engine level

void Eng_PauseClock(EngineInstance* engine) {
  // The flag belongs to this instance, while the port call names none.
  engine->clock_paused = 1;
  Port_PauseEngineClock();
}

void Eng_ResumeClock(EngineInstance* engine) {
  engine->clock_paused = 0;
  Port_ResumeEngineClock();
  Eng_WakeHost(engine);
}

void Eng_InitSmilOptions(SmilOptions* options) {
  std::memset(options, 0, sizeof *options);
}

// The changed flags stay, so an option still flagged is applied as 0.
void Eng_ClearSmilOptionValues(SmilOptions* options) {
  std::memset(options->values, 0, sizeof options->values);
}

void Eng_TermSmilOptions(SmilOptions*) {}

// The instance's words are updated before the hook runs, so a player reading them there sees the
// new values. It gets the whole record and must heed the changed flags itself.
void Eng_SetSmilOptions(EngineInstance* engine, const SmilOptions* options) {
  for (int32_t i = 0; i < SMIL_OPTION_COUNT; ++i)
    if (options->changed[i]) engine->smil_options[i] = options->values[i];
  if (g_hooks != nullptr && g_hooks->set_options != nullptr) g_hooks->set_options(engine, options);
}

int Eng_SetSmilSoundVolume(EngineInstance* engine, int32_t value) {
  engine->smil_volume = value;
  int first = 0;
  for (ViewClass* views : {&engine->views.standard, &engine->views.host}) {
    // The ring is walked from its head until it comes round again: A, B, back to A stops after B.
    // A null next ends it too.
    EngineView* head = views->ring;
    EngineView* view = head;
    while (view != nullptr) {
      const int answer = SetVolumeInTree(view->root, value);
      if (first == 0) first = answer;
      view = view->next;
      if (view == head) break;
    }
  }
  return first;
}

// The iterator's player does not come from PlayerOf, so the hook table is tested here.
int Eng_SmilNextMediaObject(SmilMediaIterator* iterator, int32_t out[SMIL_MEDIA_WORDS]) {
  if (iterator->player == nullptr || g_hooks == nullptr || g_hooks->next_media == nullptr) return 0;
  return g_hooks->next_media(iterator, out);
}
