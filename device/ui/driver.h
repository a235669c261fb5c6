// The test driver: starts a headless screen under a hand-moved clock, injects
// pen and key input, runs the calling thread's message loop until nothing is
// left to do, moves the clock (firing timers in order), reads pixels, saves
// the screen as PNG and answers modal prompts from a script.
//
// Modal loops. A dialog or menu runs a message loop of its own, which the
// test cannot step from outside. When such a loop has nothing left to run
// while queued input waits for a later time, it lets the test clock pass
// (Drv_PassTime): to the thread's next timer first, so that timers fire
// under the dialog in order, each at its own time, then to the input. A
// test therefore scripts a dialog's whole life up front: wait, look at the
// screen from a queued call (Drv_Call), answer with keys.
//
// Does not: run other threads' loops, or make a presenter of its own: it
// drives the headless presenter of device/ui/screen.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/ui/ui.h"

// Starts a headless screen of that size with the test clock at `start_ticks`
// (GetTickCount) and an empty prompt script. 1 done.
int Drv_Start(int32_t width, int32_t height, uint32_t start_ticks = 1000);
// Stops the screen and gives the host clock back.
void Drv_Stop();

uint32_t Drv_Now();
// While on, the clock also moves by the processor time the driver's thread
// spends, as the host's clock would: a long pass of the program uses up its
// time budget, and input queued for a later time comes due while the
// program works instead of after it has finished. Off at the start.
void Drv_SetClockFollowsWork(bool on);
// Runs messages (input whose time has come, posted messages, paint, due
// timers) until none is left; WM_QUIT stops it. Answers the messages run.
int32_t Drv_RunUntilIdle();
// Moves the clock forward by `milliseconds`, stopping at every timer and
// every queued input on the way and running the loop until idle at each.
void Drv_Advance(uint32_t milliseconds);
// Runs the loop, moving the clock as far as queued input needs.
void Drv_Settle();

// Input, queued at the current time plus everything waited for since the last
// Drv_RunUntilIdle or Drv_Advance.
void Drv_PenDown(int32_t x, int32_t y);
void Drv_PenMove(int32_t x, int32_t y);
void Drv_PenUp(int32_t x, int32_t y);
void Drv_Tap(int32_t x, int32_t y);  // down and up
void Drv_KeyDown(uint32_t virtual_key);
void Drv_KeyUp(uint32_t virtual_key);
void Drv_Key(uint32_t virtual_key);   // down and up
void Drv_Type(const char16_t* text);  // one WM_CHAR per unit
// Lets time pass between queued inputs (the pen stays where it is).
void Drv_Wait(uint32_t milliseconds);
// Queues a call of the test's own, in turn with the input: whichever loop
// takes input when its time has come (the driver's or a dialog's) runs it
// instead of a message. Calls still queued at Drv_Stop are dropped.
void Drv_Call(std::function<void()> call);

// For a modal loop that has run out of messages while input waits until
// `until`: moves the test clock to the earlier of that time and the calling
// thread's next timer. 1 when the clock moved; 0 when no driver runs (the
// host's clock passes by itself) or the clock stands there already.
// Time waited with Drv_Wait counts from the moved clock.
int Drv_PassTime(uint32_t until);
int Drv_IsRunning();

// The screen.
COLORREF Drv_Pixel(int32_t x, int32_t y);
int Drv_SavePng(const char* host_path);

// Prompts: answers are taken in order, one per prompt; a prompt with no
// answer left gets its default. Every prompt is logged.
struct DrvPrompt {
  std::u16string kind;     // u"MessageBox", or the prompt's own kind
  std::u16string caption;  // its caption
  std::u16string text;     // its text
  uint32_t type;           // its MB_ flags
  int32_t answer;          // what it got
};
void Drv_AnswerPrompts(const std::vector<int32_t>& answers);
const std::vector<DrvPrompt>& Drv_Prompts();
// Runs the hook (none: null) for each prompt while it is open, before it
// takes its answer: what the user does elsewhere meanwhile.
void Drv_OnPrompt(std::function<void(const DrvPrompt&)> hook);
