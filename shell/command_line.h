// The browser's command line: which first page a start opens.
//
// The forms other programs and the file associations produce: nothing (the
// start page), a URL or file path, "-u <shortcut file>", "-m <saved page>",
// "-a" and the scheduler's "AppRunAtTime" and "AppRunToHandleNotification"
// (a scheduled Auto-Cruise run).
//
// Does not: open anything itself. Shell_ParseCommandLine only classifies the
// text; Shell_ActOnCommandLine runs the branch through the first-page
// actions that the main frame supplies; a missing action (a null saved-page
// opener or scheduled run) makes that branch open an empty first window and
// say so, never pretend to run.
#pragma once

#include <cstdint>
#include <string>

#include "device/framework/afxwin.h"

// What a command line asks for.
enum ShellStartKind : int32_t {
  SHELL_START_HOME = 0,          // the start page ("StartPageURL")
  SHELL_START_URL = 1,           // argument: a URL or file path to open
  SHELL_START_SHORTCUT = 2,      // argument: an Internet-shortcut file ("-u")
  SHELL_START_SAVED_PAGE = 3,    // argument: a saved page to open as a file ("-m")
  SHELL_START_CRUISE = 4,        // a scheduled Auto-Cruise run ("-a", "AppRunAtTime")
  SHELL_START_NOTIFICATION = 5,  // the same, started by a notification
  SHELL_START_EMPTY = 6,         // an empty first window (a line of only blanks)
};

struct ShellStartRequest {
  ShellStartKind kind = SHELL_START_HOME;
  CString argument;  // the URL or path for kinds 1-3, else empty
};

// The scheduler's switches.
inline constexpr char16_t kShellRunAtTime[] = u"AppRunAtTime";
inline constexpr char16_t kShellRunForNotification[] = u"AppRunToHandleNotification";

// A file or folder of the host named on the program's command line, opened
// through the device's storage card (device/files.h): answers 1 with the
// file: URL of its device path ("file:///Storage%20Card/a/page.html", bytes
// outside the URL's plain set escaped), 0 when no such host entry exists (the
// text is then taken as the browser takes any command line), and -1 when it
// exists but lies outside the card folder (nothing there can be reached).
int Shell_HostPathToFileUrl(const std::string& host_path, CString* url);

// Classifies a command line (null: empty). Only an empty line asks for the
// start page; a line of nothing but blanks (or an empty pair of quotes) asks
// for an empty window. Leading blanks are skipped. "-m" and "-u" take the
// rest after the switch and the blanks that follow it, so a path that
// begins with "m", "u" or "-" keeps that unit. "AppRunAtTime"
// counts only as the whole line (blanks around it aside);
// "AppRunToHandleNotification" anywhere in the line.
ShellStartRequest Shell_ParseCommandLine(const char16_t* line);

// ---- A second start's line, handed to the running instance ----

// What a handed-over line asks of the running window.
enum ShellHandOverKind : int32_t {
  SHELL_HANDOVER_NOTHING = 0,     // empty, blanks, another switch: only the window comes forward
  SHELL_HANDOVER_SHORTCUT = 1,    // "-u" and the path right after it
  SHELL_HANDOVER_SAVED_PAGE = 2,  // "-m" and the path right after it
  SHELL_HANDOVER_URL = 3,         // a URL, every "\" made "/"
  SHELL_HANDOVER_CRUISE = 4,      // a scheduled Auto-Cruise run
};
struct ShellHandOver {
  ShellHandOverKind kind = SHELL_HANDOVER_NOTHING;
  CString argument;
};
// The text of a hand-over's bytes: exactly `size` bytes are read; only an
// even count holding a NUL-terminated UTF-16 text gives one (1, the text up
// to its first NUL); anything else 0.
int Shell_ReadHandOverText(const void* data, uint32_t size, std::u16string* text);
// Classifies a handed-over line. "-u" and "-m" take the path from the third
// unit on, nothing skipped (a blank after the switch is the path's);
// everything else is read as Shell_ParseCommandLine reads a start's line, so
// "AppRunAtTime" counts only as the whole line.
ShellHandOver Shell_ClassifyHandOver(const CString& line);

// What acting on a command line needs of the main frame. Every branch calls
// open_first_page exactly once: it makes the first browser window and opens
// the URL when one is given (an empty URL: an empty window).
struct ShellFirstPageActions {
  void* context;
  void (*open_first_page)(void* context, const CString& url);
  // Opens a saved page as a file: 1 opened, 0 not. Null: the start reports
  // the file as unreadable.
  int (*open_saved_page)(void* context, const CString& path);
  // A scheduled Auto-Cruise run, after the first page; null: the run is
  // not available and kShellCruiseUnavailable says so.
  void (*run_scheduled)(void* context);
};

// The message of a scheduled Auto-Cruise start while that is not built.
inline constexpr char16_t kShellCruiseUnavailable[] =
    u"Scheduled Auto-Cruise is not available in this build.";

// Acts on a parsed request: opens the first page it names (the start page is
// `start_page`), reads shortcut files, and shows the messages of the
// branches that cannot complete ("Cannot open file." for a saved page that
// cannot be opened, kShellCruiseUnavailable for a scheduled run).
void Shell_ActOnCommandLine(const ShellStartRequest& request, const CString& start_page,
                            const ShellFirstPageActions& actions);
