// What the Flash port asks of the plug-in host about an instance: its
// plug-in's global state (under the registry record's lock), its window,
// the engine's page services, its platform table, URL requests and its
// timer, and the invalidate and update of its window. The production
// answers go to the plug-in host; tests install
// their own.
//
// Does not: keep state of its own.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "plugins/npapi.h"

struct FlashPluginGlobals;
struct PageServices;
struct PluginPlatformTable;
struct SchemeRegistry;

struct FlashHostCalls {
  // The instance's plug-in globals, locked; null when the instance names
  // no Flash registration.
  FlashPluginGlobals* (*lock_globals)(NPP npp);
  void (*unlock_globals)(NPP npp);
  // The instance's native window (its host window object); null none.
  void* (*host_window)(NPP npp);
  // The instance's window record; null none.
  const NPWindow* (*window)(NPP npp);
  PageServices* (*page_services)(NPP npp);
  PluginPlatformTable* (*platform_table)(NPP npp);
  // NPN_GetURL.
  NPError (*get_url)(NPP npp, const char* url, const char* target);
  void (*clear_timer)(NPP npp);
  // The engine's URL schemes, for resolving the movie's URLs; null none.
  const SchemeRegistry* (*schemes)(NPP npp);
  // The platform table's invalidate and update of the instance's window.
  void (*invalidate_rect)(NPP npp, void* window, const Rect* rect);
  void (*update_window)(NPP npp, void* window);
};

// The calls in force (the plug-in host's unless a test installed others).
const FlashHostCalls* Flash_Host();
// Installs a table (copied); null goes back to the plug-in host.
void Flash_SetHostCalls(const FlashHostCalls* calls);

// The native window of the instance; null none.
void* Flash_GetHostWindow(NPP npp);
// The engine's page services record (for the pixel-format registry).
PageServices* Flash_GetPageServices(NPP npp);
// Asks the instance's window to show the pointer shape for a core cursor
// kind: 1 when the host's shape function was called, else 0.
int Flash_SetCursor(NPP npp, int32_t kind);
// Invalidates a rectangle of the instance's window, and brings the window
// up to date.
void Flash_HostInvalidate(NPP npp, int32_t x, int32_t y, int32_t width, int32_t height);
void Flash_HostUpdateWindow(NPP npp);
