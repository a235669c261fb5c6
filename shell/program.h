// The browser program: the start-up parts that make the main frame and the
// browser core, and the run of the whole program on the started screen.
//
// Does not: start the screen (the caller does, so that tests can run the
// program on a headless one) or pick the device root.
#pragma once

#include "shell/browser_app.h"

// The parts the application object's start-up runs (main frame, browser
// core and its end, first page).
const ShellStartParts* Shell_ProgramStartParts();

// The text shown when the engine cannot be made; start-up then ends.
inline constexpr char16_t kShellEngineFailed[] =
    u"Larkspan could not start its engine. Close other programs and try again.";

// Runs the program over the started screen: resources, screen metrics,
// the application object and its message loop, until the main window
// closes. Answers the program's exit code.
int Shell_RunProgram(const char16_t* command_line);

// The device's reboot is the program starting again. Shell_RestartOnReboot
// installs the device's reboot handler: a reboot ends the program the way a
// close does (the main window is closed, so every store is saved as at any
// exit). After the run, Shell_RestartRequested answers 1 when that is why it
// ended; the caller then starts the program again with the same command line.
void Shell_RestartOnReboot();
int Shell_RestartRequested();

// The install step before the first start: writes the glyph-width cache
// files that a start with the preference defaults would otherwise measure
// and write itself (then asking to reboot). Needs the started screen.
// Answers the number of files written.
int32_t Shell_BuildFontCaches();

// Tests: the application object while the program runs (null otherwise).
CBrowserApp* Shell_RunningApp();

// The program's steps without its message loop, for a caller that runs the
// messages itself (the test driver): the resources and parts, then the
// application object's start-up (1 started; 0 when it failed, everything
// already taken down), and its end (the main window destroyed when it is
// still there, then the exit steps; answers the exit code).
void Shell_PrepareProgram();
int Shell_StartProgram(CBrowserApp* app, const char16_t* command_line);
int Shell_EndProgram(CBrowserApp* app);
