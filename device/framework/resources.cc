// Resource sets and lookups.
#include "device/framework/resources.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/ui/font.h"
#include "device/ui/gdi.h"
#include "device/ui/screen.h"

namespace {

// Looks up resources by id in static tables and turns them into strings, bitmaps and dialog
// geometry. Lookups pass through Find, which reads this shared state under its lock and then scans
// the tables unlocked. Sets are held as borrowed pointers, so a set and its tables must outlive
// their use here. The dialog half measures a font once per cached slot and converts template units
// to pixels from that measurement.
struct Registry {
  std::mutex lock;
  const AfxResourceSet* program = nullptr;       // the program's own
  const AfxResourceSet* current = nullptr;       // where lookups start
  std::vector<const AfxResourceSet*> libraries;  // loadable by name
};
// The function-local static is built on the first call, so sets can be registered from other
// static initializers, whatever their order.
Registry& R() {
  static Registry r;
  return r;
}

const AfxResourceSet* AsSet(HINSTANCE h) {
  return static_cast<const AfxResourceSet*>(h);
}

// `pick` answers a pointer into the set's table, or null to go on. A non-null `only` confines the
// search to that set, with no fallback to the program's.
template <class T, class F>
const T* Find(HINSTANCE only, F pick) {
  const AfxResourceSet* sets[2];
  {
    std::lock_guard<std::mutex> hold(R().lock);
    sets[0] = only ? AsSet(only) : R().current;
    sets[1] = only ? nullptr : R().program;
  }
  for (const AfxResourceSet* s : sets) {
    if (!s) continue;
    if (const T* found = pick(s)) return found;
  }
  return nullptr;
}

}  // namespace

// Also replaces the current set, so an earlier AfxSetResourceHandle choice is dropped.
void Afx_SetProgramResources(const AfxResourceSet* set) {
  std::lock_guard<std::mutex> hold(R().lock);
  R().program = set;
  R().current = set;
}
HINSTANCE AfxGetResourceHandle() {
  std::lock_guard<std::mutex> hold(R().lock);
  return const_cast<AfxResourceSet*>(R().current);
}
// Null goes back to the program's set rather than leaving no current one.
void AfxSetResourceHandle(HINSTANCE set) {
  std::lock_guard<std::mutex> hold(R().lock);
  R().current = set ? AsSet(set) : R().program;
}
void Afx_RegisterResourceLibrary(const AfxResourceSet* set) {
  std::lock_guard<std::mutex> hold(R().lock);
  R().libraries.push_back(set);
}
// The first registered match wins when names repeat. The current set is not changed; the caller
// passes the result to AfxSetResourceHandle for that.
HINSTANCE AfxLoadLibrary(const char16_t* name) {
  std::lock_guard<std::mutex> hold(R().lock);
  for (const AfxResourceSet* s : R().libraries) {
    if (name && s->name && Dev_EqualNoCase(s->name, name)) return const_cast<AfxResourceSet*>(s);
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}
// Unloads nothing: the set stays registered and can be found again. Lookups merely stop starting
// from it.
int AfxFreeLibrary(HINSTANCE set) {
  std::lock_guard<std::mutex> hold(R().lock);
  if (R().current == AsSet(set)) R().current = R().program;
  return set != nullptr;
}

const char16_t* Afx_FindStringIn(HINSTANCE set, uint32_t id) {
  // Picks the address of the text field, not the text, so an entry whose text is null still counts
  // as found and ends the search.
  const char16_t* const* found = Find<const char16_t*>(set, [id](const AfxResourceSet* s) {
    for (int32_t i = 0; i < s->string_count; ++i) {
      if (s->strings[i].id == id) return &s->strings[i].text;
    }
    // The cast keeps both returns the same type, which the lambda's deduced return type requires.
    return static_cast<const char16_t* const*>(nullptr);
  });
  return found ? *found : nullptr;
}
const char16_t* Afx_FindString(uint32_t id) {
  return Afx_FindStringIn(nullptr, id);
}
const AfxDialogTemplate* Afx_FindDialog(uint32_t id) {
  return Find<AfxDialogTemplate>(nullptr, [id](const AfxResourceSet* s) {
    for (int32_t i = 0; i < s->dialog_count; ++i) {
      if (s->dialogs[i].id == id) return &s->dialogs[i];
    }
    return static_cast<const AfxDialogTemplate*>(nullptr);
  });
}
const AfxToolBarResource* Afx_FindToolBar(uint32_t id) {
  return Find<AfxToolBarResource>(nullptr, [id](const AfxResourceSet* s) {
    for (int32_t i = 0; i < s->toolbar_count; ++i) {
      if (s->toolbars[i].id == id) return &s->toolbars[i];
    }
    return static_cast<const AfxToolBarResource*>(nullptr);
  });
}
const AfxMenuTemplate* Afx_FindMenu(uint32_t id) {
  return Find<AfxMenuTemplate>(nullptr, [id](const AfxResourceSet* s) {
    for (int32_t i = 0; i < s->menu_count; ++i) {
      if (s->menus[i].id == id) return &s->menus[i];
    }
    return static_cast<const AfxMenuTemplate*>(nullptr);
  });
}
// Both id and kind must match, since a bitmap and an icon may share an id in one table.
static const AfxBitmapResource* FindImage(HINSTANCE set, uint32_t id, uint32_t kind) {
  return Find<AfxBitmapResource>(set, [id, kind](const AfxResourceSet* s) {
    for (int32_t i = 0; i < s->bitmap_count; ++i) {
      if (s->bitmaps[i].id == id && s->bitmaps[i].kind == kind) return &s->bitmaps[i];
    }
    return static_cast<const AfxBitmapResource*>(nullptr);
  });
}
const AfxBitmapResource* Afx_FindBitmapIn(HINSTANCE set, uint32_t id) {
  return FindImage(set, id, AFX_RES_BITMAP);
}
const AfxBitmapResource* Afx_FindIconIn(HINSTANCE set, uint32_t id) {
  return FindImage(set, id, AFX_RES_ICON);
}
const AfxBitmapResource* Afx_FindBitmap(uint32_t id) {
  return Afx_FindBitmapIn(nullptr, id);
}
const AfxBitmapResource* Afx_FindIcon(uint32_t id) {
  return Afx_FindIconIn(nullptr, id);
}

int32_t LoadStringW(HINSTANCE set, uint32_t id, char16_t* buffer, int32_t size) {
  const char16_t* text = Afx_FindStringIn(set, id);
  if (!buffer || size <= 0) return 0;
  // Done before the missing-text check, so a failed lookup still leaves the caller an empty
  // string.
  buffer[0] = 0;
  if (!text) return 0;
  // With size 4 and a 10-unit text, n is 3 and the terminator lands in buffer[3]; with size 1 only
  // the terminator is written.
  int32_t n = int32_t(std::min<size_t>(Dev_StrLen(text), size_t(size - 1)));
  std::memcpy(buffer, text, size_t(n) * sizeof(char16_t));
  buffer[n] = 0;
  return n;
}

const uint32_t* Afx_BitmapPixels(const AfxBitmapResource* bitmap) {
  if (!bitmap) return nullptr;
  // Stored pixels win over `make`. Nothing is cached here, so `make` itself must keep its buffer
  // alive between calls.
  if (bitmap->pixels || !bitmap->make) return bitmap->pixels;
  return bitmap->make(bitmap->id);
}

HBITMAP LoadBitmapW(HINSTANCE set, uint32_t id) {
  const AfxBitmapResource* b = Afx_FindBitmapIn(set, id);
  if (!b || b->width <= 0 || b->height <= 0) return nullptr;
  const uint32_t* pixels = Afx_BitmapPixels(b);
  if (!pixels) return nullptr;
  void* bits = nullptr;
  HBITMAP bitmap = Ui_CreateDib(b->width, b->height, 32, &bits);
  if (!bitmap) return nullptr;
  // One block copy works because 32-bit rows need no padding; the size check above keeps a
  // negative dimension from becoming a huge size_t.
  std::memcpy(bits, pixels, size_t(b->width) * size_t(b->height) * 4);
  return bitmap;
}

namespace {

// The dialog font and its base units, made once for each screen density.
struct DialogFont {
  HFONT font = nullptr;
  int32_t base_x = 0;  // average width of the letters, in pixels
  int32_t base_y = 0;  // height of the font, in pixels
};

// Slot 0 serves 96 dpi and below, slot 1 anything higher. The font is shared and kept, so callers
// must not delete it.
DialogFont& DialogFontFor(int32_t dpi) {
  static std::mutex lock;
  static DialogFont fonts[2];
  std::lock_guard<std::mutex> hold(lock);
  DialogFont& d = fonts[dpi > 96];
  if (d.font) return d;
  // A sans at about eight points, Arial's widths: the widest rows of
  // controls, 160 units (four units to a letter), fit the narrowest screen.
  LOGFONTW lf = {};
  lf.lfHeight = -(10 * dpi / 96);
  lf.lfWeight = FW_NORMAL;
  // 15 is the length of the name; the terminator comes from the zeroed struct.
  std::char_traits<char16_t>::copy(lf.lfFaceName, u"Liberation Sans", 15);
  d.font = CreateFontIndirectW(&lf);
  if (!d.font) d.font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  // Base units are measured in the font the controls draw with, so a
  // label sized for its text in units holds that text in pixels.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, d.font);
  static const char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE size = {};
  GetTextExtentPoint32W(dc, kLetters, 52, &size);
  TEXTMETRICW tm = {};
  GetTextMetricsW(dc, &tm);
  // The cached font must be out of the DC before the DC is deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  // A total of 338 gives 13, then 14 / 2 = 7, for a true average of 6.5.
  d.base_x = (size.cx / 26 + 1) / 2;  // the average of the 52, rounded
  d.base_y = tm.tmHeight;
  // Fallbacks for a failed measurement, so that units never collapse to zero pixels; at 192 dpi
  // they are 12 and 26.
  if (d.base_x <= 0) d.base_x = 6 * dpi / 96;
  if (d.base_y <= 0) d.base_y = 13 * dpi / 96;
  return d;
}

int32_t ScreenDpi() {
  return Ui_IsStarted() ? Ui_ScreenDpi() : 96;
}

// v * numerator / denominator, rounded to the nearest.
int32_t Scale(int32_t v, int32_t numerator, int32_t denominator) {
  int64_t n = int64_t(v) * numerator;
  // Integer division truncates toward zero, so negatives are mirrored to round alike: 3 * 6 / 4
  // gives 5 and -3 * 6 / 4 gives -5.
  return int32_t(n >= 0 ? (n + denominator / 2) / denominator : -((-n + denominator / 2) / denominator));
}

}  // namespace

HFONT Afx_DialogFont() {
  return DialogFontFor(ScreenDpi()).font;
}

SIZE AfxDialogBaseUnits() {
  const DialogFont& d = DialogFontFor(ScreenDpi());
  return SIZE{d.base_x, d.base_y};
}

RECT AfxDialogUnitsToPixels(int32_t x, int32_t y, int32_t cx, int32_t cy) {
  // A horizontal unit is a quarter of the base width, a vertical one an
  // eighth of the base height.
  SIZE base = AfxDialogBaseUnits();
  auto sx = [&base](int32_t v) { return Scale(v, base.cx, 4); };
  auto sy = [&base](int32_t v) { return Scale(v, base.cy, 8); };
  // Edges are scaled, not sizes, so adjoining controls meet exactly. With a base width of 6, x 1
  // and cx 1 span pixels 2 to 3, and a neighbour at x 2 starts at 3; adding the scaled width, 2,
  // would overlap it.
  return RECT{sx(x), sy(y), sx(x + cx), sy(y + cy)};
}
