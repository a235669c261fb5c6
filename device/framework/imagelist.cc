// Icons and image lists keep their pixels as COLORREF values with a byte
// mask beside them, and draw by setting the opaque pixels one by one: the
// pictures are small, and this keeps every DC kind (window, memory) alike.
#include "device/framework/imagelist.h"

#include <mutex>
#include <string>
#include <vector>

#include "device/framework/resources.h"
#include "device/files.h"
#include "device/ui/gdi.h"
#include "device/ui/screen.h"

// Stores icons and image lists as pixel arrays and paints them through SetPixel. Resources and
// bitmaps are turned into colours and mask bytes, which Scale, AddStrip and Paint then carry
// between icons, lists and DCs. A list keeps its images one after another, so image i starts at i
// * cx * cy in both of its vectors. The last part sketches file and folder pictures into one list
// for the whole process; SHGetFileInfo makes it on first use, adds a picture for each new
// extension and answers by index, all under one lock.
struct AfxIcon {
  int32_t cx, cy;                // pixels
  std::vector<COLORREF> colour;  // cx * cy, rows top-down
  std::vector<uint8_t> mask;     // cx * cy, nonzero where transparent
};

// Both vectors hold exactly count * cx * cy entries. Code that changes count must resize both,
// because drawing checks the index against count alone.
struct AfxImageList {
  int32_t cx, cy;                // size of every image, pixels
  uint32_t flags;                // ILC_ bits
  int32_t count;                 // images held
  std::vector<COLORREF> colour;  // count blocks of cx * cy
  std::vector<uint8_t> mask;     // the same, nonzero where transparent
};

namespace {

// Resource pixels have red in the high byte, while a COLORREF has it in the low one: 0xFF8000
// becomes 0x0080FF.
COLORREF FromResource(uint32_t rgb) {
  return RGB(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

// Nearest-neighbour copy of a w x h picture into cx x cy.
void Scale(const COLORREF* colour, const uint8_t* mask, int32_t w, int32_t h, int32_t cx,
           int32_t cy, COLORREF* out_colour, uint8_t* out_mask) {
  for (int32_t y = 0; y < cy; ++y) {
    // Rounding down keeps the source row below h. From 16 rows to 32, rows 0 and 1 both read row
    // 0, and row 31 reads 31 * 16 / 32 = 15. The product is taken in 64 bits so that it cannot
    // overflow.
    int32_t sy = int32_t(int64_t(y) * h / cy);
    for (int32_t x = 0; x < cx; ++x) {
      int32_t sx = int32_t(int64_t(x) * w / cx);
      out_colour[y * cx + x] = colour[sy * w + sx];
      out_mask[y * cx + x] = mask[sy * w + sx];
    }
  }
}

void Paint(HDC dc, int32_t x, int32_t y, int32_t cx, int32_t cy, const COLORREF* colour,
           const uint8_t* mask, bool use_mask, int blend_highlight) {
  COLORREF hi = GetSysColor(COLOR_HIGHLIGHT);
  for (int32_t j = 0; j < cy; ++j) {
    for (int32_t i = 0; i < cx; ++i) {
      int32_t k = j * cx + i;
      if (use_mask && mask[k]) continue;
      COLORREF c = colour[k];
      // Takes the mean of each channel with the highlight colour: 200 against 100 gives 150.
      if (blend_highlight) {
        c = RGB((GetRValue(c) + GetRValue(hi)) / 2, (GetGValue(c) + GetGValue(hi)) / 2,
                (GetBValue(c) + GetBValue(hi)) / 2);
      }
      SetPixel(dc, x + i, y + j, c);
    }
  }
}

// The pixels of any bitmap, read through a memory DC.
bool ReadBitmap(HBITMAP bitmap, int32_t* w, int32_t* h, std::vector<COLORREF>* out) {
  BITMAP bm = {};
  if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) {
    return false;
  }
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return false;
  HGDIOBJ old = SelectObject(dc, bitmap);
  *w = bm.bmWidth;
  *h = bm.bmHeight;
  out->resize(size_t(*w) * size_t(*h));
  for (int32_t y = 0; y < *h; ++y) {
    for (int32_t x = 0; x < *w; ++x)
      (*out)[size_t(y) * size_t(*w) + size_t(x)] = GetPixel(dc, x, y);
  }
  // The bitmap must leave the DC before the DC is deleted, and it can be selected into only one DC
  // at a time.
  SelectObject(dc, old);
  DeleteDC(dc);
  return true;
}

COLORREF Quantise(const AfxImageList* list, COLORREF c) {
  if ((list->flags & 0xFE) != ILC_COLOR16) return c;
  // 5-6-5 bits, widened again by repeating the top bits, so white stays white.
  auto five = [](int v) { return (v & 0xF8) | (v >> 5); };
  // Example: a channel of 200 becomes 200 | 3 = 203 with six bits, and 200 | 6 = 206 with five.
  auto six = [](int v) { return (v & 0xFC) | (v >> 6); };
  return RGB(five(GetRValue(c)), six(GetGValue(c)), five(GetBValue(c)));
}

// Appends the whole images of a strip; `transparent` says which pixels the
// mask hides. Answers the first new index.
template <typename Hidden>
int32_t AddStrip(HIMAGELIST list, const std::vector<COLORREF>& pixels, int32_t w, int32_t h,
                 Hidden transparent) {
  // A strip 50 wide with images of 16 gives three; the last two columns are ignored, as are rows
  // below the image height. A strip that is too low or too narrow adds nothing.
  int32_t n = w / list->cx;
  if (n <= 0 || h < list->cy) return -1;
  int32_t first = list->count;
  size_t area = size_t(list->cx) * size_t(list->cy);
  list->colour.resize(area * size_t(first + n));
  list->mask.resize(area * size_t(first + n));
  for (int32_t i = 0; i < n; ++i) {
    size_t base = area * size_t(first + i);
    for (int32_t y = 0; y < list->cy; ++y) {
      for (int32_t x = 0; x < list->cx; ++x) {
        // The strip has its images side by side, the list one after another. For 16 by 16 images
        // in a strip 48 wide, pixel (3, 2) of image 1 is read from 2 * 48 + 19 = 115 and, in a
        // list that was empty, written to 256 + 35 = 291.
        size_t from = size_t(y) * size_t(w) + size_t(i * list->cx + x);
        size_t to = base + size_t(y) * size_t(list->cx) + size_t(x);
        bool hidden = (list->flags & ILC_MASK) && transparent(from);
        list->colour[to] = Quantise(list, pixels[from]);
        list->mask[to] = hidden ? 1 : 0;
      }
    }
  }
  list->count = first + n;
  return first;
}

}  // namespace

HICON LoadIconW(HINSTANCE set, uint32_t id) {
  return static_cast<HICON>(LoadImageW(set, id, IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
}

void* LoadImageW(HINSTANCE set, uint32_t id, uint32_t type, int32_t cx, int32_t cy,
                 uint32_t flags) {
  (void)flags;
  // Bitmaps are passed on before the size is looked at, so cx and cy have no effect on them.
  if (type == IMAGE_BITMAP) return LoadBitmapW(set, id);
  if (type != IMAGE_ICON || cx < 0 || cy < 0) return nullptr;
  const AfxBitmapResource* r = Afx_FindIconIn(set, id);
  if (!r || r->width <= 0 || r->height <= 0) return nullptr;
  const uint32_t* pixels = Afx_BitmapPixels(r);
  if (!pixels) return nullptr;
  size_t area = size_t(r->width) * size_t(r->height);
  std::vector<COLORREF> colour(area);
  std::vector<uint8_t> mask(area);
  for (size_t i = 0; i < area; ++i) {
    colour[i] = FromResource(pixels[i]);
    // A resource without a mask gives a fully opaque icon.
    mask[i] = r->mask && r->mask[i] ? 1 : 0;
  }
  // The caller owns the new icon and gives it back with DestroyIcon. A zero width or height takes
  // the resource's own, each by itself.
  auto* icon = new AfxIcon;
  icon->cx = cx ? cx : r->width;
  icon->cy = cy ? cy : r->height;
  icon->colour.resize(size_t(icon->cx) * size_t(icon->cy));
  icon->mask.resize(icon->colour.size());
  Scale(colour.data(), mask.data(), r->width, r->height, icon->cx, icon->cy, icon->colour.data(),
        icon->mask.data());
  return icon;
}

int DestroyIcon(HICON icon) {
  if (!icon) return 0;
  delete icon;
  return 1;
}

int GetIconSize(HICON icon, SIZE* out) {
  if (!icon || !out) return 0;
  *out = SIZE{icon->cx, icon->cy};
  return 1;
}

int DrawIconEx(HDC dc, int32_t x, int32_t y, HICON icon, int32_t cx, int32_t cy, uint32_t step,
               HBRUSH flicker, uint32_t flags) {
  (void)step;
  (void)flicker;
  if (!dc || !icon || cx < 0 || cy < 0 || !(flags & DI_NORMAL)) return 0;
  if (!cx) cx = icon->cx;
  if (!cy) cy = icon->cy;
  std::vector<COLORREF> colour(size_t(cx) * size_t(cy));
  std::vector<uint8_t> mask(colour.size());
  Scale(icon->colour.data(), icon->mask.data(), icon->cx, icon->cy, cx, cy, colour.data(),
        mask.data());
  // Without DI_IMAGE the opaque pixels are painted black, which leaves the icon's silhouette.
  if (!(flags & DI_IMAGE)) colour.assign(colour.size(), RGB(0, 0, 0));
  Paint(dc, x, y, cx, cy, colour.data(), mask.data(), true, 0);
  return 1;
}

int DrawIcon(HDC dc, int32_t x, int32_t y, HICON icon) {
  return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

HIMAGELIST ImageList_Create(int32_t cx, int32_t cy, uint32_t flags, int32_t initial, int32_t grow) {
  (void)grow;
  if (cx <= 0 || cy <= 0 || cx > 1024 || cy > 1024 || initial < 0) return nullptr;
  auto* list = new AfxImageList{cx, cy, flags, 0, {}, {}};
  // The initial count only reserves memory, for at most 256 images; the list starts empty and
  // grows as needed.
  size_t room = size_t(cx) * size_t(cy) * size_t(initial < 256 ? initial : 256);
  list->colour.reserve(room);
  list->mask.reserve(room);
  return list;
}

int ImageList_Destroy(HIMAGELIST list) {
  if (!list) return 0;
  delete list;
  return 1;
}

int32_t ImageList_GetImageCount(HIMAGELIST list) {
  return list ? list->count : 0;
}

int ImageList_GetIconSize(HIMAGELIST list, int32_t* cx, int32_t* cy) {
  if (!list || !cx || !cy) return 0;
  *cx = list->cx;
  *cy = list->cy;
  return 1;
}

int32_t ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
  int32_t w = 0, h = 0, mw = 0, mh = 0;
  std::vector<COLORREF> pixels, hidden;
  if (!list || !ReadBitmap(image, &w, &h, &pixels)) return -1;
  // The mask must match the strip's size exactly. Both bitmaps are read before anything is
  // appended, so a failure leaves the list as it was.
  if (mask && (!ReadBitmap(mask, &mw, &mh, &hidden) || mw != w || mh != h)) return -1;
  // Any mask pixel that is not black hides the picture there; with no mask bitmap, every pixel is
  // opaque.
  return AddStrip(list, pixels, w, h,
                  [&hidden](size_t i) { return !hidden.empty() && (hidden[i] & 0xFFFFFF) != 0; });
}

int32_t ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask) {
  int32_t w = 0, h = 0;
  std::vector<COLORREF> pixels;
  if (!list || !ReadBitmap(image, &w, &h, &pixels)) return -1;
  // Only the three colour bytes are compared, and against the bitmap's own pixels, before Quantise
  // can make neighbouring colours equal.
  COLORREF key = mask & 0xFFFFFF;
  return AddStrip(list, pixels, w, h,
                  [&pixels, key](size_t i) { return (pixels[i] & 0xFFFFFF) == key; });
}

int32_t ImageList_ReplaceIcon(HIMAGELIST list, int32_t index, HICON icon) {
  if (!list || !icon || index < -1 || index >= list->count) return -1;
  size_t area = size_t(list->cx) * size_t(list->cy);
  // An index of -1 appends a new image instead of replacing one.
  if (index == -1) {
    index = list->count++;
    list->colour.resize(area * size_t(list->count));
    list->mask.resize(area * size_t(list->count));
  }
  // These pointers are taken after the resize, which may move the storage.
  COLORREF* colour = list->colour.data() + area * size_t(index);
  uint8_t* mask = list->mask.data() + area * size_t(index);
  Scale(icon->colour.data(), icon->mask.data(), icon->cx, icon->cy, list->cx, list->cy, colour,
        mask);
  for (size_t i = 0; i < area; ++i) {
    colour[i] = Quantise(list, colour[i]);
    // Scale copied the icon's mask, but a list without ILC_MASK keeps all its pixels opaque.
    if (!(list->flags & ILC_MASK)) mask[i] = 0;
  }
  return index;
}

int ImageList_Remove(HIMAGELIST list, int32_t index) {
  if (!list || index < -1 || index >= list->count) return 0;
  size_t area = size_t(list->cx) * size_t(list->cy);
  if (index == -1) {
    list->colour.clear();
    list->mask.clear();
    list->count = 0;
    return 1;
  }
  // Closing the gap moves the later images down by one, so indices held elsewhere for them must be
  // lowered too.
  list->colour.erase(list->colour.begin() + ptrdiff_t(area * size_t(index)),
                     list->colour.begin() + ptrdiff_t(area * size_t(index + 1)));
  list->mask.erase(list->mask.begin() + ptrdiff_t(area * size_t(index)),
                   list->mask.begin() + ptrdiff_t(area * size_t(index + 1)));
  --list->count;
  return 1;
}

HICON ImageList_GetIcon(HIMAGELIST list, int32_t index, uint32_t flags) {
  (void)flags;
  if (!list || index < 0 || index >= list->count) return nullptr;
  size_t area = size_t(list->cx) * size_t(list->cy);
  // The icon is a copy, independent of the list from here on, and the caller must destroy it.
  auto* icon = new AfxIcon;
  icon->cx = list->cx;
  icon->cy = list->cy;
  icon->colour.assign(list->colour.begin() + ptrdiff_t(area * size_t(index)),
                      list->colour.begin() + ptrdiff_t(area * size_t(index + 1)));
  icon->mask.assign(list->mask.begin() + ptrdiff_t(area * size_t(index)),
                    list->mask.begin() + ptrdiff_t(area * size_t(index + 1)));
  return icon;
}

int ImageList_Draw(HIMAGELIST list, int32_t index, HDC dc, int32_t x, int32_t y, uint32_t style) {
  if (!list || !dc || index < 0 || index >= list->count) return 0;
  size_t area = size_t(list->cx) * size_t(list->cy);
  Paint(dc, x, y, list->cx, list->cy, list->colour.data() + area * size_t(index),
        list->mask.data() + area * size_t(index), (list->flags & ILC_MASK) != 0,
        (style & ILD_BLEND50) != 0);
  return 1;
}

int CImageList::Create(int cx, int cy, uint32_t flags, int initial, int grow) {
  // The old list goes first, so a failed creation leaves the object without a list.
  DeleteImageList();
  m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
  return m_hImageList != nullptr;
}

int CImageList::DeleteImageList() {
  if (!m_hImageList) return 0;
  ImageList_Destroy(m_hImageList);
  m_hImageList = nullptr;
  return 1;
}

// ---- The system's small-icon list ----

namespace {

// Kinds of entry with an image of their own; extensions follow.
enum SystemImage : int32_t {
  SYS_IMAGE_FILE = 0,    // a file without an extension
  SYS_IMAGE_FOLDER = 1,  // a folder
  SYS_IMAGE_CARD = 2,    // a storage card
  SYS_IMAGE_ROOT = 3,    // the device root
  SYS_IMAGE_FIRST_EXTENSION = 4,
};

// extensions[i] belongs to image SYS_IMAGE_FIRST_EXTENSION + i, so the two must grow together and
// under the lock.
struct SystemList {
  std::mutex lock;
  HIMAGELIST list = nullptr;               // made on first use, never freed
  std::vector<std::u16string> extensions;  // lower case; image SYS_IMAGE_FIRST_EXTENSION + i
};
SystemList& System() {
  static SystemList* system = new SystemList;  // lives as long as the process
  return *system;
}

// A picture drawn on a 16 by 16 grid, scaled to the list's size.
struct Sketch {
  int32_t side;
  std::vector<COLORREF> colour;
  std::vector<uint8_t> mask;
  // Starts out wholly transparent; Box makes the cells it fills opaque.
  explicit Sketch(int32_t s) : side(s), colour(size_t(s * s), RGB(255, 255, 255)), mask(size_t(s * s), 1) {}
  // Fills grid cells [x0, x1) x [y0, y1).
  void Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1, COLORREF c) {
    // Edges round down, and adjoining boxes compute the same edge, so no gap opens between them.
    // On a side of 24, cells 3 to 5 cover pixels 4 up to but not including 7.
    for (int32_t y = y0 * side / 16; y < y1 * side / 16; ++y) {
      for (int32_t x = x0 * side / 16; x < x1 * side / 16; ++x) {
        colour[size_t(y * side + x)] = c;
        mask[size_t(y * side + x)] = 0;
      }
    }
  }
  // A box with a one-cell border.
  void Framed(int32_t x0, int32_t y0, int32_t x1, int32_t y1, COLORREF border, COLORREF inside) {
    Box(x0, y0, x1, y1, border);
    Box(x0 + 1, y0 + 1, x1 - 1, y1 - 1, inside);
  }
};

COLORREF ExtensionColour(const std::u16string& extension) {
  // A hash of the letters gives an extension the same colour in each run. Every channel takes
  // seven bits of it and lands between 40 and 167.
  uint32_t h = 2166136261u;
  for (char16_t c : extension) h = (h ^ c) * 16777619u;
  // Darker tones, so the band shows on the white page.
  return RGB(int(40 + (h & 0x7F)), int(40 + ((h >> 8) & 0x7F)), int(40 + ((h >> 16) & 0x7F)));
}

Sketch Draw(int32_t kind, int32_t side, const std::u16string& extension) {
  Sketch s(side);
  const COLORREF ink = RGB(64, 64, 64);
  switch (kind) {
    case SYS_IMAGE_FOLDER:
      // The tab is drawn first so that the folder's body covers its lower edge.
      s.Framed(1, 2, 7, 5, RGB(150, 110, 20), RGB(240, 200, 80));
      s.Framed(1, 4, 15, 14, RGB(150, 110, 20), RGB(240, 200, 80));
      break;
    case SYS_IMAGE_CARD:
      s.Framed(2, 2, 14, 14, ink, RGB(90, 90, 100));
      s.Box(4, 3, 12, 6, RGB(220, 180, 60));
      break;
    case SYS_IMAGE_ROOT:
      s.Framed(4, 1, 12, 15, ink, RGB(190, 190, 190));
      s.Box(5, 3, 11, 10, RGB(120, 170, 230));
      break;
    default:
      s.Framed(3, 1, 13, 15, ink, RGB(255, 255, 255));
      s.Box(10, 1, 13, 4, RGB(200, 200, 200));
      if (!extension.empty()) s.Box(4, 9, 12, 13, ExtensionColour(extension));
      break;
  }
  return s;
}

// Copies without Quantise or a look at the flags, which suits the system list: it has a mask and
// 32-bit colour.
int32_t Append(HIMAGELIST list, const Sketch& s) {
  const size_t area = size_t(list->cx) * size_t(list->cy);
  const int32_t index = list->count++;
  list->colour.resize(area * size_t(list->count));
  list->mask.resize(area * size_t(list->count));
  Scale(s.colour.data(), s.mask.data(), s.side, s.side, list->cx, list->cy,
        list->colour.data() + area * size_t(index), list->mask.data() + area * size_t(index));
  return index;
}

std::u16string Lower(std::u16string text) {
  for (char16_t& c : text) {
    // Only ASCII letters are folded, so TXT and txt share an image while other letters must match
    // exactly.
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  return text;
}

}  // namespace

uintptr_t SHGetFileInfo(const char16_t* path, uint32_t attributes, SHFILEINFO* info,
                        uint32_t size, uint32_t flags) {
  if (!path) return 0;
  const std::u16string whole(path);
  // With this flag the caller's attributes stand and the path need not exist. Otherwise they are
  // looked up, except for the root, which is taken as a folder.
  if (!(flags & SHGFI_USEFILEATTRIBUTES)) {
    attributes = whole == u"\\" ? uint32_t(FILE_ATTRIBUTE_DIRECTORY) : GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  }
  // For \Temp\a.txt the cut is 5 and the name a.txt. A cut of 0 means that the entry lies directly
  // in the root, which the card test below relies on.
  const size_t cut = whole.find_last_of(u'\\');
  const std::u16string name = cut == std::u16string::npos ? whole : whole.substr(cut + 1);
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A storage card is a folder of the root with the temporary attribute.
  const bool card = folder && (attributes & FILE_ATTRIBUTE_TEMPORARY) && cut == 0 && !name.empty();

  SystemList& system = System();
  // Held to the end, so that finding an extension, adding its image and copying the icon happen as
  // one step.
  std::lock_guard<std::mutex> hold(system.lock);
  if (!system.list) {
    const int32_t dpi = Ui_IsStarted() ? Ui_ScreenDpi() : 96;
    // Adding 48 rounds to the nearest pixel: at 130 dpi, (2080 + 48) / 96 gives 22. The first call
    // settles the size for the life of the process.
    const int32_t side = (16 * dpi + 48) / 96;
    system.list = ImageList_Create(side, side, ILC_MASK | ILC_COLOR32, 8, 8);
    if (!system.list) return 0;
    // The fixed pictures must go in first and in the order of the enum, because their values serve
    // as list indices.
    for (int32_t kind = SYS_IMAGE_FILE; kind < SYS_IMAGE_FIRST_EXTENSION; ++kind)
      Append(system.list, Draw(kind, 16, u""));
  }
  int32_t index = SYS_IMAGE_FILE;
  if (whole == u"\\" || whole.empty()) {
    index = SYS_IMAGE_ROOT;
  } else if (card) {
    index = SYS_IMAGE_CARD;
  } else if (folder) {
    index = SYS_IMAGE_FOLDER;
  } else {
    const size_t dot = name.find_last_of(u'.');
    // A name without a dot, or ending in one, has an empty extension and gets the plain file
    // image.
    const std::u16string extension = dot == std::u16string::npos ? u"" : Lower(name.substr(dot + 1));
    if (!extension.empty()) {
      size_t i = 0;
      while (i < system.extensions.size() && system.extensions[i] != extension) ++i;
      if (i == system.extensions.size()) {
        // The first extension met becomes entry 0 and so image 4, the next one image 5.
        system.extensions.push_back(extension);
        Append(system.list, Draw(SYS_IMAGE_FILE, 16, extension));
      }
      index = SYS_IMAGE_FIRST_EXTENSION + int32_t(i);
    }
  }
  // A size too small for the structure leaves info untouched, yet the call still succeeds.
  if (info && size >= sizeof(SHFILEINFO)) {
    *info = SHFILEINFO{};
    info->iIcon = index;
    info->dwAttributes = attributes;
    // The name is cut to 259 characters; the structure was zeroed above, so a terminator follows
    // it.
    const size_t n = name.size() < 259 ? name.size() : 259;
    for (size_t i = 0; i < n; ++i) info->szDisplayName[i] = name[i];
    if (flags & SHGFI_ICON) info->hIcon = ImageList_GetIcon(system.list, index, 0);
  }
  // This is the shared list itself, not a copy, so the caller must not destroy it.
  if (flags & SHGFI_SYSICONINDEX) return reinterpret_cast<uintptr_t>(system.list);
  return 1;
}
