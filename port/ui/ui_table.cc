/*
 * Builds the function table through which text, drawing and window operations are reached, and
 * remembers the table filled last. Filling reads the host record's drawing mode and depth once, so
 * a later change to either has no effect on the table until it is filled again. The view, native
 * control and plug-in helpers then add their own slots.
 */
#include "port/ui/ui_table.h"

#include <cstring>

#include "port/ui/child_view.h"
#include "port/ui/draw.h"
#include "port/ui/font_slots.h"
#include "port/ui/native_control.h"
#include "port/ui/plugin_table.h"
#include "port/ui/port_host.h"

namespace {

// Borrowed, not owned: the caller keeps the table alive for as long as it is set here.
UiPlatformTable* g_main_table;

}  // namespace

UiPlatformTable* Port_MainUiTable() {
  return g_main_table;
}

void Port_SetMainUiTable(UiPlatformTable* table) {
  g_main_table = table;
}

void Port_FillPlatformTables(UiPlatformTable* ui, PluginPlatformTable* plugin) {
  const PortHost* host = Port_Host();
  // Has to come before every assignment below, since it wipes the whole table.
  std::memset(ui, 0, sizeof(*ui));
  ui->vscroll_width = GetSystemMetrics(SM_CXVSCROLL);
  ui->hscroll_height = GetSystemMetrics(SM_CYHSCROLL);
  ui->glyph_cache = Port_SetUpFontSlots();

  ui->get_button_label = Port_GetButtonLabel;
  ui->create_font = Port_CreateFont;
  ui->release_font = Port_ReleaseFont;
  ui->get_font_metrics = Port_GetFontMetrics;
  ui->fill_width_table = Port_FillWidthTable;
  ui->get_text_width = Port_GetTextWidth;

  // Only offscreen drawing picks a blit by depth: 15 and 16 bits share one, 32 has its own, and
  // any other depth takes the general blit.
  if (host->offscreen) {
    ui->begin_draw = Port_BeginOffscreenDraw;
    ui->end_draw = Port_EndOffscreenDraw;
    ui->invalidate_rect = Port_InvalidateOffscreenRect;
    switch (host->display_bits) {
      case 15:
      case 16:
        ui->blit_surface = Port_BlitSurface16;
        break;
      case 32:
        ui->blit_surface = Port_BlitSurface32;
        break;
      default:
        ui->blit_surface = Port_BlitSurface;
        break;
    }
  } else {
    ui->begin_draw = Port_BeginDraw;
    ui->end_draw = Port_EndDraw;
    ui->invalidate_rect = Port_InvalidateRect;
    ui->blit_surface = Port_BlitSurface;
  }

  ui->draw_text = Port_DrawText;
  ui->fill_rect = Port_FillRect;
  ui->tile_surface = Port_TileSurface;
  ui->update_view = Port_UpdateView;
  ui->draw_bevel = Port_DrawBevel;
  ui->get_clip_rect = Port_GetClipRect;
  ui->set_clip_rect = Port_SetClipRect;
  ui->draw_focus_rect = Port_DrawFocusRect;
  ui->reserved_query = Port_ReservedQuery;
  ui->draw_list_marker = Port_DrawListMarker;
  ui->scroll_view = Port_ScrollView;
  ui->scroll_view_and_validate = Port_ScrollViewAndValidate;
  Port_FillViewSlots(ui);
  Port_FillNativeControlSlots(ui);

  // The plug-in table is optional; with null only the UI table is filled. Its glyph cache is
  // copied from the UI table, so this has to follow the font slot setup.
  if (plugin) {
    std::memset(plugin, 0, sizeof(*plugin));
    plugin->ui = ui;
    plugin->glyph_cache = ui->glyph_cache;
    Port_FillPluginSlots(plugin);
  }
  g_main_table = ui;
}
