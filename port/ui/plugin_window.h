// The plug-in host window: the child window of a page into which a windowed
// plug-in instance draws and through which it takes pen and key input.
//
// Does not: draw anything itself, scroll, pass any of its messages on to
// default processing, or decide what an event means: it only turns paint
// requests, pen events of the three buttons and keys into deliveries to the
// event target embedded in it. It is created, placed and destroyed through
// the plug-in platform table (port/plugin_table.h).
//
// The engine is reached only through the PluginWindowEngine table, which the
// engine installs; without it (or with a slot left null) the window delivers
// nothing. Coordinates are the window's client coordinates, which are the
// plug-in's own. User-interface thread only.
#pragma once

#include <cstdint>

#include "device/ui/gdi.h"

struct EventTarget;  // the engine's input record (engine core); six words
struct FrameRecord;  // an engine frame (engine core); opaque here
struct CFrameViewWnd;

// Words of an embedded event target.
constexpr int32_t kEventTargetWords = 6;

// What the window needs of the engine's event targets. Results of the
// deliveries are ignored, as every caller does.
struct PluginWindowEngine {
  // Fills the target for the plug-in instance of the frame; 0 when either
  // is null (the record is then left as it was).
  int (*init_target)(EventTarget* target, FrameRecord* frame, void* instance);
  void (*release_target)(EventTarget* target);
  int (*key_down)(EventTarget* target, uint32_t key, uint32_t character, uint32_t modifiers);
  int (*key_up)(EventTarget* target, uint32_t key, uint32_t character, uint32_t modifiers);
  int (*pen_down)(EventTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers);
  int (*pen_up)(EventTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers);
  int (*pen_move)(EventTarget* target, int32_t x, int32_t y, uint32_t modifiers);
  // The plug-in draws the rectangle into dc during the call.
  void (*paint)(EventTarget* target, int32_t x, int32_t y, int32_t width, int32_t height, HDC dc);
};
// Installs the table (copied; null: none).
void Port_SetPluginWindowEngine(const PluginWindowEngine* engine);

struct CPluginHostWnd {
  HWND window;                         // the window; null before creation and after destruction
  intptr_t target[kEventTargetWords];  // the embedded event target (kind 3: plug-in instance)
  CFrameViewWnd* owner_view;           // the owning page view window; 0 (not otherwise used)
  intptr_t spare;                      // 0
};

// A new, cleared object (malloc) or null.
CPluginHostWnd* PluginHost_New();
// Creates the window: a hidden child of parent at (0, 0) with the given size
// (styles child, clip siblings, clip children). 1 done, 0 failed.
int PluginHost_Create(CPluginHostWnd* host, HWND parent, int32_t width, int32_t height);
// Destroys the window when it exists and frees the object. Null does nothing.
void PluginHost_Delete(CPluginHostWnd* host);
EventTarget* PluginHost_Target(CPluginHostWnd* host);
// The object behind a window made here, or null.
CPluginHostWnd* PluginHost_FromHandle(HWND window);
// The engine table in use (never null; its slots may be).
const PluginWindowEngine* Port_PluginWindowEngine();
