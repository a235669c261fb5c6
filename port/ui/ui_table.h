// The UI platform table: the host functions through which the engine draws,
// measures text, manages view windows, scroll bars and form controls. The
// layout is fixed: three data words, then function slots 3-57, each one
// pointer wide, in the order and with the arguments below.
//
// Does not: call anything itself (engine code reaches the slots through its
// frame drawing wrappers), or own what the slots create (fonts, windows and
// controls belong as their slots say).
//
// The filling here puts the font, drawing, blit, clip, invalidate and scroll
// operations in place and has the child views, form controls and plug-in
// windows fill the slots of the window operations they own; every slot is
// filled.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/region.h"
#include "base/strings.h"
#include "device/ui/ui.h"

struct CFrameViewWnd;
struct CQZ3Font;
struct FontSlot;
struct FontSlotTable;
struct PixelSurface;
struct FrameRecord;  // engine frame (engine core); opaque here
struct EngineView;   // engine view (engine core); opaque here

// view: the page view window of the frame; dc: the context slot 9 answered;
// colours 0x00RRGGBB; text: bytes in the charset id given; rectangles in
// view client coordinates.
// A width-table entry slot 7 leaves for its first use: slot 8's answer for
// that byte alone is the entry's width, and the engine writes it into the
// table when it first measures the byte (most fonts use a part of the ASCII
// range, and each width costs a hinted glyph load). Any other negative
// entry sends the engine to slot 8 every time.
constexpr int16_t kWidthMeasureOnce = -30001;

struct UiPlatformTable {
  intptr_t vscroll_width;      // 0: SM_CXVSCROLL, pixels
  intptr_t hscroll_height;     // 1: SM_CYHSCROLL, pixels
  FontSlotTable* glyph_cache;  // 2: the font-slot table
  int (*get_button_label)(int32_t kind, int32_t label, const uint8_t** text,
                          int32_t* length);  // 3
  CQZ3Font* (*create_font)(CFrameViewWnd* view, const FontSlot* slot, int32_t size,
                           const uint8_t* face, const uint8_t* description,
                           int32_t charset);                                      // 4
  void (*release_font)(CQZ3Font* font);                                           // 5
  void (*get_font_metrics)(CFrameViewWnd* view, CQZ3Font* font, int32_t out[4]);  // 6
  int (*fill_width_table)(CFrameViewWnd* view, CQZ3Font* font, int32_t charset,
                          int16_t table[256]);  // 7
  int32_t (*get_text_width)(CFrameViewWnd* view, CQZ3Font* font, const uint8_t* text,
                            int32_t length, int32_t charset);  // 8
  HDC (*begin_draw)(CFrameViewWnd* view, intptr_t ignored);    // 9
  void (*end_draw)(CFrameViewWnd* view, HDC dc);               // 10
  void (*draw_text)(CFrameViewWnd* view, HDC dc, CQZ3Font* font, const uint8_t* text,
                    int32_t length, int32_t charset, int32_t x, int32_t y, int32_t width,
                    int32_t height, uint32_t colour);                                  // 11
  void (*bind_frame_view)(CFrameViewWnd* view, FrameRecord* frame);                    // 12
  void (*get_view_client_size)(CFrameViewWnd* view, int32_t* width, int32_t* height);  // 13
  void (*get_view_layout_size)(CFrameViewWnd* view, int32_t* width, int32_t* height);  // 14
  void (*fill_rect)(CFrameViewWnd* view, HDC dc, const Rect* rect, uint32_t colour);   // 15
  void (*blit_surface)(CFrameViewWnd* view, HDC dc, PixelSurface* surface, const Rect* dest,
                       int32_t sx, int32_t sy);  // 16
  void (*tile_surface)(CFrameViewWnd* view, HDC dc, PixelSurface* surface, const Rect* rect,
                       int32_t ox, int32_t oy, int32_t repeat_x, int32_t repeat_y);  // 17
  void (*invalidate_rect)(CFrameViewWnd* view, const Rect* rect);                    // 18
  void (*update_view)(CFrameViewWnd* view);                                          // 19
  int (*open_window_from_opener)(const uint8_t* name, EngineView** view);            // 20
  void (*close_view_window)(void* host);                                             // 21
  void (*set_title)(CFrameViewWnd* view, StrBuf title, int32_t charset);             // 22
  void (*show_scroll_bars)(CFrameViewWnd* view, uint32_t bars, int32_t show);        // 23
  void (*set_scroll_info)(CFrameViewWnd* view, uint32_t bars, int32_t position, int32_t page,
                          int32_t total);  // 24
  int (*create_child_view)(void* host, void* parent, intptr_t ignored,
                           CFrameViewWnd** view);  // 25
  int (*set_frameset_layout)(void* host, void* parent, CFrameViewWnd* view, void* grid,
                             CFrameViewWnd** children);                  // 26
  void (*validate_view)(void* host, void* parent, CFrameViewWnd* view);  // 27
  void (*destroy_child_view)(CFrameViewWnd* view);                       // 28
  int (*reparent_view)(void* host, void* top_host_window, CFrameViewWnd* top_view,
                       CFrameViewWnd* parent_view, void* frame_host_window,
                       CFrameViewWnd* frame_view, int32_t flag);  // 29
  int (*create_view_at)(void* host, void* parent, const Rect* rect, void** container,
                        CFrameViewWnd** view);                                    // 30
  void (*destroy_view_at)(void* container, CFrameViewWnd* view);                  // 31
  void (*show_view_at)(void* container, CFrameViewWnd* view, int32_t show);       // 32
  void (*move_view)(void* container, CFrameViewWnd* view, int32_t x, int32_t y);  // 33
  void (*resize_view_at)(void* container, CFrameViewWnd* view, int32_t width,
                         int32_t height);                                            // 34
  void* (*create_native_control)(void* description, intptr_t a, intptr_t b);         // 35
  void (*update_native_control)(void* control, void* request);                       // 36
  int (*read_native_control)(void* control, void* query);                            // 37
  intptr_t (*add_list_option)(void* select, void* option, intptr_t more);            // 38
  int (*remove_list_option)(void* select, void* option, int32_t index);              // 39
  int (*add_option_group)(void* select, void* group, intptr_t more, void** handle);  // 40
  int (*remove_option_group)(void* select, void* group, void* handle);               // 41
  void (*show_native_control)(CFrameViewWnd* view, void* control, intptr_t ignored,
                              int32_t show);  // 42
  void (*move_native_control)(CFrameViewWnd* view, void* control, intptr_t ignored, int32_t x,
                              int32_t y);                                                // 43
  void (*destroy_native_control)(CFrameViewWnd* view, void* control, intptr_t ignored);  // 44
  void (*draw_bevel)(CFrameViewWnd* view, HDC dc, const Rect* outer, const Rect* inner,
                     const uint32_t colours[4], const int32_t styles[4]);                 // 45
  void (*get_clip_rect)(CFrameViewWnd* view, HDC dc, Rect* out);                          // 46
  void (*set_clip_rect)(CFrameViewWnd* view, HDC dc, const Rect* rect);                   // 47
  void (*set_cursor)(CFrameViewWnd* view, int32_t cursor);                                // 48
  void (*draw_focus_rect)(CFrameViewWnd* view, HDC dc, const Rect* rect, int32_t width);  // 49
  void (*focus_native_control)(CFrameViewWnd* view, void* control, intptr_t a,
                               intptr_t b);  // 50
  void (*control_focus_moved)(void* old_host, CFrameViewWnd* old_view, void* old_control,
                              void* new_host, CFrameViewWnd* new_view,
                              void* new_control);  // 51
  void (*reserved_query)(CFrameViewWnd* view, intptr_t word, int32_t* a, int32_t* b,
                         int32_t* c);  // 52
  void (*draw_list_marker)(CFrameViewWnd* view, HDC dc, int32_t code, const Rect* rect,
                           uint32_t colour);  // 53
  void (*scroll_view)(CFrameViewWnd* view, HDC dc, const Rect* rect, int32_t dx,
                      int32_t dy);  // 54
  void (*scroll_view_and_validate)(CFrameViewWnd* view, HDC dc, const Rect* rect, int32_t dx,
                                   int32_t dy);  // 55
  int (*add_soft_key)(CFrameViewWnd* view, const uint8_t* label, int32_t length, intptr_t a,
                      intptr_t b, intptr_t c, intptr_t key_data);  // 56
  void (*remove_soft_keys)(CFrameViewWnd* view);                   // 57
};

constexpr int32_t kUiTableWords = 58;
static_assert(sizeof(UiPlatformTable) == kUiTableWords * sizeof(void*), "58 words");
static_assert(offsetof(UiPlatformTable, get_button_label) == 3 * sizeof(void*), "slot 3");
static_assert(offsetof(UiPlatformTable, bind_frame_view) == 12 * sizeof(void*), "slot 12");
static_assert(offsetof(UiPlatformTable, open_window_from_opener) == 20 * sizeof(void*), "slot 20");
static_assert(offsetof(UiPlatformTable, create_native_control) == 35 * sizeof(void*), "slot 35");
static_assert(offsetof(UiPlatformTable, draw_bevel) == 45 * sizeof(void*), "slot 45");
static_assert(offsetof(UiPlatformTable, remove_soft_keys) == 57 * sizeof(void*), "slot 57");

// The plug-in platform table: the UI table, its glyph cache, then slots
// 2-16 that the plug-in windows fill.
struct PluginPlatformTable {
  UiPlatformTable* ui;         // 0: the UI table
  FontSlotTable* glyph_cache;  // 1: copy of the UI table's word 2
  void* slots[15];             // 2-16: plug-in window operations
};
static_assert(sizeof(PluginPlatformTable) == 17 * sizeof(void*), "17 words");

// Fills both tables in place from the host's drawing mode and depth, and
// builds the font slots (word 2). Cannot fail.
void Port_FillPlatformTables(UiPlatformTable* ui, PluginPlatformTable* plugin);
// The UI table that display kind 0 uses (the one filled last), for the tile
// operation's blits; null before filling and after the host's shutdown.
UiPlatformTable* Port_MainUiTable();
void Port_SetMainUiTable(UiPlatformTable* table);
