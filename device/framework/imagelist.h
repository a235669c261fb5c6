// Icons and image lists: small pictures with a transparency mask, loaded
// from the resource tables or cut from bitmap strips, and drawn on a DC.
//
// Does not: read icon files, keep more than one size of an icon, draw
// overlays or drag images, or blend with ILD_FOCUS. A list keeps its
// images at its own size; added bitmaps are cut into that size and a
// partial image at the end of a strip is left out.
#pragma once

#include <cstdint>

#include "device/ui/ui.h"

struct AfxIcon;
using HICON = AfxIcon*;
struct AfxImageList;
using HIMAGELIST = AfxImageList*;

inline constexpr uint32_t WM_GETICON = 0x007F;
inline constexpr uint32_t WM_SETICON = 0x0080;  // wParam ICON_, lParam the HICON
inline constexpr uint32_t ICON_SMALL = 0;
inline constexpr uint32_t ICON_BIG = 1;

inline constexpr uint32_t IMAGE_BITMAP = 0;
inline constexpr uint32_t IMAGE_ICON = 1;
inline constexpr uint32_t LR_DEFAULTCOLOR = 0;

inline constexpr uint32_t DI_MASK = 0x1;
inline constexpr uint32_t DI_IMAGE = 0x2;
inline constexpr uint32_t DI_NORMAL = 0x3;

inline constexpr uint32_t ILC_MASK = 0x1;
inline constexpr uint32_t ILC_COLOR = 0x0;
inline constexpr uint32_t ILC_COLOR16 = 0x10;  // colours kept at 5-6-5 bits
inline constexpr uint32_t ILC_COLOR24 = 0x18;
inline constexpr uint32_t ILC_COLOR32 = 0x20;
inline constexpr uint32_t ILD_NORMAL = 0x0;       // masked pixels left as they are
inline constexpr uint32_t ILD_TRANSPARENT = 0x1;  // the same: lists have no background colour
inline constexpr uint32_t ILD_BLEND50 = 0x4;
inline constexpr uint32_t ILD_SELECTED = ILD_BLEND50;  // half the highlight colour
inline constexpr COLORREF CLR_NONE = 0xFFFFFFFF;
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000;

// Icons. LoadImageW with IMAGE_BITMAP answers an HBITMAP (LoadBitmapW) and
// with IMAGE_ICON an HICON scaled to cx by cy (0: the resource's size).
HICON LoadIconW(HINSTANCE set, uint32_t id);
void* LoadImageW(HINSTANCE set, uint32_t id, uint32_t type, int32_t cx, int32_t cy, uint32_t flags);
int DestroyIcon(HICON icon);
int GetIconSize(HICON icon, SIZE* out);  // 0 for no icon
// Draws the icon's opaque pixels at (x, y), stretched to cx by cy (0: the
// icon's size). DI_MASK alone paints the opaque pixels black.
int DrawIconEx(HDC dc, int32_t x, int32_t y, HICON icon, int32_t cx, int32_t cy, uint32_t step,
               HBRUSH flicker, uint32_t flags);
int DrawIcon(HDC dc, int32_t x, int32_t y, HICON icon);

// Image lists. Indices count from 0; functions answer -1 or 0 on failure.
HIMAGELIST ImageList_Create(int32_t cx, int32_t cy, uint32_t flags, int32_t initial, int32_t grow);
int ImageList_Destroy(HIMAGELIST list);
int32_t ImageList_GetImageCount(HIMAGELIST list);
int ImageList_GetIconSize(HIMAGELIST list, int32_t* cx, int32_t* cy);
// Appends the images of a strip; with a mask bitmap its non-black pixels
// are transparent. Answers the first new index.
int32_t ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// The same with the pixels of colour `mask` transparent.
int32_t ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask);
// Replaces image `index` with the icon scaled to the list's size; -1 appends.
int32_t ImageList_ReplaceIcon(HIMAGELIST list, int32_t index, HICON icon);
inline int32_t ImageList_AddIcon(HIMAGELIST list, HICON icon) {
  return ImageList_ReplaceIcon(list, -1, icon);
}
int ImageList_Remove(HIMAGELIST list, int32_t index);  // -1: every image
HICON ImageList_GetIcon(HIMAGELIST list, int32_t index, uint32_t flags);
int ImageList_Draw(HIMAGELIST list, int32_t index, HDC dc, int32_t x, int32_t y, uint32_t style);

// The class-library wrapper; it destroys the list it holds.
class CImageList {
 public:
  HIMAGELIST m_hImageList = nullptr;  // owned
  CImageList() = default;
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;
  virtual ~CImageList() { DeleteImageList(); }
  int Create(int cx, int cy, uint32_t flags, int initial, int grow);
  int DeleteImageList();
  HIMAGELIST GetSafeHandle() const { return m_hImageList; }
  operator HIMAGELIST() const { return m_hImageList; }
  int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
  int Add(HBITMAP image, HBITMAP mask) { return ImageList_Add(m_hImageList, image, mask); }
  int Add(HBITMAP image, COLORREF mask) { return ImageList_AddMasked(m_hImageList, image, mask); }
  int Add(HICON icon) { return ImageList_ReplaceIcon(m_hImageList, -1, icon); }
  int Replace(int index, HICON icon) { return ImageList_ReplaceIcon(m_hImageList, index, icon); }
  int Remove(int index) { return ImageList_Remove(m_hImageList, index); }
  HICON ExtractIcon(int index) { return ImageList_GetIcon(m_hImageList, index, 0); }
  int Draw(HDC dc, int index, POINT at, uint32_t style) {
    return ImageList_Draw(m_hImageList, index, dc, at.x, at.y, style);
  }
};

// The system's small-icon list, as the handset shell answers about files.
// One image stands for the device root "\", one for every storage card (a
// root folder with the temporary attribute), one for other folders, one for
// files without an extension, and one for each file extension, compared
// without regard to case; an extension met for the first time gets a new
// image. The list is the system's, lives as long as the process and must
// not be destroyed. Icons are 16 pixels at 96 dpi, scaled to the screen
// met first.
struct SHFILEINFO {
  HICON hIcon;                 // SHGFI_ICON: a new icon the caller destroys
  int32_t iIcon;               // SHGFI_SYSICONINDEX: the image's index
  uint32_t dwAttributes;       // the entry's FILE_ATTRIBUTE_ bits
  char16_t szDisplayName[260];  // the entry's name (the text after the last "\")
  char16_t szTypeName[80];     // unused: empty
};
inline constexpr uint32_t SHGFI_SMALLICON = 0x1;
inline constexpr uint32_t SHGFI_USEFILEATTRIBUTES = 0x10;  // `attributes` stands for the entry
inline constexpr uint32_t SHGFI_ICON = 0x100;
inline constexpr uint32_t SHGFI_SYSICONINDEX = 0x4000;
// With SHGFI_SYSICONINDEX answers the system list (an HIMAGELIST) and fills
// the record; otherwise 1. 0 when the path is null or, without
// SHGFI_USEFILEATTRIBUTES, names nothing that exists.
uintptr_t SHGetFileInfo(const char16_t* path, uint32_t attributes, SHFILEINFO* info,
                        uint32_t size, uint32_t flags);
