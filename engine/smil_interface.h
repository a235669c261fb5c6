// The engine's interface to SMIL presentations: per frame and per view (its
// top frame), stepping through the slides, pausing and resuming, slide and
// presentation information and player options; and the engine clock's
// pause and resume.
//
// Does not: play anything itself. The SMIL player installs its operations
// with Eng_SetSmilPlayerHooks; until it does, no frame is a SMIL
// presentation and every operation answers as for one that is not.
//
// Results of the frame-level operations for a frame without a SMIL
// presentation: 0 for the commands and queries of yes or no, -1 for counts
// and numbers, -8 for the operations that need a presentation.
#pragma once

#include <cstdint>

#include "base/region.h"

struct EngineInstance;
struct EngineView;
struct FrameRecord;
struct SmilPlayer;
struct SmilOptions;

enum SmilCommand : int32_t {
  SMIL_RESTART_SLIDE = 1,  // the current slide again
  SMIL_PREVIOUS_SLIDE = 2,
  SMIL_NEXT_SLIDE = 3,
  SMIL_GO_TO_SLIDE = 4,  // argument: the slide
  SMIL_GO_TO_STATE = 5,  // a state record of Frm_SmilGetState
};

enum : int32_t {
  SMIL_STATE_WORDS = 5,  // current slide, last slide, focus position, scroll x, scroll y
  SMIL_SLIDE_WORDS = 4,
  SMIL_OPTION_COUNT = 6,
  SMIL_VIEW_WORDS = 6,
  SMIL_MEDIA_WORDS = 8,
  SMIL_VOLUME_EVENT = 9,  // the player event that sets a media object's volume
};

// A walk over a presentation's media elements.
struct SmilMediaIterator {
  SmilPlayer* player;
  intptr_t position;  // the player's tree walk position
  intptr_t end;       // its end node
};

// The player's operations; any may be null (the operation then does
// nothing and answers as without a presentation).
struct SmilPlayerHooks {
  // The player of a frame whose active layout instance plays SMIL, or null.
  SmilPlayer* (*presentation)(FrameRecord* frame);
  int32_t (*slide_count)(SmilPlayer* player);
  int32_t (*current_slide)(SmilPlayer* player);  // -1 none
  // command, slide (4), state record (5, after: 1 for the slide after it)
  int (*command)(SmilPlayer* player, int32_t command, int32_t slide, const int32_t* state,
                 int32_t after);
  // 1 while playing, with the state record filled.
  int (*get_state)(SmilPlayer* player, FrameRecord* frame, int32_t out[SMIL_STATE_WORDS]);
  int32_t (*pending_count)(SmilPlayer* player);
  int (*pause)(SmilPlayer* player);
  int (*resume)(SmilPlayer* player);
  int (*is_paused)(SmilPlayer* player);
  int (*slide_info)(SmilPlayer* player, int32_t slide, int32_t out[SMIL_SLIDE_WORDS]);  // 0 or -8
  int (*time_step)(SmilPlayer* player);  // a step and repaint; -2 more to do
  int (*set_clip)(SmilPlayer* player, const Rect* clip);
  int (*get_meta)(SmilPlayer* player, const char* name, int32_t length, char* buffer, int32_t size,
                  int32_t* out_length);
  int (*restart)(SmilPlayer* player);
  int (*media_event)(SmilPlayer* player, int32_t event, int32_t value);  // all media objects
  void (*view_state)(SmilPlayer* player, FrameRecord* frame, int32_t out[SMIL_VIEW_WORDS]);
  int (*next_media)(SmilMediaIterator* iterator, int32_t out[SMIL_MEDIA_WORDS]);
  // The engine's options changed: the presentations' settings follow.
  void (*set_options)(EngineInstance* engine, const SmilOptions* options);
};

void Eng_SetSmilPlayerHooks(const SmilPlayerHooks* hooks);

// Frame level.
int Frm_IsSmilPresentation(FrameRecord* frame);
int32_t Frm_SmilSlideCount(FrameRecord* frame);
int32_t Frm_SmilCurrentSlide(FrameRecord* frame);
int Frm_SmilGoToSlide(FrameRecord* frame, int32_t slide);
int Frm_SmilRestartSlide(FrameRecord* frame);
int Frm_SmilPreviousSlide(FrameRecord* frame);
int Frm_SmilNextSlide(FrameRecord* frame);
int Frm_SmilGoToPosition(FrameRecord* frame, const int32_t state[SMIL_STATE_WORDS]);
int Frm_SmilGoToPositionAfter(FrameRecord* frame, const int32_t state[SMIL_STATE_WORDS]);
int Frm_SmilGetState(FrameRecord* frame, int32_t out[SMIL_STATE_WORDS]);
int32_t Frm_SmilPendingCount(FrameRecord* frame);
int Frm_SmilPause(FrameRecord* frame);
int Frm_SmilResume(FrameRecord* frame);
int Frm_SmilIsPaused(FrameRecord* frame);
int Frm_SmilCurrentSlideInfo(FrameRecord* frame, int32_t out[SMIL_SLIDE_WORDS]);
int Frm_SmilSlideInfo(FrameRecord* frame, int32_t slide, int32_t out[SMIL_SLIDE_WORDS]);
int Frm_SmilShowSlide(FrameRecord* frame, int32_t slide);
int Frm_SmilSetClip(FrameRecord* frame, const Rect* clip);
int Frm_SmilGetMeta(FrameRecord* frame, const char* name, int32_t length, char* buffer,
                    int32_t size, int32_t* out_length);

// View level: the view's top frame. Those that change the presentation
// answer 0 without a SMIL presentation and 1 (doing nothing) while the
// frame has no document, else the frame-level result, and wake the host.
int32_t Eng_SmilSlideCount(EngineInstance* engine, EngineView* view);
int32_t Eng_SmilCurrentSlide(EngineInstance* engine, EngineView* view);
int Eng_SmilGoToSlide(EngineInstance* engine, EngineView* view, int32_t slide);
int Eng_SmilFirstSlide(EngineInstance* engine, EngineView* view);
// The last slide (count - 1); nothing without slides.
int Eng_SmilLastSlide(EngineInstance* engine, EngineView* view);
int Eng_SmilRestartSlide(EngineInstance* engine, EngineView* view);
int Eng_SmilPreviousSlide(EngineInstance* engine, EngineView* view);
int Eng_SmilNextSlide(EngineInstance* engine, EngineView* view);
int Eng_SmilGoToPosition(EngineInstance* engine, EngineView* view,
                         const int32_t state[SMIL_STATE_WORDS]);
int Eng_SmilGoToPositionAfter(EngineInstance* engine, EngineView* view,
                              const int32_t state[SMIL_STATE_WORDS]);
int Eng_SmilGetState(EngineInstance* engine, EngineView* view, int32_t out[SMIL_STATE_WORDS]);
int32_t Eng_SmilPendingCount(EngineInstance* engine, EngineView* view);
int Eng_SmilRestart(EngineInstance* engine, EngineView* view);
int Eng_SmilRequestService(EngineInstance* engine, EngineView* view);
void Eng_SmilGetViewState(EngineInstance* engine, EngineView* view, int32_t out[SMIL_VIEW_WORDS]);

// Engine level.
void Eng_PauseClock(EngineInstance* engine);
void Eng_ResumeClock(EngineInstance* engine);

struct SmilOptions {
  int32_t values[SMIL_OPTION_COUNT];
  int32_t changed[SMIL_OPTION_COUNT];  // a value is applied only when its flag is set
};
void Eng_InitSmilOptions(SmilOptions* options);
void Eng_ClearSmilOptionValues(SmilOptions* options);
void Eng_TermSmilOptions(SmilOptions* options);
// Stores each changed value in its option word, in value order, and hands
// the options to the player: media plug-ins off, event slice (ms), default
// duration of an animate (ms), largest text source (bytes), the text
// reader's option word.
void Eng_SetSmilOptions(EngineInstance* engine, const SmilOptions* options);
// Stores the volume and hands it to every presentation of every view; 0, or
// the first nonzero answer of a player.
int Eng_SetSmilSoundVolume(EngineInstance* engine, int32_t value);
// The next media element's record: 1, or 0 at the end of the walk.
int Eng_SmilNextMediaObject(SmilMediaIterator* iterator, int32_t out[SMIL_MEDIA_WORDS]);
