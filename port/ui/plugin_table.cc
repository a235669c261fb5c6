/*
 * Gives plug-ins their host services through a block of function pointers, which is copied into a
 * platform table and read back from it. Creating a window yields a window object whose native
 * handle the move, show, resize, focus and repaint calls then use; those calls do nothing while
 * the handle is null. A new window starts hidden, so a plug-in has to show it. Text and fills go
 * straight into the caller's device context, whose changed settings are put back afterwards.
 * Temporary names come from a loop that creates the file before it hands out the name.
 */
#include "port/ui/plugin_table.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/mem.h"
#include "device/device.h"
#include "device/files.h"
#include "imaging/pixel_format.h"
#include "imaging/pixel_surface.h"
#include "port/text_convert.h"
#include "port/ui/draw.h"
#include "port/ui/font_face.h"
#include "port/ui/font_slots.h"
#include "port/ui/plugin_window.h"
#include "port/ui/port_host.h"
#include "port/ui/ui_table.h"
#include "port/ui/window_object.h"

namespace {

constexpr char16_t kPlainClassName[] = u"LarkspanPluginPlain";

// The entries are positional and must follow the field order of PluginPlatformOps. The compiler
// can't catch every swap: destroy_window and update_window, for instance, have the same signature.
const PluginPlatformOps kOps = {
    Port_CreatePluginWindow, Port_MovePluginWindow,    Port_ShowPluginWindow,
    Port_ResizePluginWindow, Port_DestroyPluginWindow, Port_FocusPluginWindow,
    Port_CreatePluginFont,   Port_ReleasePluginFont,   Port_DrawPluginText,
    Port_FillPluginRect,     Port_BlitPluginSurface,   Port_InvalidatePluginRect,
    Port_UpdatePluginWindow, Port_MakeTempFileName,    Port_FreeTempFileName,
};

}  // namespace

void Port_FillPluginSlots(PluginPlatformTable* table) {
  // This compares total size only; it does not check the order of the entries.
  static_assert(sizeof(table->slots) == sizeof(kOps), "words 2-16");
  std::memcpy(table->slots, &kOps, sizeof(kOps));
}

PluginPlatformOps Port_PluginOps(const PluginPlatformTable* table) {
  PluginPlatformOps ops;
  std::memcpy(&ops, table->slots, sizeof(ops));
  return ops;
}

// ---- Windows ----

CPluginHostWnd* Port_CreatePluginWindow(void* parent, int32_t width, int32_t height,
                                        FrameRecord* frame, void* instance, intptr_t* record) {
  HWND parent_window = Port_HandleOf(parent);
  CPluginHostWnd* window = PluginHost_New();
  if (!window) return nullptr;
  // Without a record the kind can't be read, so the plug-in host window is made.
  const bool plain = record && record[PLUGIN_RECORD_KIND] != 0;
  if (plain) {
    // A plug-in library that draws into a window of its own gets a plain one.
    if (!parent_window || !Port_RegisterClassOnce(kPlainClassName, DefWindowProcW, 0, nullptr)) {
      PluginHost_Delete(window);
      return nullptr;
    }
    window->window =
        CreateWindowExW(0, kPlainClassName, u"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                        width, height, parent_window, 0, nullptr, nullptr);
    if (!window->window) {
      PluginHost_Delete(window);
      return nullptr;
    }
    ShowWindow(window->window, SW_HIDE);
    record[PLUGIN_RECORD_EXTRA] = 0;
    // The record gets the native handle here, while the caller still gets the window object, which
    // the other window operations expect.
    record[PLUGIN_RECORD_WINDOW] = reinterpret_cast<intptr_t>(window->window);
    return window;
  }
  if (!PluginHost_Create(window, parent_window, width, height)) {
    PluginHost_Delete(window);
    return nullptr;
  }
  const PluginWindowEngine* engine = Port_PluginWindowEngine();
  // The target is set up before the record names the window, so a reader of the record finds a
  // window whose target has been through this step.
  if (engine->init_target) engine->init_target(PluginHost_Target(window), frame, instance);
  ShowWindow(window->window, SW_HIDE);
  if (record) record[PLUGIN_RECORD_WINDOW] = reinterpret_cast<intptr_t>(window);
  return window;
}

void Port_MovePluginWindow(intptr_t, CPluginHostWnd* window, int32_t x, int32_t y) {
  if (!window || !window->window) return;
  // MoveWindow sets position and size together, so the current size is read first and passed back
  // unchanged.
  RECT place = Port_PlaceInParent(window->window, nullptr);
  MoveWindow(window->window, x, y, place.right - place.left, place.bottom - place.top, 1);
}

void Port_ShowPluginWindow(intptr_t, CPluginHostWnd* window, int32_t show) {
  if (!window || !window->window) return;
  ShowWindow(window->window, show ? SW_SHOW : SW_HIDE);
}

void Port_ResizePluginWindow(void* parent, CPluginHostWnd* window, int32_t width, int32_t height) {
  if (!window || !window->window) return;
  // A null parent falls back to the window's actual parent. The left and top found against it go
  // back into MoveWindow, so that only the size changes.
  HWND parent_window = parent ? Port_HandleOf(parent) : GetParent(window->window);
  RECT place = Port_PlaceInParent(window->window, parent_window);
  MoveWindow(window->window, place.left, place.top, width, height, 1);
}

void Port_DestroyPluginWindow(CPluginHostWnd* window) {
  if (!window) return;
  const PluginWindowEngine* engine = Port_PluginWindowEngine();
  // The target is reached through the window object, so it must be released before that object is
  // deleted.
  if (engine->release_target) engine->release_target(PluginHost_Target(window));
  PluginHost_Delete(window);
}

void Port_FocusPluginWindow(intptr_t, CPluginHostWnd* window) {
  // There are three cases: a live window takes the focus, a null window returns it to the page,
  // and an object without a native handle leaves the focus alone.
  if (window && window->window) {
    SetFocus(window->window);
  } else if (!window && Port_Host()->active_root_view_window) {
    // Back to the page view of the active browser window.
    if (HWND page = Port_Host()->active_root_view_window()) SetFocus(page);
  }
}

// ---- Fonts and drawing ----

CQZ3Font* Port_CreatePluginFont(intptr_t, const FontSlot* slot, int32_t size, intptr_t,
                                const uint8_t* description) {
  CQZ3Font* font = Port_NewFont(0);
  if (!font) return nullptr;
  LOGFONTW face{};
  if (slot && slot->record) face = slot->record->font.elfLogFont;
  // A negative height asks GDI for character height instead of cell height, so size 12 becomes
  // -12. Zero and negative sizes pass through as they are.
  face.lfHeight = size > 0 ? -size : size;
  face.lfWidth = 0;
  face.lfEscapement = 0;
  face.lfOrientation = 0;
  // Byte 11 counts weights in hundreds from zero: 3 gives 400 and 6 gives 700. The description
  // must therefore hold at least 12 bytes.
  face.lfWeight = description ? (int32_t(description[11]) + 1) * 100 : 400;
  face.lfItalic = description && (description[9] == 1 || description[9] == 2) ? 1 : 0;
  face.lfUnderline = 0;
  face.lfStrikeOut = 0;
  // The object is handed out even when the platform made no font.
  font->font = CreateFontIndirectW(&face);
  return font;
}

// A font the view's table keeps is shared: only the caller's own goes.
void Port_ReleasePluginFont(CQZ3Font* font) {
  Port_ReleaseFontObject(font);
}

void Port_DrawPluginText(intptr_t, HDC dc, CQZ3Font* font, const uint8_t* text, int32_t length,
                         int32_t charset, int32_t x, int32_t y, int32_t, int32_t, uint32_t colour) {
  if (!dc || !text || length <= 0) return;
  CTextConvList list;
  int32_t count = 0;
  char16_t* wide = list.ToWideN(reinterpret_cast<const char*>(text), length, charset, &count);
  if (!wide || count <= 0) return;
  // When the font object has no platform font, the text is drawn in whatever font the context
  // already holds.
  HGDIOBJ old_font = font && font->font ? SelectObject(dc, font->font) : nullptr;
  const int32_t old_mode = SetBkMode(dc, TRANSPARENT);
  const COLORREF old_colour = SetTextColor(dc, Port_PlatformColour(colour));
  // The length passed is the converted count, which can differ from the byte length of the source
  // text.
  ExtTextOutW(dc, x, y, 0, nullptr, wide, uint32_t(count), nullptr);
  SetTextColor(dc, old_colour);
  SetBkMode(dc, old_mode);
  if (old_font) SelectObject(dc, old_font);
}

void Port_FillPluginRect(intptr_t, HDC dc, const Rect* rect, uint32_t colour) {
  if (!dc || !rect) return;
  RECT box{rect->x, rect->y, rect->x + rect->width, rect->y + rect->height};
  const COLORREF old = SetBkColor(dc, Port_PlatformColour(colour));
  // An opaque text call with no text fills the box with the background colour, so no brush is
  // needed. Right and bottom are exclusive: x 10 and width 5 cover pixels 10 to 14.
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

void Port_BlitPluginSurface(intptr_t, HDC dc, PixelSurface* surface, const Rect* dest, int32_t sx,
                            int32_t sy) {
  Port_BlitSurfaceForPlugin(dc, surface, dest, sx, sy);
}

void Port_InvalidatePluginRect(CPluginHostWnd* window, const Rect* rect) {
  if (!window || !window->window) return;
  if (!rect) {
    InvalidateRect(window->window, nullptr, 0);
    return;
  }
  RECT box{rect->x, rect->y, rect->x + rect->width, rect->y + rect->height};
  InvalidateRect(window->window, &box, 0);
}

void Port_UpdatePluginWindow(CPluginHostWnd* window) {
  if (window && window->window) UpdateWindow(window->window);
}

// ---- Temporary files ----

namespace {

constexpr char kTempFolder[] = "\\temp";
constexpr int32_t kTempNameBytes = 32;
// The try that finds the folder missing counts too, leaving 15 for the remaining names.
constexpr int kTempNameTries = 16;

// Creates the named file, empty and only when no entry of that name exists.
// 1 made, 0 taken, -1 the folder is missing or the device refused.
int CreateExclusive(const char* name) {
  // The copy loop has no bounds check, so a name may have at most 31 characters. Those built below
  // have 19.
  char16_t wide[kTempNameBytes];
  int32_t i = 0;
  for (; name[i]; ++i) wide[i] = char16_t(uint8_t(name[i]));
  wide[i] = 0;
  DevHandle file = CreateFileW(wide, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return 1;
  }
  // Asked only after creation failed, to tell a taken name, which deserves another number, from a
  // folder or device problem.
  return GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES ? 0 : -1;
}

}  // namespace

char* Port_MakeTempFileName() {
  char* name = static_cast<char*>(Mem_Alloc(kTempNameBytes));
  if (!name) return nullptr;
  bool folder_made = false;
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    uint32_t random;
    // If the random source fails or returns too few bytes, the search ends with null; no weaker
    // source is used instead.
    if (getrandom(&random, sizeof(random), 0) != ssize_t(sizeof(random))) break;
    // The remainder keeps the number within eight digits and the format pads it: 4294967295 gives
    // 94967295, and 42 gives 00000042.
    snprintf(name, kTempNameBytes, "%s\\qz3np%08u", kTempFolder, random % 100000000u);
    const int made = CreateExclusive(name);
    if (made == 1) return name;
    if (made < 0) {
      // The folder may simply not exist yet: make it once and try again.
      if (folder_made) break;
      // Set before the attempt, so a second refusal ends the loop. The directory call's result is
      // not needed, because the next file creation shows whether it worked.
      folder_made = true;
      CreateDirectoryW(u"\\temp");
    }
  }
  // Every failure after the allocation ends here, so the name buffer is freed once; on success the
  // caller owns it.
  Mem_Free(name);
  return nullptr;
}

void Port_FreeTempFileName(char* name) {
  if (name) Mem_Free(name);
}
