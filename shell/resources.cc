/*
 * Gathers the browser program's resources into a single AfxResourceSet: texts, menus, tool bars,
 * dialog templates, bitmaps and the icon. Menus, tool bars and the shell's own strings are
 * constant tables, while the button strips, animations and icon are painted into pixel vectors.
 * Build paints them, appends the tables that the dialog modules supply, and last points the set
 * into the vectors it has filled. Those vectors belong to one Built object which is never freed,
 * so a pointer taken from the set stays good for the process. Shell_Resources runs Build on its
 * first call and hands out the same set afterwards.
 */
#include "shell/resources.h"

#include <iterator>
#include <vector>

#include "device/framework/controls.h"
#include "shell/browser_app.h"
#include "shell/busy_animation.h"
#include "shell/connection.h"
#include "shell/cruise_run.h"
#include "shell/dialogs/collections.h"
#include "shell/dialogs/cruise_sheets.h"
#include "shell/dialogs/download_dialogs.h"
#include "shell/dialogs/file_choosers.h"
#include "shell/dialogs/script_dialogs.h"
#include "shell/dialogs/soft_key_bar.h"
#include "shell/dialogs/tab_strip.h"
#include "shell/main_frame.h"
#include "shell/option_sheet.h"

namespace {

constexpr uint32_t kFace = 0xD6D3CE;   // button face
constexpr uint32_t kInk = 0x202020;    // glyphs
constexpr uint32_t kWhite = 0xFFFFFF;  // close box ground

// ---- Strings ----

const AfxStringEntry kStrings[] = {
    {IDR_MAINFRAME, u"Larkspan v3.3\n\nLarkspan"},
    {45373, kShellCruiseBusy},
    {45429, u"You must reboot this PocketPC.\nReboot now?"},
    {45430, u"Reboot"},
    {45500, u"Dummy"},
    {45501, u"Dummy"},
    {45502, u"Dummy"},
    {45503, u"Back"},
    {45504, u"Forward"},
    {45505, u"Reload/Stop"},
    {45506, u"Connect/Disconnect"},
    {45507, u"Open"},
    {45508, u"Add"},
};

// ---- Menus ----

const AfxMenuItem kOperationItems[] = {
    {u"Back", ID_NAV_BACK, 0, nullptr, 0},     {u"Forward", ID_NAV_FORWARD, 0, nullptr, 0},
    {u"Reload", ID_NAV_RELOAD, 0, nullptr, 0}, {u"Stop", ID_NAV_STOP, 0, nullptr, 0},
    {u"Bookmark", ID_NAV_BOOKMARK, 0, nullptr, 0},
};
// The ids rise as the text gets smaller, from 32808 for Largest to 32812 for Smallest, the ends
// that ID_TEXT_LARGEST and ID_TEXT_SMALLEST name.
const AfxMenuItem kTextSizeItems[] = {
    {u"Largest", 32808, 0, nullptr, 0}, {u"Large", 32809, 0, nullptr, 0},
    {u"Medium", 32810, 0, nullptr, 0},  {u"Small", 32811, 0, nullptr, 0},
    {u"Smallest", 32812, 0, nullptr, 0},
};
// Together with kEncodingItems this uses each id from 33034 to 33052 once, in an order unrelated
// to the menu's. ISO-2022-JP alone lies outside that range, at 32930, so code that tests for
// ID_ENCODING_AUTO to ID_ENCODING_LAST has to test for it separately.
const AfxMenuItem kOtherEncodingItems[] = {
    {u"Baltic (windows-1257)", 33045, 0, nullptr, 0},
    {u"Baltic (ISO-8859-4)", 33051, 0, nullptr, 0},
    {u"Cyrillic (windows-1251)", 33049, 0, nullptr, 0},
    {u"Cyrillic (KOI8-R)", 33041, 0, nullptr, 0},
    {u"Cyrillic (ISO-8859-5)", 33043, 0, nullptr, 0},
    {u"Greek (ISO-8859-7)", 33050, 0, nullptr, 0},
    {u"Greek (windows-1253)", 33046, 0, nullptr, 0},
    {nullptr, 0, MF_SEPARATOR, nullptr, 0},
    {u"Traditional Chinese (Big5)", 33038, 0, nullptr, 0},
    {u"Simplified Chinese (GB2312)", 33039, 0, nullptr, 0},
    {u"Japanese (ISO-2022-JP)", 32930, 0, nullptr, 0},
    {u"Japanese (Shift_JIS)", 33035, 0, nullptr, 0},
    {u"Japanese (EUC-JP)", 33036, 0, nullptr, 0},
    {u"Korean (EUC)", 33040, 0, nullptr, 0},
    {u"Turkish (windows-1254)", 33047, 0, nullptr, 0},
    {u"Turkish (ISO-8859-9)", 33042, 0, nullptr, 0},
};
// An entry that opens a submenu has command 0 and gives the child table and its length. The length
// is written by hand and includes separators: the 16 for Other is fifteen encodings and one
// separator. Adding a row to a child table means raising the number in its parent, or the last row
// is left out.
const AfxMenuItem kEncodingItems[] = {
    {u"Auto-detect", 33034, 0, nullptr, 0},
    {nullptr, 0, MF_SEPARATOR, nullptr, 0},
    {u"Western (ISO-8859-1)", 33037, 0, nullptr, 0},
    {nullptr, 0, MF_SEPARATOR, nullptr, 0},
    {u"Central European (windows-1250)", 33044, 0, nullptr, 0},
    {u"Central European (ISO-8859-2)", 33052, 0, nullptr, 0},
    {nullptr, 0, MF_SEPARATOR, nullptr, 0},
    {u"Unicode (UTF-8)", 33048, 0, nullptr, 0},
    {nullptr, 0, MF_SEPARATOR, nullptr, 0},
    {u"Other", 0, 0, kOtherEncodingItems, 16},
};
const AfxMenuItem kDisplayModeItems[] = {
    {u"Normal", 32912, 0, nullptr, 0},
    {u"Just-Fit Rendering", 32913, 0, nullptr, 0},
    {u"Smart-Fit Rendering", 32914, 0, nullptr, 0},
};
const AfxMenuItem kBrowsingModeItems[] = {
    {u"Full Browsing", ID_MODE_FULL, 0, nullptr, 0},
    {u"Text Browsing", ID_MODE_TEXT, 0, nullptr, 0},
    {u"Simple Browsing", ID_MODE_SIMPLE, 0, nullptr, 0},
    {u"Rapid-Render", ID_MODE_RAPID, 0, nullptr, 0},
};
// The fixed steps run from high to low on the menu, but their ids rise with the scale: 33022 is
// 25% and 33026 is 125%. The last two rows are relative steps with the ids ID_ZOOM_IN and
// ID_ZOOM_OUT.
const AfxMenuItem kZoomItems[] = {
    {u"125%", 33026, 0, nullptr, 0}, {u"100%", 33025, 0, nullptr, 0},
    {u"75%", 33024, 0, nullptr, 0},  {u"50%", 33023, 0, nullptr, 0},
    {u"25%", 33022, 0, nullptr, 0},  {nullptr, 0, MF_SEPARATOR, nullptr, 0},
    {u"+25%", 33032, 0, nullptr, 0}, {u"-25%", 33033, 0, nullptr, 0},
};
// The ids are not contiguous: Disable is 33053 and the sizes start at 33057, so a size's index is
// its id less ID_CANVAS_640, not less ID_CANVAS_DISABLE.
const AfxMenuItem kCanvasItems[] = {
    {u"Disable", 33053, 0, nullptr, 0},   {u"640x480", 33057, 0, nullptr, 0},
    {u"800x600", 33058, 0, nullptr, 0},   {u"1024x768", 33059, 0, nullptr, 0},
    {u"1280x1024", 33060, 0, nullptr, 0},
};
const AfxMenuItem kToolbarItems[] = {
    {u"Location", ID_VIEW_LOCATION_BAR, 0, nullptr, 0},
};
const AfxMenuItem kViewItems[] = {
    {u"Text Size", 0, 0, kTextSizeItems, 5},
    {u"Encoding", 0, 0, kEncodingItems, 10},
    {u"Show Images", ID_SHOW_IMAGES, 0, nullptr, 0},
    {u"Enable Animations", ID_ENABLE_ANIMATIONS, 0, nullptr, 0},
    {u"Browsing Mode", 0, 0, kBrowsingModeItems, 4},
    {u"Display Mode", 0, 0, kDisplayModeItems, 3},
    {u"Zoom", 0, 0, kZoomItems, 8},
    {u"Virtual Canvas", 0, 0, kCanvasItems, 5},
    {u"Toolbars", 0, 0, kToolbarItems, 1},
};
const AfxMenuItem kFileItems[] = {
    {u"Bookmark", ID_FILE_BOOKMARK, 0, nullptr, 0},
    {u"Page Memo", ID_FILE_PAGE_MEMO, 0, nullptr, 0},
    {u"History", ID_FILE_HISTORY, 0, nullptr, 0},
    {u"Local Files", ID_FILE_LOCAL_FILES, 0, nullptr, 0},
    {nullptr, 0, MF_SEPARATOR, nullptr, 0},
    {u"Properties", ID_PAGE_PROPERTIES, 0, nullptr, 0},
};
const AfxMenuItem kMenuItems[] = {
    {u"Home", ID_NAV_HOME, 0, nullptr, 0},
    {u"Create New Window", ID_NEW_WINDOW, 0, nullptr, 0},
    {u"Close Window", ID_CLOSE_WINDOW, 0, nullptr, 0},
    {u"View", 0, 0, kViewItems, 9},
    {u"Scroll Mode", ID_SCROLL_MODE, 0, nullptr, 0},
    {u"Page Search", ID_PAGE_SEARCH, 0, nullptr, 0},
    {u"Internet Search", ID_INTERNET_SEARCH, 0, nullptr, 0},
    {u"Auto-Cruise", ID_AUTO_CRUISE, 0, nullptr, 0},
    {u"Offline Browsing", ID_OFFLINE_BROWSING, 0, nullptr, 0},
    {u"Start Auto-Cruise", ID_CRUISE_RUN, 0, nullptr, 0},
    {u"Auto-Cruise Setting", ID_CRUISE_SETTING, 0, nullptr, 0},
    {u"Full Screen", ID_FULL_SCREEN, 0, nullptr, 0},
    {u"File", 0, 0, kFileItems, 6},
    {u"Browser Setting", ID_BROWSER_SETTING, 0, nullptr, 0},
    {u"About", ID_APP_ABOUT_SHELL, 0, nullptr, 0},
    {nullptr, 0, MF_SEPARATOR, nullptr, 0},
    {u"Exit", ID_APP_EXIT_SHELL, 0, nullptr, 0},
};
// The soft-key bar and the classic menu below share the same item tables, so a new row shows up in
// both, and its count has to be raised in both places.
const AfxMenuItem kSoftKeyBar[] = {
    {u"Operation", 0, 0, kOperationItems, 5},
    {u"Menu", 0, 0, kMenuItems, 17},
};
const AfxMenuItem kClassicMenu[] = {
    {u"Operation", 0, 0, kOperationItems, 5},
    {u"Menu", 0, 0, kMenuItems, 17},
};
// The soft keys of the sheets and small dialogs.
const AfxMenuItem kOkCancel[] = {
    {u"OK", IDOK, 0, nullptr, 0},
    {u"Cancel", IDCANCEL, 0, nullptr, 0},
};
// The last number is the count of top-level entries only; deeper levels carry their own counts in
// the entry that opens them.
const AfxMenuTemplate kMenus[] = {
    {IDR_MAINMENU, kClassicMenu, 2},
    {IDR_SOFTKEY_MENUBAR, kSoftKeyBar, 2},
    {SHELL_IDM_SHEET_MENU_BAR, kOkCancel, 2},
};

// ---- Tool bars ----

const uint32_t kCommandButtons[] = {ID_NAV_BACK, ID_NAV_FORWARD, ID_NAV_RELOAD,
                                    ID_CONNECT,  ID_OPEN_ITEM,   ID_ADD_ITEM};
const uint32_t kGoButton[] = {ID_GO};
const uint32_t kCertButton[] = {ID_CERTIFICATE};
// The order is that of the images FindButtonStrip paints: next, previous, close. Reordering one
// without the other puts the wrong picture on a button.
const uint32_t kFindButtons[] = {ID_FIND_NEXT, ID_FIND_PREVIOUS, ID_FIND_CLOSE};
// Same order as the cells of CruiseButtonStrip: previous, next, run, setting, close.
const uint32_t kCruiseButtons[] = {ID_CRUISE_PREVIOUS, ID_CRUISE_NEXT, ID_CRUISE_RUN,
                                   ID_CRUISE_SETTING, ID_CRUISE_CLOSE};
const uint32_t kSearchButtons[] = {ID_SEARCH_GO, ID_SEARCH_ENGINES};
// IDR_MAINMENU names a menu, a tool bar and a button strip at once, so an id is unique only within
// its kind of resource. The button counts are written by hand and must follow the arrays above.
const AfxToolBarResource kToolBars[] = {
    {IDR_MAINMENU, kCommandButtons, 6},      {IDR_GO_BUTTON, kGoButton, 1},
    {IDR_CERT_BUTTON, kCertButton, 1},       {IDR_FIND_BUTTONS, kFindButtons, 3},
    {IDR_CRUISE_BUTTONS, kCruiseButtons, 5}, {IDR_SEARCH_BUTTONS, kSearchButtons, 2},
};

// ---- The soft-key bar ----

#define SOFT_KEY(id, x, y) {WC_BUTTON, u"", id, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, x, y, 39, 10}
// Two rows of four keys: 39 units wide at a pitch of 40, and 10 high at a pitch of 11, which
// leaves a gap of one unit each way. The edit box lacks WS_VISIBLE and starts at y 24, just below
// the template's height of 24, so it takes no room on the bar.
const AfxDialogItem kSoftKeyItems[] = {
    SOFT_KEY(1264, 1, 2),   SOFT_KEY(1265, 41, 2),  SOFT_KEY(1266, 81, 2),
    SOFT_KEY(1267, 121, 2), SOFT_KEY(1270, 1, 13),  SOFT_KEY(1273, 41, 13),
    SOFT_KEY(1276, 81, 13), SOFT_KEY(1279, 121, 13),
    {WC_EDIT, u"", kSoftKeyHiddenEdit, ES_AUTOHSCROLL, 1, 24, 40, 10},
};
#undef SOFT_KEY
// The dial-up template is copied while the program's static objects are initialised, not when
// Build runs. Shell_DialUpTemplate therefore must not depend on objects that another source file
// constructs at start-up.
const AfxDialogTemplate kOwnDialogs[] = {
    {kSoftKeyBarTemplate, nullptr, 0, 165, 24, kSoftKeyItems, 9},
    *Shell_DialUpTemplate(),
};

// ---- Bitmaps, drawn once ----

struct Strip {
  // Pixels are stored row by row from the top, width values to a row, so (x, y) is at y * width +
  // x.
  int32_t width, height;
  std::vector<uint32_t> pixels;
  Strip(int32_t w, int32_t h, uint32_t ground) : width(w), height(h), pixels(size_t(w * h), ground) {}
  // Drops points outside the whole strip, but not those that stray from one image into the next. A
  // painter has to keep within its own cell, or it marks the neighbouring button.
  void Set(int32_t x, int32_t y, uint32_t colour) {
    if (x >= 0 && y >= 0 && x < width && y < height) pixels[size_t(y * width + x)] = colour;
  }
};

// A button strip of `count` square images: each a simple mark that tells
// the buttons apart (a triangle, bars or a dot).
Strip ButtonStrip(int32_t count) {
  constexpr int32_t kSide = 16;
  Strip s(kSide * count, kSide, kFace);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t x0 = i * kSide;
    for (int32_t y = 4; y < 12; ++y) {
      // Row by row the triangle reaches 0, 1, 2, 3, 3, 2, 1, 0 pixels past its flat side. Images 0
      // and 6 point right; 3 is odd as well, so it is mirrored and points left. The other images
      // have a constant reach of 3, a block 4 pixels wide and 8 high that mirroring leaves
      // unchanged.
      const int32_t reach = i % 3 == 0 ? (y < 8 ? y - 4 : 11 - y) : 3;
      for (int32_t x = 0; x <= reach; ++x) s.Set(x0 + 6 + (i % 2 ? 3 - x : x), y, kInk);
    }
  }
  return s;
}

// The page-search bar's buttons, each showing what it does: find the next
// match (a triangle pointing on), the previous one (pointing back), close
// the bar (a cross).
Strip FindButtonStrip() {
  constexpr int32_t kSide = 16;
  Strip s(kSide * 3, kSide, kFace);
  for (int32_t y = 4; y < 12; ++y) {
    const int32_t reach = y < 8 ? y - 4 : 11 - y;
    for (int32_t x = 0; x <= reach; ++x) {
      s.Set(6 + x, y, kInk);
      // Mirrors the first triangle: its columns 6 to 9 become 9 to 6 of the second cell, so the
      // flat side is on the right.
      s.Set(kSide + 9 - x, y, kInk);
    }
  }
  // Each stroke is two pixels wide because d repeats it one column over. Row 4 sets columns 4, 5
  // and 11, 10; row 11 sets 11, 12 and 4, 3. The cross so spans columns 3 to 12, centred in the
  // 16-pixel cell.
  for (int32_t i = 4; i < 12; ++i) {
    for (int32_t d = 0; d < 2; ++d) {
      s.Set(2 * kSide + i + d, i, kInk);
      s.Set(2 * kSide + 15 - i - d, i, kInk);
    }
  }
  return s;
}

// The Auto-Cruise bar's buttons: the previous entry (pointing back), the
// next one (pointing on), Start Auto-Cruise and Auto-Cruise Setting (the
// plain marks), Close (a cross).
Strip CruiseButtonStrip() {
  constexpr int32_t kSide = 16;
  // Both strips stay alive as locals until the copy is done, since cells keeps pointers to them.
  const Strip find = FindButtonStrip(), plain = ButtonStrip(2);
  Strip s(kSide * 5, kSide, kFace);
  // Each entry names the source strip and the image within it, listed in the order of the new bar.
  // The first, {&find, 1}, copies columns 16 to 31 of the find strip, the triangle pointing back,
  // to columns 0 to 15 here.
  const struct {
    const Strip* from;
    int32_t cell;
  } cells[] = {{&find, 1}, {&find, 0}, {&plain, 0}, {&plain, 1}, {&find, 2}};
  for (int32_t i = 0; i < 5; ++i)
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x)
        s.Set(i * kSide + x, y,
              cells[i].from->pixels[size_t(y * cells[i].from->width + cells[i].cell * kSide + x)]);
  return s;
}

// The close box: a framed cross, then the same inverted (pressed).
Strip CloseBox() {
  constexpr int32_t kSide = 12;
  Strip s(2 * kSide, kSide, kWhite);
  // The second half swaps ink and ground and is otherwise the same drawing, moved 12 pixels to the
  // right.
  for (int32_t half = 0; half < 2; ++half) {
    const int32_t x0 = half * kSide;
    const uint32_t ground = half ? kInk : kWhite, ink = half ? kWhite : kInk;
    for (int32_t y = 0; y < kSide; ++y) {
      for (int32_t x = 0; x < kSide; ++x) {
        const bool edge = x == 0 || y == 0 || x == kSide - 1 || y == kSide - 1;
        // Two diagonals of a 12-pixel square, cut to columns 3 to 8 so that the cross keeps clear
        // of the frame: row 3 sets columns 3 and 8, row 5 sets 5 and 6.
        const bool cross = x >= 3 && x <= 8 && (x == y || x == kSide - 1 - y);
        s.Set(x0 + x, y, edge || cross ? ink : ground);
      }
    }
  }
  return s;
}

// The product icon, 32 pixels square: a flower spike, florets in pairs up a
// green stem, smaller towards the tip; transparent around it.
struct Icon {
  Strip picture{32, 32, 0};
  std::vector<uint8_t> mask = std::vector<uint8_t>(32 * 32, 1);  // 1 transparent
  // Colour and mask change together: a painted pixel becomes opaque, an untouched one stays
  // transparent. The bounds are tested here although Strip::Set tests them too, because the mask
  // is written directly.
  void Set(int32_t x, int32_t y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= 32 || y >= 32) return;
    picture.Set(x, y, colour);
    mask[size_t(y * 32 + x)] = 0;
  }
  void Disc(int32_t cx, int32_t cy, int32_t r, uint32_t colour, uint32_t centre) {
    for (int32_t y = -r; y <= r; ++y)
      for (int32_t x = -r; x <= r; ++x)
        if (x * x + y * y <= r * r + r) Set(cx + x, cy + y, x == 0 && y == 0 ? centre : colour);
  }
};

Icon ProductIcon() {
  constexpr uint32_t kStem = 0x3A7D2C, kPetal = 0x5B4FC9, kEye = 0xF2F2F2;
  Icon icon;
  for (int32_t y = 6; y < 32; ++y) icon.Set(15, y, kStem), icon.Set(16, y, kStem);
  // Each leaf widens downwards: three pixels at row 29, four at row 30 and five at row 31, where
  // columns 10 to 14 and 17 to 21 touch the stem at 15 and 16.
  for (int32_t y = 29; y < 32; ++y)  // two leaves at the foot
    for (int32_t x = 0; x < 5 - (31 - y); ++x) icon.Set(10 + x, y, kStem), icon.Set(21 - x, y, kStem);
  // Centre and radius of each floret, from the foot up. The paired ones end beside the stem, and
  // the top one, with rows 1 to 5, sits right above its first row, 6.
  const struct {
    int32_t x, y, r;
  } florets[] = {{10, 24, 4}, {21, 22, 4}, {10, 16, 3}, {21, 14, 3}, {11, 9, 2}, {20, 7, 2}, {15, 3, 2}};
  for (const auto& f : florets) icon.Disc(f.x, f.y, f.r, kPetal, kEye);
  return icon;
}

// The page animation after the Go button's picture: twenty frames of a
// ring of fourteen dots on the key colour. Frames 1-6 draw the ring in,
// frames 7-20 run a dark head round it with a fading tail.
constexpr uint32_t kAnimationKey = 0xC0C0C0;  // left out when drawn
// Paints into cells of 16 pixels starting at first_x, so the strip needs 320 pixels from there on;
// Strip::Set would silently drop any frame beyond its width.
void PageAnimationFrames(Strip* s, int32_t first_x) {
  constexpr int32_t kDots = 14;
  constexpr uint32_t kShades[] = {0x1F3C88, 0x4A66B0, 0x7F95CC, 0xB0BDE0};
  constexpr uint32_t kRest = 0xD8DEEE;
  // Dot centres round (7.5, 7.5) at radius 6, clockwise from the top.
  constexpr int32_t kCentres[kDots][2] = {{8, 2},  {10, 2}, {12, 4}, {13, 6}, {13, 9},
                                          {12, 11}, {10, 13}, {7, 13}, {5, 13}, {3, 11},
                                          {2, 9},  {2, 6},  {3, 4},  {5, 2}};
  for (int32_t frame = 1; frame <= 20; ++frame) {
    const int32_t x0 = first_x + (frame - 1) * 16;
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) s->Set(x0 + x, y, kAnimationKey);
    for (int32_t dot = 0; dot < kDots; ++dot) {
      uint32_t colour = kRest;
      if (frame <= 6) {
        // The limit grows with the frame, by whole-number division: frame 1 gives 2 and shows dots
        // 0 to 2, frame 3 gives 7 and shows eight dots, frame 6 gives 14 and shows the full ring.
        if (dot > frame * 14 / 6) continue;  // not drawn in yet
        colour = kShades[0];
      } else {
        // Counts how many dots this one trails the head, which stands on dot frame - 7. Adding
        // kDots keeps the remainder from going negative: in frame 7, dot 13 gives (0 - 13 + 14) %
        // 14 = 1, the first tail shade, where -13 would pass the test below and index before the
        // array. Frame 20 has the head on dot 13, so a return to frame 7 carries on round the ring
        // without a jump.
        const int32_t behind = ((frame - 7) - dot + kDots) % kDots;
        if (behind < 4) colour = kShades[behind];
      }
      const int32_t cx = kCentres[dot][0], cy = kCentres[dot][1];
      // A dot is two pixels square, with its listed centre as the lower right pixel: (8, 2) covers
      // columns 7 and 8, rows 1 and 2. That is why the ring is centred on 7.5.
      for (int32_t dy = -1; dy <= 0; ++dy)
        for (int32_t dx = -1; dx <= 0; ++dx) s->Set(x0 + cx + dx, cy + dy, colour);
    }
  }
}

// The download animation: six 22-pixel frames of a sheet with an arrow
// sinking into a tray, on the key colour.
Strip DownloadAnimation() {
  constexpr int32_t kSide = 22;
  constexpr uint32_t kSheet = 0xFFFFFF, kEdge = 0x505050, kArrow = 0x1F6F2F, kTray = 0x3A3A3A;
  Strip s(kSide * 6, kSide, kAnimationKey);
  for (int32_t frame = 0; frame < 6; ++frame) {
    const int32_t x0 = frame * kSide;
    for (int32_t y = 1; y < 15; ++y)
      for (int32_t x = 5; x < 17; ++x)
        s.Set(x0 + x, y, x == 5 || x == 16 || y == 1 || y == 14 ? kEdge : kSheet);
    // The shaft takes six rows and the head four, narrowing from eight pixels to two. Frame 0
    // reaches from row 2 to 11 and frame 5 from row 7 to 16, still above the tray's floor at row
    // 20. The arrow is painted after the sheet, so from frame 3 on it covers part of the lower
    // edge.
    const int32_t top = 2 + frame;  // the arrow sinks a pixel a frame
    for (int32_t y = top; y < top + 6; ++y) s.Set(x0 + 10, y, kArrow), s.Set(x0 + 11, y, kArrow);
    for (int32_t i = 0; i < 4; ++i)
      for (int32_t x = 10 - 3 + i; x <= 11 + 3 - i; ++x) s.Set(x0 + x, top + 6 + i, kArrow);
    for (int32_t x = 2; x < 20; ++x) s.Set(x0 + x, 20, kTray);
    for (int32_t y = 16; y < 20; ++y) s.Set(x0 + 2, y, kTray), s.Set(x0 + 19, y, kTray);
  }
  return s;
}

// Owns what the set refers to. The bitmaps point into the strips and the icon, and the set points
// into the vectors, so none of these may grow or be reassigned once Build has taken the pointers.
struct Built {
  std::vector<AfxStringEntry> strings;     // the shell's own, then the option sheet's
  std::vector<AfxDialogTemplate> dialogs;  // the shell's own, then the prompts'
  std::vector<Strip> strips;
  Icon icon;
  std::vector<AfxBitmapResource> bitmaps;
  AfxResourceSet set;
};

// The order matters: finish the pictures, record pointers to their pixels, append the other
// modules' tables, and fill in the set last.
Built* Build() {
  auto* b = new Built;
  // The position in this list is the position in b->strips, which the code below relies on: entry
  // 1 is the Go button that gets the animation, and the ids are looked up by index.
  const struct {
    uint32_t id;
    int32_t count;
  } bars[] = {{IDR_MAINMENU, 9},     {IDR_GO_BUTTON, 1},      {IDR_CERT_BUTTON, 1},
              {IDR_FIND_BUTTONS, 3}, {IDR_CRUISE_BUTTONS, 5}, {IDR_SEARCH_BUTTONS, 2}};
  // Room for six button strips, the close box and the download animation. With it the reference go
  // below stays valid when the last strip is added.
  b->strips.reserve(8);
  for (const auto& bar : bars)
    b->strips.push_back(bar.id == IDR_FIND_BUTTONS     ? FindButtonStrip()
                        : bar.id == IDR_CRUISE_BUTTONS ? CruiseButtonStrip()
                                                       : ButtonStrip(bar.count));
  b->strips.push_back(CloseBox());
  // The Go button's strip goes on with the page animation's frames.
  Strip& go = b->strips[1];
  // Twenty-one cells, 336 pixels: the button's picture in the first and the twenty animation
  // frames after it, which is why the frames start at x 16.
  Strip widened(16 * 21, 16, kAnimationKey);
  // Copied row by row because the two strips differ in width: row 1 starts at pixel 16 in the old
  // one and at pixel 336 in the new.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < go.width; ++x) widened.Set(x, y, go.pixels[size_t(y * go.width + x)]);
  PageAnimationFrames(&widened, 16);
  go = std::move(widened);
  b->strips.push_back(DownloadAnimation());
  for (size_t i = 0; i < b->strips.size(); ++i) {
    const Strip& s = b->strips[i];
    // Indexes 0 to 5 take their id from bars, 6 is the close box and 7 the download animation. A
    // strip added elsewhere in the sequence shifts these.
    const uint32_t id = i < 6 ? bars[i].id : i == 6 ? kTabCloseBoxBitmap : IDB_DOWNLOAD_ANIMATION;
    // Only the address of the pixels is kept, so the strip must have its final content by now; the
    // Go strip was replaced above for that reason.
    b->bitmaps.push_back({id, s.width, s.height, s.pixels.data(), AFX_RES_BITMAP, nullptr});
  }
  // Stored in Built before its addresses are taken, as the entry below keeps pointers to both the
  // colours and the mask.
  b->icon = ProductIcon();
  b->bitmaps.push_back(
      {IDI_PRODUCT, 32, 32, b->icon.picture.pixels.data(), AFX_RES_ICON, b->icon.mask.data()});
  b->dialogs.assign(std::begin(kOwnDialogs), std::end(kOwnDialogs));
  int32_t prompt_count = 0;
  const AfxDialogTemplate* prompts = Shell_PromptDialogTemplates(&prompt_count);
  b->dialogs.insert(b->dialogs.end(), prompts, prompts + prompt_count);
  // These two counters are reused by the calls that follow, so each insert has to come before the
  // next call overwrites its count.
  int32_t file_count = 0, picture_count = 0;
  const AfxDialogTemplate* files = Shell_FileDialogTemplates(&file_count);
  b->dialogs.insert(b->dialogs.end(), files, files + file_count);
  const AfxBitmapResource* pictures = Shell_FileDialogBitmaps(&picture_count);
  // Copies the entries but not the pixels, which remain with the module that supplied them and
  // must last as long as the set.
  b->bitmaps.insert(b->bitmaps.end(), pictures, pictures + picture_count);
  const AfxDialogTemplate* collections = Shell_CollectionTemplates(&file_count);
  b->dialogs.insert(b->dialogs.end(), collections, collections + file_count);
  const AfxDialogTemplate* downloads = Shell_DownloadTemplates(&file_count);
  b->dialogs.insert(b->dialogs.end(), downloads, downloads + file_count);
  pictures = Shell_CollectionBitmaps(&picture_count);
  b->bitmaps.insert(b->bitmaps.end(), pictures, pictures + picture_count);
  int32_t option_count = 0, option_string_count = 0;
  const AfxDialogTemplate* options = Shell_OptionDialogTemplates(&option_count);
  b->dialogs.insert(b->dialogs.end(), options, options + option_count);
  const AfxDialogTemplate* cruise = Shell_CruiseTemplates(&file_count);
  b->dialogs.insert(b->dialogs.end(), cruise, cruise + file_count);
  cruise = Shell_CruiseSheetTemplates(&file_count);
  b->dialogs.insert(b->dialogs.end(), cruise, cruise + file_count);
  b->strings.assign(std::begin(kStrings), std::end(kStrings));
  const AfxStringEntry* option_strings = Shell_OptionStrings(&option_string_count);
  b->strings.insert(b->strings.end(), option_strings, option_strings + option_string_count);
  // Filled last, because a vector that grows may move its elements and leave an earlier data()
  // pointer dangling. A further table has to be appended above this point.
  b->set = {u"Larkspan33.exe",
            b->strings.data(),
            int32_t(b->strings.size()),
            b->dialogs.data(),
            int32_t(b->dialogs.size()),
            kMenus,
            int32_t(sizeof kMenus / sizeof kMenus[0]),
            b->bitmaps.data(),
            int32_t(b->bitmaps.size()),
            kToolBars,
            int32_t(sizeof kToolBars / sizeof kToolBars[0])};
  return b;
}

}  // namespace

// The language guards the initialisation of a local static, so threads that make the first call
// together still get one set.
const AfxResourceSet* Shell_Resources() {
  static Built* built = Build();  // lives as long as the process
  return &built->set;
}
