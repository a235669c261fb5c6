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
  ID_EDIT_CUT = 57635,
  ID_EDIT_COPY = 57634,
  ID_EDIT_PASTE = 57637,
  ID_EDIT_SELECT_ALL = 32867,
  ID_NAV_BACK = 32796,
  ID_NAV_FORWARD = 32797,
  ID_NAV_HOME = 32789,
  ID_NAV_RELOAD = 32799,
  ID_NAV_STOP = 32798,
  ID_NAV_RELOAD_STOP = 32800,  // the command bar's button
  ID_NAV_BOOKMARK = 32881,     // the collections sheet at its bookmarks
  ID_NEW_WINDOW = 32775,
  ID_CLOSE_WINDOW = 32773,
  ID_NEXT_TAB = 33079,
  ID_PREVIOUS_TAB = 33086,
  ID_SCROLL_MODE = 32894,
  ID_ADD_ITEM_SHEET = 32817,
  ID_SAVE_LINK_TARGET = 32853,
  // View: text size (Largest .. Smallest), encodings, images, browsing and
  // display modes, zoom and the virtual canvas.
  ID_TEXT_LARGEST = 32808,
  ID_TEXT_SMALLEST = 32812,
  ID_SHOW_IMAGES = 32919,
  ID_ENABLE_ANIMATIONS = 32920,
  ID_MODE_FULL = 33018,
  ID_MODE_TEXT = 33019,
  ID_MODE_RAPID = 33020,
  ID_MODE_SIMPLE = 33021,
  ID_DISPLAY_NORMAL = 32912,
  ID_DISPLAY_JUST_FIT = 32913,
  ID_DISPLAY_SMART_FIT = 32914,
  ID_ZOOM_25 = 33022,
  ID_ZOOM_400 = 33031,
  ID_ZOOM_IN = 33032,
  ID_ZOOM_OUT = 33033,
  ID_ENCODING_AUTO = 33034,
  ID_ENCODING_LAST = 33052,
  ID_ENCODING_ISO2022JP = 32930,
  ID_CANVAS_DISABLE = 33053,
  ID_CANVAS_640 = 33057,
  ID_CANVAS_1280 = 33060,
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
  ID_CRUISE_PREVIOUS = 32921,
  ID_CRUISE_NEXT = 32922,
  ID_CRUISE_RUN = 32923,
  ID_CRUISE_OPEN = 32925,       // opens the Auto-Cruise bar (no menu item or button)
  ID_CRUISE_CLOSE = 32926,      // the Auto-Cruise bar's Close button
  ID_CRUISE_SCHEDULED = 32928,  // a scheduled start's run (posted at start-up)
  ID_APP_EXIT_SHELL = 57665,
  // The page's context menu and the frame's screen and bar commands.
  ID_OPEN_IN_NEW_WINDOW = 32855,
  ID_OPEN_MENU_URL = 32851,
  ID_COPY_SHORTCUT = 33078,
  ID_SAVE_IMAGE = 32850,
  ID_TRANSLATE_FIRST = 33073,
  ID_TRANSLATE_LAST = 33077,
  ID_WINDOW_FIRST = 33090,
  ID_WINDOW_LAST = 33094,
  ID_NO_ACTION = 32852,
  ID_NO_ACTION_2 = 32795,
  ID_FULL_SCREEN = 32945,
  ID_APP_ABOUT_SHELL = 32929,
  ID_CLOSE_SEARCH_BAR = 32951,
  ID_REPAINT_ACTIVE_VIEW = 1025,
  ID_LOCATION_ENTER = 32783,
};
