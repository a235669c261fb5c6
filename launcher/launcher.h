// qz3Launcher: started by a scheduled notification, it starts a program
// once the program's file is there. Its command line is either exactly
// "AppRunAtTime" (the browser of the installed package, started with the
// same switch, so that it knows it was started for a scheduled run) or a
// program name, quoted or not, followed by that program's arguments.
//
// Does not: show anything, wait for the program it starts, or report a
// failure (every failure ends it quietly).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char16_t kLauncherRunAtTime[] = u"AppRunAtTime";
inline constexpr char16_t kLauncherPackageKey[] = u"SOFTWARE\\Apps\\ORVANE Larkspan33";
inline constexpr char16_t kLauncherBrowserFile[] = u"\\Larkspan33.exe";

enum : uint32_t {
  LAUNCHER_PATH_UNITS = 260,         // a program path, NUL included
  LAUNCHER_ARGUMENT_UNITS = 2048,    // its arguments, NUL included
  LAUNCHER_INSTALL_DIR_BYTES = 260,  // what is read of the install folder, NUL included
  LAUNCHER_CHECKS = 10,              // looks for the program file
  LAUNCHER_CHECK_PAUSE_MS = 500,     // between two looks
  LAUNCHER_SETTLE_MS = 5000,         // given to the device before the start
};

struct LaunchPlan {
  std::u16string program;
  std::u16string arguments;
};

// What a command line asks to start: 1 and *plan, or 0 when nothing is to
// be started (no install folder, an empty program name, a name or
// arguments too long for their buffers).
int Launcher_Plan(std::u16string_view line, LaunchPlan* plan);

// The whole launcher: plans, waits for the program file (at most
// LAUNCHER_CHECKS looks), lets the device settle, starts it. Answers 1 when
// a process was made, else 0; the program's exit code is 0 either way.
int Launcher_Run(std::u16string_view line);
