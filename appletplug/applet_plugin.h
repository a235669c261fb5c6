// The applet plug-in: the NPAPI entries for "application/x-java", the
// per-applet record and the child window that shows "Applet..." and the
// VM's status line over a grey area.
//
// Does not: run Java or draw an applet (the outside VM draws into the
// window); destroy its window (the window goes with its parent, which the
// browser owns). All entries run on the user-interface thread, and the VM
// bring-up in the first NPP_SetWindow blocks it for at most the start limit.
//
// The library (appletplug.dll) exports NP_GetEntryPoints, NP_Initialize and
// NP_Shutdown, which call the functions below.
#pragma once

#include <cstdint>
#include <string>

#include "device/ui/ui.h"
#include "plugins/npapi.h"

// One applet, hung on the browser instance's pdata. Address words are
// pointer-sized; the order is the record's.
struct AppletInstance {
  NPP instance;          // the browser's handle
  HWND window;           // the child window; null until the first NPP_SetWindow made it
  int32_t width;         // the plug-in area in pixels, -1 before the first NPP_SetWindow
  int32_t height;
  char* code;            // owned copy of "code" (required)
  char* codebase;        // owned copy of "codebase", or null
  char* document_url;    // owned copy of the page's URL
  int32_t param_count;   // entries of params
  char** params;         // owned "name=value" strings, in the page's order
  intptr_t reserved;     // 0
  AppletInstance* next;  // the library's instance list, newest first
  uint32_t applet_id;    // names the applet to the VM (never 0)
  uint32_t window_id;    // names the window's data-copy receiver to the VM, 0 without one
};

// Private messages of the child window, in-process only.
enum : uint32_t {
  APPLET_WM_SET_STATUS = 0x0401,  // wParam: NUL-terminated UTF-16 status line
  APPLET_WM_REPAINT = 0x0402,
};
constexpr int32_t kAppletStatusUnits = 2048;  // the status buffer, NUL included

NPError Applet_GetEntryPoints(NPPluginFuncs* funcs);
NPError Applet_Initialize(NPNetscapeFuncs* browser);
NPError Applet_Shutdown();

NPError Applet_New(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[],
                   char* argv[], NPSavedData* saved);
NPError Applet_SetWindow(NPP instance, NPWindow* window);
NPError Applet_Destroy(NPP instance, NPSavedData** saved);

// The library's instance list, newest first (for tests).
AppletInstance* Applet_FirstInstance();
// The status line a child window shows; null for another window.
const char16_t* Applet_WindowStatus(HWND window);
// The window whose data-copy receiver has this id; null when none.
HWND Applet_WindowOfId(uint32_t window_id);
// The VM process whose data-copy messages the windows take: the one this
// library started, 0 before it started one. Tests set it.
uint32_t& Applet_VmProcessId();

// Handles a data-copy message that reached a window's receiver: dropped (0)
// unless it came from the VM process; otherwise delivered to the window as
// WM_COPYDATA. Exposed for the fuzz target.
intptr_t Applet_OnWindowCopyData(HWND window, uintptr_t tag, const void* data, uint32_t size,
                                 uint32_t sender);
// The window text of an ANSI (code page 1252) status line, at most
// kAppletStatusUnits - 1 units.
int32_t Applet_AnsiToStatus(const uint8_t* text, uint32_t size, char16_t* out);
// The child window in parent with its status buffer and data-copy
// receiver (the class registered on first use); null when it cannot be made.
HWND Applet_MakeWindow(HWND parent, int32_t width, int32_t height);
// Reads a 1001 request: the URL and the target, both NUL-terminated inside
// the size; false otherwise.
bool Applet_ParseOpenRequest(const void* data, uint32_t size, std::string* url,
                             std::string* target);
// Whether a 1001 request may open: a URL whose scheme is not javascript:.
bool Applet_MayOpenUrl(const char* url);
