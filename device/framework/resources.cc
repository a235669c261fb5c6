// Resource sets and lookups.
#include "device/framework/resources.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "device/device.h"
#include "device/ui/gdi.h"
#include "device/ui/screen.h"

namespace {

struct Registry {
  std::mutex lock;
  const AfxResourceSet* program = nullptr;       // the program's own
  const AfxResourceSet* current = nullptr;       // where lookups start
  std::vector<const AfxResourceSet*> libraries;  // loadable by name
};
Registry& R() {
  static Registry r;
  return r;
}

const AfxResourceSet* AsSet(HINSTANCE h) {
  return static_cast<const AfxResourceSet*>(h);
}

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

void Afx_SetProgramResources(const AfxResourceSet* set) {
  std::lock_guard<std::mutex> hold(R().lock);
  R().program = set;
  R().current = set;
}
HINSTANCE AfxGetResourceHandle() {
  std::lock_guard<std::mutex> hold(R().lock);
  return const_cast<AfxResourceSet*>(R().current);
}
void AfxSetResourceHandle(HINSTANCE set) {
  std::lock_guard<std::mutex> hold(R().lock);
  R().current = set ? AsSet(set) : R().program;
}
void Afx_RegisterResourceLibrary(const AfxResourceSet* set) {
  std::lock_guard<std::mutex> hold(R().lock);
  R().libraries.push_back(set);
}
HINSTANCE AfxLoadLibrary(const char16_t* name) {
  std::lock_guard<std::mutex> hold(R().lock);
  for (const AfxResourceSet* s : R().libraries) {
    if (name && s->name && Dev_EqualNoCase(s->name, name)) return const_cast<AfxResourceSet*>(s);
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}
int AfxFreeLibrary(HINSTANCE set) {
  std::lock_guard<std::mutex> hold(R().lock);
  if (R().current == AsSet(set)) R().current = R().program;
  return set != nullptr;
}

const char16_t* Afx_FindStringIn(HINSTANCE set, uint32_t id) {
  const char16_t* const* found = Find<const char16_t*>(set, [id](const AfxResourceSet* s) {
    for (int32_t i = 0; i < s->string_count; ++i) {
      if (s->strings[i].id == id) return &s->strings[i].text;
    }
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
  buffer[0] = 0;
  if (!text) return 0;
  int32_t n = int32_t(std::min<size_t>(Dev_StrLen(text), size_t(size - 1)));
  std::memcpy(buffer, text, size_t(n) * sizeof(char16_t));
  buffer[n] = 0;
  return n;
}

HBITMAP LoadBitmapW(HINSTANCE set, uint32_t id) {
  const AfxBitmapResource* b = Afx_FindBitmapIn(set, id);
  if (!b || b->width <= 0 || b->height <= 0) return nullptr;
  void* bits = nullptr;
  HBITMAP bitmap = Ui_CreateDib(b->width, b->height, 32, &bits);
  if (!bitmap) return nullptr;
  std::memcpy(bits, b->pixels, size_t(b->width) * size_t(b->height) * 4);
  return bitmap;
}

RECT AfxDialogUnitsToPixels(int32_t x, int32_t y, int32_t cx, int32_t cy) {
  // A dialog unit is 1.4 pixels across and 1.6 down at 96 dpi, so a
  // template 165 units wide fits the narrowest screen.
  int32_t dpi = Ui_IsStarted() ? Ui_ScreenDpi() : 96;
  auto sx = [dpi](int32_t v) { return (v * 7 * dpi + 240) / 480; };
  auto sy = [dpi](int32_t v) { return (v * 8 * dpi + 240) / 480; };
  return RECT{sx(x), sy(y), sx(x + cx), sy(y + cy)};
}
