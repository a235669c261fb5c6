// SMIL presentations in frames: the binder that builds a SMIL document
// (type 23) into a frame's document tree, the presentation class its frame
// binds in place of the HTML layout, and the per-frame player that fetches
// the media, reads layout and timing, builds the root-layout's boxes and
// then shows and hides the media elements on the page timer as the
// presentation clock passes.
//
// Audio, video and plug-in animations are played by the plug-in their
// type finds; without one they show their alt text for their duration.
//
// Does not: run the transitions of text media.
#pragma once

#include <cstdint>

#include "base/tree_store.h"

struct EngineInstance;
struct FrameRecord;
struct KeyValueFilterClass;
struct PageObject;
struct SmilPlayer;

// The instance's set-up step (engine/document_hooks.h): the binder (the
// document builder bound to type 23) and the class (the layout handler).
// 1, or 0 out of memory (nothing is left made).
int Smil_InitBinder(EngineInstance* instance);
int Smil_RegisterClass(EngineInstance* instance);
void Smil_ReleaseModule(EngineInstance* instance);

// The matcher that text sources are read through: links are made for what
// the recognisers a host adds to it under the automatic-link ids find (it
// has none of its own). Null before the binder is set up.
KeyValueFilterClass* Smil_TextMatcher(EngineInstance* instance);

// Called with the frame and the index of a child of the body (counting
// elements) each time one begins; none by default. Does nothing before the
// binder is set up.
using SmilItemChangedFn = void (*)(FrameRecord* frame, int32_t index);
void Smil_SetItemChangedHook(EngineInstance* instance, SmilItemChangedFn hook);

// Joins every instance made from now on, and the page timer and the
// engine's SMIL interface reach the players; Remove takes that back.
void Smil_InstallPlayer();
void Smil_RemovePlayer();

// The player of the frame's current document, null when it plays none.
SmilPlayer* Smil_PlayerOfFrame(FrameRecord* frame);

// Run states of a player.
enum : int32_t {
  kSmilRunWaitTree = 0,
  kSmilRunFetch = 1,
  kSmilRunWaitMedia = 2,
  kSmilRunRead = 3,
  kSmilRunReady = 4,
  kSmilRunPlaying = 5,
  kSmilRunWaitSheet = 6,  // a text/css layout's sheet is still being read
  kSmilRunStopped = 7,
};
int32_t Smil_RunState(const SmilPlayer* player);
// The one failure path: the player stops (its run state becomes stopped)
// and `flags` join its flag word. 0x800 posts the input error notice and
// 0x2000 the document's load error -600, each unless a notice went out
// before.
void Smil_AddPlayerFlags(SmilPlayer* player, uint32_t flags);

// Asks the presentation's frame to load a link: the text resolved against
// the document's base, a GET with the document as referer. 1 when asked, 0
// when the text does not resolve or the request cannot be made.
int Smil_Navigate(SmilPlayer* player, const char* text, int32_t length);

// The presentation clock in ms since the body began; it stands still while
// the player is paused.
uint32_t Smil_Now(const SmilPlayer* player);
// Pauses (in any run state; plug-in media are told first): 0 paused or
// already paused, else the answer of a plug-in that cannot pause.
int Smil_Pause(SmilPlayer* player);
// Resumes (the pause does not count): 0 resumed or not paused, else the
// answer of a plug-in that cannot resume.
int Smil_Resume(SmilPlayer* player);
int Smil_IsPaused(const SmilPlayer* player);

// Runs the due timing events of the player (at most `slice_ms` of work);
// answers the ms until the next one (PAGE_TIMER_IDLE none, 0 at once).
int32_t Smil_ServiceEvents(SmilPlayer* player, int32_t slice_ms);
// The page timer's callback: the page's player runs its due events.
int32_t Smil_TimerFired(PageObject* page);
