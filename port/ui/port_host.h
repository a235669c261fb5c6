// What the port's windows, fonts and drawing need of the application that
// hosts them: the start-up values of the application object, the shell's
// preference reads, its wait popup and wait cursor, its low-memory report,
// and the main frame's pen flags, scroll mode and key and menu handlers.
//
// Does not: read preferences or the registry itself, show dialogs of its own
// or decide anything for the shell. Every callback may be null: the port then
// does without (no preferred face, no popup, no context menu, keys go
// nowhere); values keep the defaults that the shell's preference loader sets.
//
// One process-wide record, filled by the shell at start-up before the engine
// host fills the platform tables; everything runs on the user-interface
// thread.
#pragma once

#include <cstdint>

#include "device/device.h"
#include "device/ui/ui.h"

struct CFrameViewWnd;
struct FrameRecord;  // an engine frame (engine core); opaque here
struct EngineView;   // an engine view (engine core); opaque here

struct PortHost {
  HWND main_window;            // the application's main window; null before it exists
  int32_t offscreen;           // 1: off-screen drawing through back buffers (always 1)
  int32_t display_bits;        // back-buffer and display bits per pixel: 15, 16, 24 or 32
  int32_t smart_frame;         // fSmartFrameOperation: 1 lets a tap pick a frame first
  int32_t virtual_width;       // fVirtualSizeWidth, pixels; negative: 1024
  int32_t virtual_height;      // fVirtualSizeHeight, pixels; negative: 768
  int32_t screen_width;        // SM_CXSCREEN at start-up, pixels
  int32_t dpi_x;               // LOGPIXELSX at start-up, dots per inch
  int32_t no_cache_built_yet;  // main window's flag; owned by the font-slot set-up

  // Preferences.
  const char16_t* (*font_face)();  // fUseFont, NUL-terminated; null or "" for none
  int (*cleartype_first)();        // UseClearTypeFont: nonzero puts ClearType first
  // Please-wait popup: 0 shows it, anything else hides it.
  void (*toggle_wait_popup)(int flag);
  // Wait cursor: 1 begins, -1 ends.
  void (*wait_cursor)(int delta);
  // Checks free memory and tells the user once that it is short.
  void (*report_low_memory)();
  // Whole-file compression for the glyph cache files: deflate a file into
  // another (1 done); inflate an open file into its temporary file (1
  // done), whose device path temp_file_name gives. Null: the files are
  // packed and unpacked in memory.
  int (*deflate_file)(const char16_t* target_path, const char16_t* source_path);
  int (*inflate_to_temp)(DevHandle source, const char16_t* source_path);
  void (*temp_file_name)(const char16_t* path, char16_t* out, int32_t size);

  // Main frame state that the page view window reads and writes.
  int32_t scroll_mode;              // command "Scroll Mode": pen drags scroll the page
  int32_t context_menu_shown;       // set after a tap-and-hold menu; cleared at pen-down and pen-up
  int32_t pen_moved;                // set by every move that reaches a target; cleared at pen-down
  int32_t frame_just_selected;      // set when a tap picked a frame
  FrameRecord* context_menu_frame;  // frame under the last context menu
  // Frame-selection state: smart frames on, active view a frameset, no active frame.
  int (*frame_selection_state)();
  // Modal context menu at a client point of the active view; (-1, -1): keyboard.
  void (*show_context_menu)(uint32_t flags, int32_t x, int32_t y);
  // The focused-frame window of the frame's browser window: get and set.
  CFrameViewWnd* (*focused_frame_window)(CFrameViewWnd* window);
  void (*set_focused_frame_window)(EngineView* view, FrameRecord* new_frame,
                                   FrameRecord* old_frame);
  int32_t full_screen;  // the main frame shows the page full screen
  // Relayout and repaint of the active view.
  void (*repaint_active_view)();
  // The root view window of the active browser window, or null.
  HWND (*active_root_view_window)();
  // Makes a frame the view's focused and active frame after a frame-selecting tap.
  void (*select_frame)(FrameRecord* frame);
  // Keys of page view windows go to the main frame's handlers.
  void (*view_key_down)(uint32_t key, uint32_t repeat, uint32_t flags);
  void (*view_key_up)(uint32_t key, uint32_t repeat, uint32_t flags);
  void (*view_char)(uint32_t character, uint32_t repeat, uint32_t flags);
};

// The record, with the preference loader's defaults until the shell fills it.
PortHost* Port_Host();
// Puts the defaults back (offscreen 1, 16 bits, smart frames 1, virtual size
// -1, no callbacks, flags clear).
void Port_ResetHost();

// The folder of the running program, without a trailing separator, or
// "\Program Files\Larkspan33" when the module path cannot be read.
void Port_GetInstallDir(char16_t* out, int32_t size);
