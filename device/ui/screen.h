// The emulated handset screen: one 16-bit (5-6-5) frame buffer of the
// handset's size, the presenter that shows it and takes the pen and the
// hardware keys, and the queue of raw input the window system routes.
//
// Does not: rotate, show more than one screen, or keep input of its own:
// raw input goes to the window system (device/ui/ui.h), which turns it into
// window messages when the thread that started the screen asks for messages.
//
// Presenters: SDL2 shows the frame buffer in a host window (scaled by a
// whole factor when asked); the mouse is the pen, the keyboard the keys
// (arrows, Enter for the action key, F1 and F2 the soft keys, Escape back,
// typed text as characters). Headless keeps the frame buffer in memory for
// tests and CI; its input comes from device/ui/driver.h.
//
// The screen size comes from the options, else from the environment variable
// LARKSPAN_SCREEN ("WIDTHxHEIGHT"); 480x640 by default; 240x320 to 480x640.
// LARKSPAN_PRESENTER "headless" or "sdl" forces a presenter; otherwise SDL2
// is used when a display is there, headless when not. LARKSPAN_SCALE scales
// the SDL2 window (1-4).
#pragma once

#include <cstdint>

#include "device/ui/ui.h"

enum UiPresenterKind : int {
  UI_PRESENTER_AUTO = 0,      // SDL2 when a display is there, else headless
  UI_PRESENTER_HEADLESS = 1,  // memory only
  UI_PRESENTER_SDL = 2,       // a host window; fails without a display
};

struct UiStartOptions {
  int32_t width;   // pixels, 0: from the environment or 480
  int32_t height;  // pixels, 0: from the environment or 640
  int presenter;   // a UiPresenterKind
  int32_t scale;   // SDL2 window scale, 0: from the environment or 1
};

// Starts the screen on the calling thread, which then takes the input.
// Answers 1, or 0 when the screen runs already, the size is out of range or
// the asked presenter cannot start.
int Ui_Start(const UiStartOptions* options);
// Destroys every window and the presenter. GDI objects stay valid.
void Ui_Stop();
int Ui_IsStarted();
int Ui_PresenterKind();  // UI_PRESENTER_HEADLESS or UI_PRESENTER_SDL; 0 when stopped
int32_t Ui_ScreenWidth();
int32_t Ui_ScreenHeight();
int32_t Ui_ScreenDpi();  // 192 from 480 pixels wide up, else 96
// The screen's pixel at (x, y) as 0x00BBGGRR, or CLR_INVALID outside.
COLORREF Ui_ScreenPixel(int32_t x, int32_t y);
// Writes the screen as an 8-bit RGB PNG. 1 done, 0 failed.
int Ui_SaveScreenPng(const char* host_path);
// Shows what changed now (the loop does this when it runs out of work).
void Ui_Present();

// ---- Raw input ----

enum UiInputKind : int {
  UI_INPUT_PEN_DOWN = 1,
  UI_INPUT_PEN_MOVE = 2,
  UI_INPUT_PEN_UP = 3,
  UI_INPUT_KEY_DOWN = 4,
  UI_INPUT_KEY_UP = 5,
  UI_INPUT_CHAR = 6,
  UI_INPUT_QUIT = 7,  // the host window was closed
  UI_INPUT_CALL = 8,  // a call the test driver queued (key: its number); no message
};
struct UiInput {
  int kind;       // a UiInputKind
  int32_t x, y;   // screen pixels (pen)
  uint32_t key;   // virtual key (keys) or UTF-16 unit (characters)
  uint32_t time;  // GetTickCount at which it happens
};
// Queues raw input. Input whose time has not come yet waits for it.
void Ui_PushInput(const UiInput& input);
// Looks at the next queued input without taking it. 1 when there is one.
int Ui_PeekInput(UiInput* out);
// Takes the next input whose time has come. 1 when there was one.
int Ui_TakeInput(UiInput* out);
// Answers the time of the next queued input (1) or 0 when none waits.
int Ui_NextInputTime(uint32_t* time);
