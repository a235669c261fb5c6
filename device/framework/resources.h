// Resources as C++ tables: string tables, dialog templates, menus,
// bitmaps, icons (an icon is a bitmap entry with a mask) and tool bars,
// gathered in resource sets. A program names its sets; the framework looks
// a resource up in the current set, then in the program's own.
//
// Does not: read resource files, keep languages, or scale bitmaps (icons
// scale when loaded at a size or drawn, imagelist.h). Dialog
// geometry is in dialog units, which the framework turns into pixels for
// the screen (AfxDialogUnitsToPixels).
#pragma once

#include <cstdint>

#include "device/ui/ui.h"

// One control of a dialog template.
struct AfxDialogItem {
  const char16_t* class_name;  // a control class (controls.h), e.g. WC_EDIT
  const char16_t* text;        // initial text, or null
  uint32_t id;                 // control id
  uint32_t style;              // WS_ and the class's styles; WS_CHILD is implied
  int16_t x, y, cx, cy;        // dialog units
};
struct AfxDialogTemplate {
  uint32_t id;                 // resource id
  const char16_t* caption;     // title, or null
  uint32_t style;              // WS_ styles of the dialog
  int16_t cx, cy;              // dialog units
  const AfxDialogItem* items;  // the controls in tab order
  int32_t count;               // how many
};
struct AfxStringEntry {
  uint32_t id;           // string id
  const char16_t* text;  // the text
};
// A menu: items in order; a pop-up item points at its own items.
struct AfxMenuItem {
  const char16_t* text;      // label, or null for a separator
  uint32_t id;               // command id; a pop-up's is its menu-bar button's, or 0
  uint32_t flags;            // MF_ bits (MF_GRAYED, MF_CHECKED, MF_SEPARATOR)
  const AfxMenuItem* popup;  // sub-items, or null
  int32_t popup_count;       // how many
};
struct AfxMenuTemplate {
  uint32_t id;               // resource id
  const AfxMenuItem* items;  // top-level items
  int32_t count;
};
enum : uint32_t { AFX_RES_BITMAP = 0, AFX_RES_ICON = 1 };
struct AfxBitmapResource {
  uint32_t id;             // resource id
  int32_t width, height;   // pixels
  const uint32_t* pixels;  // 0x00RRGGBB rows top-down, width * height words
  uint32_t kind;           // AFX_RES_BITMAP or AFX_RES_ICON (ids are per kind)
  const uint8_t* mask;     // icons: a byte a pixel, nonzero where transparent; null: opaque
  // Without `pixels`: makes them on first use and answers them, kept for the
  // life of the process (a picture most runs never show costs nothing then).
  const uint32_t* (*make)(uint32_t id) = nullptr;
};
// A bitmap's pixels, made on first use where the resource makes them; null
// when it has none.
const uint32_t* Afx_BitmapPixels(const AfxBitmapResource* bitmap);
// A tool bar: its buttons' command ids in order (0 for a gap); the images
// are the bitmap of the same id, one square image a button.
struct AfxToolBarResource {
  uint32_t id;            // resource id, also the bitmap's
  const uint32_t* items;  // command ids, 0 for a separator
  int32_t count;          // how many
};
struct AfxResourceSet {
  const char16_t* name;  // module name, e.g. "QZ33ResVGA.dll"
  const AfxStringEntry* strings;
  int32_t string_count;
  const AfxDialogTemplate* dialogs;
  int32_t dialog_count;
  const AfxMenuTemplate* menus;
  int32_t menu_count;
  const AfxBitmapResource* bitmaps;
  int32_t bitmap_count;
  const AfxToolBarResource* toolbars = nullptr;
  int32_t toolbar_count = 0;
};

// The program's own set (also the instance handle) and the current set
// (AfxSetResourceHandle); a set stands for a module handle.
void Afx_SetProgramResources(const AfxResourceSet* set);
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE set);
// Resource libraries by name: registering makes AfxLoadLibrary find it.
void Afx_RegisterResourceLibrary(const AfxResourceSet* set);
HINSTANCE AfxLoadLibrary(const char16_t* name);  // null when none has that name
int AfxFreeLibrary(HINSTANCE set);

// Lookups in the current set, then the program's.
const char16_t* Afx_FindString(uint32_t id);
const AfxDialogTemplate* Afx_FindDialog(uint32_t id);
const AfxMenuTemplate* Afx_FindMenu(uint32_t id);
const AfxBitmapResource* Afx_FindBitmap(uint32_t id);
const AfxBitmapResource* Afx_FindIcon(uint32_t id);
const AfxToolBarResource* Afx_FindToolBar(uint32_t id);
// Lookups in one set (null: current then program).
const char16_t* Afx_FindStringIn(HINSTANCE set, uint32_t id);
const AfxBitmapResource* Afx_FindBitmapIn(HINSTANCE set, uint32_t id);
const AfxBitmapResource* Afx_FindIconIn(HINSTANCE set, uint32_t id);

// LoadStringW: copies at most size - 1 units and a NUL; answers the units
// copied, 0 when missing.
int32_t LoadStringW(HINSTANCE set, uint32_t id, char16_t* buffer, int32_t size);
// A 32-bit DIB of the bitmap resource, or null.
HBITMAP LoadBitmapW(HINSTANCE set, uint32_t id);

// The font a template dialog's controls draw with, and its base units:
// the average width of the letters A-Z a-z and the font's height, in
// pixels. A dialog unit is a quarter of the base width across and an
// eighth of the base height down.
HFONT Afx_DialogFont();
SIZE AfxDialogBaseUnits();
// Dialog units to pixels for this screen.
RECT AfxDialogUnitsToPixels(int32_t x, int32_t y, int32_t cx, int32_t cy);
