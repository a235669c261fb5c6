// The plug-in platform table's operations: the windows, fonts, text, fills,
// bitmaps and temporary file names that plug-in instances get from the
// host.
//
// Does not: keep the page view's off-screen bookkeeping (plug-ins draw into
// the context they were handed, and nothing is recorded as drawn), blend
// (a pixel is drawn or skipped), blit at depths other than 16 bits, or
// delete temporary files (the plug-in host that asked for a name does).
//
// The table itself (words 0 and 1, the UI table and its font-slot table) is
// laid out with the UI table (port/ui_table.h); Port_FillPluginSlots puts
// the operations below into words 2-16 and Port_PluginOps reads them back.
//
// Temporary file names are not guessable: each is "\temp\qz3np" and eight
// random decimal digits, and the file is created, empty and exclusively, in
// the device's temp folder before its name is handed out, so that a file
// left over or planted under a name cannot be taken for a new one.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "device/ui/gdi.h"

struct CPluginHostWnd;
struct CQZ3Font;
struct FontSlot;
struct FrameRecord;
struct PixelSurface;
struct PluginPlatformTable;

// Words 2-16, in order.
struct PluginPlatformOps {
  CPluginHostWnd* (*create_window)(void* parent, int32_t width, int32_t height, FrameRecord* frame,
                                   void* instance,
                                   intptr_t* record);                                   // 2
  void (*move_window)(intptr_t ignored, CPluginHostWnd* window, int32_t x, int32_t y);  // 3
  void (*show_window)(intptr_t ignored, CPluginHostWnd* window, int32_t show);          // 4
  void (*resize_window)(void* parent, CPluginHostWnd* window, int32_t width,
                        int32_t height);                           // 5
  void (*destroy_window)(CPluginHostWnd* window);                  // 6
  void (*focus_window)(intptr_t ignored, CPluginHostWnd* window);  // 7
  CQZ3Font* (*create_font)(intptr_t ignored, const FontSlot* slot, int32_t size, intptr_t ignored2,
                           const uint8_t* description);  // 8
  void (*release_font)(CQZ3Font* font);                  // 9
  void (*draw_text)(intptr_t ignored, HDC dc, CQZ3Font* font, const uint8_t* text, int32_t length,
                    int32_t charset, int32_t x, int32_t y, int32_t width, int32_t height,
                    uint32_t colour);                                              // 10
  void (*fill_rect)(intptr_t ignored, HDC dc, const Rect* rect, uint32_t colour);  // 11
  void (*blit_surface)(intptr_t ignored, HDC dc, PixelSurface* surface, const Rect* dest,
                       int32_t sx, int32_t sy);                       // 12
  void (*invalidate_rect)(CPluginHostWnd* window, const Rect* rect);  // 13
  void (*update_window)(CPluginHostWnd* window);                      // 14
  char* (*make_temp_file_name)();                                     // 15
  void (*free_temp_file_name)(char* name);                            // 16
};
constexpr int32_t kPluginOpsWords = 15;
static_assert(sizeof(PluginPlatformOps) == kPluginOpsWords * sizeof(void*), "words 2-16");

// Writes the operations into words 2-16 of the table.
void Port_FillPluginSlots(PluginPlatformTable* table);
// The operations in words 2-16 of a table (a cleared table gives nulls).
PluginPlatformOps Port_PluginOps(const PluginPlatformTable* table);

// Arguments: parent is a window object (port/window_object.h), normally the
// frame's page view window; frame and instance are the plug-in instance's
// frame and the engine's record of the instance, handed to its event target;
// dc is the context the plug-in was handed (the paint context of its window).
//
// Window record words the create operation reads and writes.
enum : int32_t {
  PLUGIN_RECORD_KIND = 1,    // 0: a plug-in host window; nonzero: a plain window
  PLUGIN_RECORD_WINDOW = 2,  // written: the window object (kind 0) or native handle
  PLUGIN_RECORD_EXTRA = 3,   // written 0 for a plain window
};

CPluginHostWnd* Port_CreatePluginWindow(void* parent, int32_t width, int32_t height,
                                        FrameRecord* frame, void* instance, intptr_t* record);
void Port_MovePluginWindow(intptr_t ignored, CPluginHostWnd* window, int32_t x, int32_t y);
void Port_ShowPluginWindow(intptr_t ignored, CPluginHostWnd* window, int32_t show);
void Port_ResizePluginWindow(void* parent, CPluginHostWnd* window, int32_t width, int32_t height);
void Port_DestroyPluginWindow(CPluginHostWnd* window);
void Port_FocusPluginWindow(intptr_t ignored, CPluginHostWnd* window);
CQZ3Font* Port_CreatePluginFont(intptr_t ignored, const FontSlot* slot, int32_t size,
                                intptr_t ignored2, const uint8_t* description);
void Port_ReleasePluginFont(CQZ3Font* font);
void Port_DrawPluginText(intptr_t ignored, HDC dc, CQZ3Font* font, const uint8_t* text,
                         int32_t length, int32_t charset, int32_t x, int32_t y, int32_t width,
                         int32_t height, uint32_t colour);
void Port_FillPluginRect(intptr_t ignored, HDC dc, const Rect* rect, uint32_t colour);
void Port_BlitPluginSurface(intptr_t ignored, HDC dc, PixelSurface* surface, const Rect* dest,
                            int32_t sx, int32_t sy);
void Port_InvalidatePluginRect(CPluginHostWnd* window, const Rect* rect);
void Port_UpdatePluginWindow(CPluginHostWnd* window);
// A new name (engine heap, 32 bytes; the caller frees it with
// Port_FreeTempFileName) of a new empty file, or null when the heap is
// exhausted or no file could be made.
char* Port_MakeTempFileName();
void Port_FreeTempFileName(char* name);
