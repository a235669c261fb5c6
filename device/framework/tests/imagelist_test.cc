// Icons and image lists: loading, counts, transparency on the screen, the
// selected blend, and the window's icons.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/files.h"
#include "device/framework/imagelist.h"
#include "device/framework/tests/fixture.h"

namespace {

class FrameworkImages : public FrameworkUi {
 protected:
  // Paints a white 40x40 square at the corner to draw over.
  static void Clear(HDC dc) {
    RECT r = {0, 0, 40, 40};
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
  }
  // A 32-bit memory canvas, so colours come back exactly.
  void SetUp() override {
    FrameworkUi::SetUp();
    void* bits = nullptr;
    canvas_ = Ui_CreateDib(40, 40, 32, &bits);
    dc_ = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc_, canvas_);
    Clear(dc_);
  }
  void TearDown() override {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(canvas_);
    FrameworkUi::TearDown();
  }
  HBITMAP canvas_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

constexpr COLORREF kRed = RGB(255, 0, 0);

TEST_F(FrameworkImages, IconsLoadDrawWithTheirMaskAndScale) {
  EXPECT_EQ(LoadIconW(nullptr, 9999), nullptr);
  EXPECT_EQ(LoadIconW(nullptr, IDB_TOOLS), nullptr);  // a bitmap is not an icon
  EXPECT_EQ(LoadImageW(nullptr, IDI_RED, 7, 0, 0, 0), nullptr);
  HICON icon = LoadIconW(nullptr, IDI_RED);
  ASSERT_NE(icon, nullptr);
  SIZE size = {};
  EXPECT_TRUE(GetIconSize(icon, &size));
  EXPECT_EQ(size.cx, 4);
  HDC dc = GetDC(nullptr);
  Clear(dc);
  COLORREF back = GetPixel(dc, 1, 1);
  EXPECT_TRUE(DrawIcon(dc, 0, 0, icon));
  EXPECT_EQ(GetPixel(dc, 0, 0), kRed);
  EXPECT_EQ(GetPixel(dc, 1, 1), back);  // masked: the background shows
  EXPECT_EQ(GetPixel(dc, 4, 4), back);  // nothing beyond the icon
  // Stretched twice as large, and loaded at a size.
  EXPECT_TRUE(DrawIconEx(dc, 10, 10, icon, 8, 8, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(GetPixel(dc, 11, 11), kRed);
  EXPECT_EQ(GetPixel(dc, 13, 13), back);
  EXPECT_EQ(GetPixel(dc, 17, 17), kRed);
  EXPECT_FALSE(DrawIconEx(dc, 0, 0, nullptr, 0, 0, 0, nullptr, DI_NORMAL));
  HICON big = static_cast<HICON>(LoadImageW(nullptr, IDI_RED, IMAGE_ICON, 16, 16, 0));
  ASSERT_NE(big, nullptr);
  GetIconSize(big, &size);
  EXPECT_EQ(size.cy, 16);
  HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, IDB_TOOLS, IMAGE_BITMAP, 0, 0, 0));
  EXPECT_NE(bitmap, nullptr);
  DeleteObject(bitmap);
  ReleaseDC(nullptr, dc);
  EXPECT_TRUE(DestroyIcon(big));
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(nullptr));
}

// A bitmap or icon whose pixels are made on first use loads and draws as
// one that holds them; none are made before it is loaded, and one whose
// maker answers nothing does not load.
TEST_F(FrameworkImages, PixelsMadeOnFirstUseLoadAsHeldOnes) {
  const int made_before = g_pixels_made;
  EXPECT_NE(Afx_FindBitmap(IDB_MADE), nullptr);
  EXPECT_EQ(g_pixels_made, made_before) << "finding a resource makes nothing";
  const struct {
    uint32_t held, made;
    uint32_t type;
  } kCases[] = {{IDB_KEYED, IDB_MADE, IMAGE_BITMAP}, {IDI_RED, IDI_MADE, IMAGE_ICON}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.made);
    void* held = LoadImageW(nullptr, c.held, c.type, 0, 0, 0);
    void* made = LoadImageW(nullptr, c.made, c.type, 0, 0, 0);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(made, nullptr);
    std::vector<COLORREF> drawn[2];
    int k = 0;
    for (void* image : {held, made}) {
      Clear(dc_);
      if (c.type == IMAGE_ICON) {
        EXPECT_TRUE(DrawIcon(dc_, 0, 0, static_cast<HICON>(image)));
      } else {
        HDC source = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(source, static_cast<HBITMAP>(image));
        BitBlt(dc_, 0, 0, 6, 2, source, 0, 0, SRCCOPY);
        SelectObject(source, old);
        DeleteDC(source);
      }
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) drawn[k].push_back(GetPixel(dc_, x, y));
      ++k;
    }
    EXPECT_EQ(drawn[0], drawn[1]);
    if (c.type == IMAGE_ICON) {
      DestroyIcon(static_cast<HICON>(held));
      DestroyIcon(static_cast<HICON>(made));
    } else {
      DeleteObject(static_cast<HBITMAP>(held));
      DeleteObject(static_cast<HBITMAP>(made));
    }
  }
  EXPECT_EQ(g_pixels_made, made_before + 2);
  EXPECT_EQ(LoadBitmapW(nullptr, IDB_MADE_NONE), nullptr);
}

TEST_F(FrameworkImages, WindowsKeepTheirIcons) {
  CFrameWnd& frame = *new CFrameWnd;  // deletes itself when destroyed
  ASSERT_TRUE(frame.Create(nullptr, u"Icons", WS_VISIBLE, CRect(0, 0, 100, 100), nullptr, 0));
  HICON icon = LoadIconW(nullptr, IDI_RED);
  EXPECT_EQ(frame.SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)), 0);
  EXPECT_EQ(reinterpret_cast<HICON>(frame.SendMessage(WM_GETICON, ICON_BIG)), icon);
  EXPECT_EQ(frame.SendMessage(WM_GETICON, ICON_SMALL), 0);
  EXPECT_EQ(reinterpret_cast<HICON>(frame.SendMessage(WM_SETICON, ICON_BIG, 0)), icon);
  frame.DestroyWindow();
  DestroyIcon(icon);
}

TEST_F(FrameworkImages, ListsCountCutAndMask) {
  EXPECT_EQ(ImageList_Create(0, 16, ILC_MASK, 1, 1), nullptr);
  EXPECT_EQ(ImageList_GetImageCount(nullptr), 0);
  CImageList list;
  ASSERT_TRUE(list.Create(2, 2, ILC_COLOR16 | ILC_MASK, 3, 1));
  HBITMAP strip = LoadBitmapW(nullptr, IDB_KEYED);  // three 2x2 images
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(list.Add(strip, RGB(0, 255, 0)), 0);
  EXPECT_EQ(list.GetImageCount(), 3);
  HICON icon = LoadIconW(nullptr, IDI_RED);
  EXPECT_EQ(list.Add(icon), 3);  // scaled down to the list's size
  EXPECT_EQ(list.Replace(0, icon), 0);
  EXPECT_EQ(list.Replace(9, icon), -1);
  EXPECT_EQ(list.GetImageCount(), 4);
  // A strip narrower than one image adds nothing.
  CImageList wide;
  ASSERT_TRUE(wide.Create(16, 16, ILC_MASK, 1, 1));
  EXPECT_EQ(wide.Add(strip, RGB(0, 255, 0)), -1);
  EXPECT_EQ(wide.GetImageCount(), 0);

  HDC dc = dc_;
  Clear(dc);
  COLORREF back = GetPixel(dc, 30, 30);
  // Image 1 is {B, 0x123456; G, G} in the resource's RGB: the green row
  // is transparent, the odd colour comes back cut to 5-6-5 bits.
  EXPECT_TRUE(list.Draw(dc, 1, POINT{0, 0}, ILD_NORMAL));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0x10, 0x34, 0x52));
  EXPECT_EQ(GetPixel(dc, 0, 1), back);
  EXPECT_EQ(GetPixel(dc, 1, 1), back);
  EXPECT_TRUE(ImageList_Draw(list, 1, dc, 4, 0, ILD_TRANSPARENT));
  EXPECT_EQ(GetPixel(dc, 4, 1), back);
  // Selected: half the highlight colour over the image.
  COLORREF hi = GetSysColor(COLOR_HIGHLIGHT);
  EXPECT_TRUE(ImageList_Draw(list, 1, dc, 8, 0, ILD_SELECTED));
  EXPECT_EQ(GetPixel(dc, 8, 0),
            RGB(GetRValue(hi) / 2, GetGValue(hi) / 2, (255 + GetBValue(hi)) / 2));
  EXPECT_EQ(GetPixel(dc, 8, 1), back);
  EXPECT_FALSE(ImageList_Draw(list, 4, dc, 0, 0, ILD_NORMAL));
  // An icon taken out keeps the mask.
  HICON out = list.ExtractIcon(1);
  ASSERT_NE(out, nullptr);
  Clear(dc);
  DrawIcon(dc, 20, 20, out);
  EXPECT_EQ(GetPixel(dc, 20, 20), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 20, 21), back);
  EXPECT_TRUE(list.Remove(0));
  EXPECT_EQ(list.GetImageCount(), 3);
  EXPECT_TRUE(list.Remove(-1));
  EXPECT_EQ(list.GetImageCount(), 0);
  DestroyIcon(out);
  DestroyIcon(icon);
  DeleteObject(strip);
}

// Without ILC_MASK the key colour is drawn like any other; a mask bitmap's
// white pixels hide the image's.
TEST_F(FrameworkImages, UnmaskedListsAndMaskBitmaps) {
  HBITMAP strip = LoadBitmapW(nullptr, IDB_KEYED);
  HIMAGELIST plain = ImageList_Create(2, 2, ILC_COLOR32, 1, 1);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(ImageList_AddMasked(plain, strip, RGB(0, 255, 0)), 0);
  HDC dc = dc_;
  Clear(dc);
  ImageList_Draw(plain, 1, dc, 0, 0, ILD_TRANSPARENT);
  EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0x12, 0x34, 0x56));  // 32-bit colour kept
  EXPECT_TRUE(ImageList_Destroy(plain));

  HIMAGELIST masked = ImageList_Create(2, 2, ILC_MASK, 1, 1);
  HBITMAP mask = LoadBitmapW(nullptr, IDB_KEYED);  // non-black where hidden
  EXPECT_EQ(ImageList_Add(masked, strip, mask), 0);
  EXPECT_EQ(ImageList_GetImageCount(masked), 3);
  HBITMAP small = LoadBitmapW(nullptr, 328);
  EXPECT_EQ(ImageList_Add(masked, strip, small), -1);  // sizes differ
  Clear(dc);
  COLORREF back = GetPixel(dc, 30, 30);
  ImageList_Draw(masked, 0, dc, 0, 0, ILD_NORMAL);
  EXPECT_EQ(GetPixel(dc, 0, 0), back);
  ImageList_Destroy(masked);
  DeleteObject(small);
  DeleteObject(mask);
  DeleteObject(strip);
}

}  // namespace

namespace {

// Counts the pure red pixels of a screen rectangle.
int RedPixels(const RECT& r) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) n += Drv_Pixel(x, y) == RGB(255, 0, 0);
  }
  return n;
}

// Tree and list view rows draw their image (its mask kept) before the label.
TEST_F(FrameworkImages, TreeAndListViewsDrawItemImages) {
  CFrameWnd& frame = *new CFrameWnd;  // deletes itself when destroyed
  ASSERT_TRUE(frame.Create(nullptr, u"Views", WS_VISIBLE, CRect(0, 0, 240, 320), nullptr, 0));
  CImageList images;
  ASSERT_TRUE(images.Create(8, 8, ILC_COLOR16 | ILC_MASK, 1, 1));
  HICON icon = LoadIconW(nullptr, IDI_RED);
  ASSERT_EQ(images.Add(icon), 0);
  CTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_VISIBLE, CRect(0, 0, 200, 100), &frame, IDC_TREE));
  tree.InsertItem(u"Folder");
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER, CRect(0, 120, 200, 220),
                          &frame, IDC_LISTVIEW));
  list.InsertColumn(0, u"Name", LVCFMT_LEFT, 180);
  list.InsertItem(0, u"File");
  Pump();
  CRect tr, lr;
  tree.GetWindowRect(&tr);
  list.GetWindowRect(&lr);
  EXPECT_EQ(RedPixels(tr), 0);
  EXPECT_EQ(RedPixels(lr), 0);
  EXPECT_EQ(tree.SetImageList(&images, TVSIL_NORMAL), nullptr);
  EXPECT_EQ(list.SetImageList(&images, LVSIL_SMALL), nullptr);
  Pump();
  // An 8x8 ring: the 4x4 middle is the mask's.
  EXPECT_EQ(RedPixels(tr), 64 - 16);
  EXPECT_EQ(RedPixels(lr), 64 - 16);
  EXPECT_EQ(tree.SetImageList(nullptr, TVSIL_NORMAL), images.m_hImageList);
  Pump();
  EXPECT_EQ(RedPixels(tr), 0);
  // Rows grow to fit tall images.
  HTREEITEM second = tree.InsertItem(u"Second");
  CImageList tall;
  ASSERT_TRUE(tall.Create(40, 40, ILC_MASK, 1, 1));
  tree.SetImageList(&tall, TVSIL_NORMAL);
  RECT row = {};
  std::memcpy(&row, &second, sizeof second);  // the item goes in, the rectangle comes out
  ASSERT_TRUE(tree.SendMessage(TVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)));
  EXPECT_GE(row.top, 40);
  tree.SetImageList(nullptr, TVSIL_NORMAL);
  frame.DestroyWindow();
  DestroyIcon(icon);
}

}  // namespace

// The system's small-icon list: one image per kind of entry and per
// extension, the same list every time, nothing for a path that is not there.
TEST_F(FrameworkUi, SystemSmallIconsByKindAndExtension) {
  ASSERT_EQ(CreateDirectoryW(u"\\Docs"), 1);
  ASSERT_EQ(Dev_AddStorageCard(u"Card"), 1);
  ASSERT_EQ(CreateDirectoryW(u"\\Card\\Inner"), 1);
  for (const char16_t* file : {u"\\Docs\\a.htm", u"\\Docs\\B.HTM", u"\\Docs\\c.gif",
                               u"\\Docs\\plain", u"\\Docs\\x.tar.gz"}) {
    DevHandle h = CreateFileW(file, GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  auto index = [](const char16_t* path, uint32_t attributes = 0, uint32_t flags = 0) {
    SHFILEINFO info = {};
    const uintptr_t list = SHGetFileInfo(path, attributes, &info, sizeof info,
                                         SHGFI_SYSICONINDEX | SHGFI_SMALLICON | flags);
    return list ? info.iIcon : -1;
  };
  SHFILEINFO info = {};
  const uintptr_t list = SHGetFileInfo(u"\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX);
  ASSERT_NE(list, 0u);
  EXPECT_EQ(SHGetFileInfo(u"\\Docs", 0, &info, sizeof info, SHGFI_SYSICONINDEX), list)
      << "one list for every entry";
  EXPECT_EQ(std::u16string(info.szDisplayName), u"Docs");

  const int32_t root = index(u"\\"), folder = index(u"\\Docs"), card = index(u"\\Card");
  const int32_t htm = index(u"\\Docs\\a.htm"), gif = index(u"\\Docs\\c.gif");
  const int32_t plain = index(u"\\Docs\\plain");
  EXPECT_EQ(index(u"\\Card\\Inner"), folder) << "a folder on a card is a folder";
  EXPECT_EQ(index(u"\\Docs\\B.HTM"), htm) << "extensions compare without case";
  EXPECT_EQ(index(u"\\Docs\\x.tar.gz"), index(u"\\nothing.gz", 0, SHGFI_USEFILEATTRIBUTES))
      << "the last extension counts; given attributes need no file";
  const std::vector<int32_t> distinct = {root, folder, card, htm, gif, plain};
  for (size_t i = 0; i < distinct.size(); ++i) {
    EXPECT_GE(distinct[i], 0);
    EXPECT_LT(distinct[i], ImageList_GetImageCount(reinterpret_cast<HIMAGELIST>(list)));
    for (size_t j = i + 1; j < distinct.size(); ++j) EXPECT_NE(distinct[i], distinct[j]) << i << j;
  }
  EXPECT_EQ(index(u"\\Docs\\missing.htm"), -1) << "a missing file has no image";
  EXPECT_EQ(index(u"\\Docs\\missing", FILE_ATTRIBUTE_DIRECTORY, SHGFI_USEFILEATTRIBUTES), folder);
  EXPECT_EQ(SHGetFileInfo(nullptr, 0, &info, sizeof info, SHGFI_SYSICONINDEX), 0u);

  const int32_t before = ImageList_GetImageCount(reinterpret_cast<HIMAGELIST>(list));
  index(u"\\Docs\\a.htm");
  EXPECT_EQ(ImageList_GetImageCount(reinterpret_cast<HIMAGELIST>(list)), before)
      << "a known extension adds no image";
  ASSERT_EQ(SHGetFileInfo(u"\\Docs\\c.gif", 0, &info, sizeof info, SHGFI_ICON), 1u);
  ASSERT_NE(info.hIcon, nullptr);
  DestroyIcon(info.hIcon);
}
