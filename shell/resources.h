// The browser program's own resources: the string table, the menus and the
// soft-key menu bar, the tool bars with their button strips, the tab
// strip's close box, and the soft-key bar's dialog template.
//
// Does not: carry the large-screen set (a separate library) or localised
// texts. Bitmaps are drawn once, on first use.
#pragma once

#include "device/framework/resources.h"

// The set, made on first use and kept for the process.
const AfxResourceSet* Shell_Resources();

// Commands of the menus and bars.
enum : uint32_t {
  ID_NAV_BACK = 32796,
  ID_NAV_FORWARD = 32797,
  ID_NAV_RELOAD = 32800,
  ID_NAV_STOP = 32801,
  ID_NAV_BOOKMARK = 32802,
  ID_CONNECT = 32771,
  ID_CERTIFICATE = 32772,
  ID_GO = 32782,
  ID_FIND_NEXT = 32886,
  ID_FIND_PREVIOUS = 32888,
  ID_FIND_CLOSE = 32889,
  ID_OPEN_ITEM = 31000,
  ID_ADD_ITEM = 31001,
  ID_SEARCH_GO = 32942,
  ID_SEARCH_ENGINES = 32943,
  ID_CRUISE_RUN = 32923,
  ID_CRUISE_STOP = 32924,
  ID_APP_EXIT_SHELL = 57665,
};
