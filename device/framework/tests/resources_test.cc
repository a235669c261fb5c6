// The tests' resource tables, and the lookups over them.
#include <gtest/gtest.h>

#include "device/framework/tests/fixture.h"

namespace {

// Holds the constant resource tables behind the framework tests and checks string, dialog and
// bitmap lookups over them. Item arrays feed the dialog, menu and tool-bar tables, which
// kTestResources gathers into the set that the FrameworkUi fixture installs before each of its
// tests. kTestLargeResources is a second set that the lookup test registers as a library, selects
// and frees again, to see one set laid over the other. Other tests depend on the order, sizes and
// pixels given here, so a changed row can fail a test elsewhere.
constexpr uint32_t kTab = WS_TABSTOP | WS_VISIBLE;

// WS_GROUP on IDC_RADIO_A opens the radio group and WS_GROUP on IDC_CHOICE closes it, so only the
// two radio buttons exclude each other. The lowest row ends at 166 + 12 = 178, inside the
// template's height of 180.
constexpr AfxDialogItem kEveryItems[] = {
    {WC_STATIC, u"Name:", IDC_LABEL, WS_VISIBLE, 2, 2, 40, 10},
    {WC_EDIT, u"", IDC_NAME, kTab | WS_BORDER | ES_AUTOHSCROLL, 44, 2, 110, 12},
    {WC_EDIT, u"", IDC_PASSWORD, kTab | WS_BORDER | ES_PASSWORD, 2, 16, 70, 12},
    {WC_EDIT, u"", IDC_NUMBER, kTab | WS_BORDER | ES_NUMBER, 76, 16, 40, 12},
    {UPDOWN_CLASS, nullptr, IDC_SPIN, WS_VISIBLE | uint32_t(UDS_SETBUDDYINT) | UDS_ARROWKEYS, 118,
     16, 10, 12},
    {WC_BUTTON, u"Remember", IDC_CHECK, kTab | BS_AUTOCHECKBOX, 2, 30, 60, 10},
    {WC_BUTTON, u"Small", IDC_RADIO_A, kTab | WS_GROUP | BS_AUTORADIOBUTTON, 64, 30, 44, 10},
    {WC_BUTTON, u"Large", IDC_RADIO_B, WS_VISIBLE | uint32_t(BS_AUTORADIOBUTTON), 110, 30, 44, 10},
    {WC_COMBOBOX, nullptr, IDC_CHOICE, kTab | WS_GROUP | CBS_DROPDOWNLIST, 2, 42, 76, 12},
    {WC_COMBOBOX, nullptr, IDC_CITY, kTab | CBS_DROPDOWN, 80, 42, 76, 12},
    {WC_EDIT, u"", IDC_NOTES, kTab | WS_BORDER | uint32_t(ES_MULTILINE) | ES_WANTRETURN, 2, 56, 154,
     22},
    {WC_LISTBOX, nullptr, IDC_LISTBOX, kTab | LBS_NOTIFY, 2, 80, 60, 30},
    {WC_TREEVIEW, nullptr, IDC_TREE, kTab | uint32_t(TVS_HASBUTTONS) | TVS_LINESATROOT, 64, 80, 92,
     30},
    {WC_LISTVIEW, nullptr, IDC_LISTVIEW, kTab | uint32_t(LVS_REPORT) | LVS_SINGLESEL, 2, 112, 154,
     30},
    {WC_TABCONTROL, nullptr, IDC_TABS, kTab, 2, 144, 154, 12},
    {PROGRESS_CLASS, nullptr, IDC_PROGRESS, WS_VISIBLE, 2, 158, 154, 6},
    {WC_BUTTON, u"OK", IDOK, kTab | BS_DEFPUSHBUTTON, 30, 166, 40, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kTab | BS_PUSHBUTTON, 90, 166, 40, 12},
};
constexpr AfxDialogItem kPageOneItems[] = {
    {WC_EDIT, u"", IDC_PAGE_EDIT, kTab | WS_BORDER, 4, 4, 100, 12},
};
constexpr AfxDialogItem kPageTwoItems[] = {
    {WC_BUTTON, u"On", IDC_PAGE_CHECK, kTab | BS_AUTOCHECKBOX, 4, 4, 100, 12},
};
constexpr AfxDialogItem kPageThreeItems[] = {
    {WC_EDIT, u"", IDC_PAGE_EDIT, kTab | WS_BORDER | ES_NUMBER, 4, 4, 100, 12},
};
constexpr AfxDialogTemplate kDialogs[] = {
    {IDD_EVERY, u"Every control", 0, 160, 180, kEveryItems, int32_t(std::size(kEveryItems))},
    {IDD_PAGE_ONE, u"One", 0, 160, 150, kPageOneItems, 1},
    {IDD_PAGE_TWO, u"Two", 0, 160, 150, kPageTwoItems, 1},
    {IDD_PAGE_THREE, u"Three", 0, 160, 150, kPageThreeItems, 1},
};
// The title is split by line breaks, and the frame's caption is its first part. "Second" has six
// characters, one too many for the six-unit buffer of the lookup test once the terminator is
// counted.
constexpr AfxStringEntry kStrings[] = {
    {IDS_TITLE, u"Larkspan v3.3\nLarkspan3\n"},
    {IDS_PAGE_TWO, u"Second"},
};
constexpr AfxMenuItem kZoom[] = {
    {u"Small", ID_CMD_ZOOM_SMALL, 0, nullptr, 0},
    {u"Large", ID_CMD_ZOOM_LARGE, 0, nullptr, 0},
};
// The key-tracking test counts on this order: with Back greyed, the first Down lands on Forward
// and the second on Zoom, past the separator and Grey. Nobody carries no grey flag here, so the
// test can tell that the command update greyed it.
constexpr AfxMenuItem kContext[] = {
    {u"Back", ID_CMD_BACK, 0, nullptr, 0},
    {u"Forward", ID_CMD_FORWARD, 0, nullptr, 0},
    {nullptr, 0, MF_SEPARATOR, nullptr, 0},
    {u"Grey", ID_CMD_GREY, MF_GRAYED, nullptr, 0},
    {u"Zoom", 0, 0, kZoom, 2},
    {u"Nobody", ID_CMD_NOBODY, 0, nullptr, 0},
};
constexpr AfxMenuItem kOkCancel[] = {
    {u"OK", IDOK, 0, nullptr, 0},
    {u"Cancel", IDCANCEL, 0, nullptr, 0},
};
constexpr AfxMenuItem kOperation[] = {{u"Back", ID_CMD_BACK, 0, nullptr, 0}};
constexpr AfxMenuItem kSoftKeys[] = {
    {u"Operation", 33080, 0, kOperation, 1},
    {u"Menu", 32790, 0, kZoom, 2},
};
constexpr AfxMenuTemplate kMenus[] = {
    {IDM_CONTEXT, kContext, int32_t(std::size(kContext))},
    {IDM_OKCANCEL, kOkCancel, 2},
    {IDM_SOFTKEYS, kSoftKeys, 2},
};
constexpr uint32_t kCloseBox[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
// A 4x4 icon: red with a transparent middle; a strip of two 4x4 tool
// images, blue and green; a 2x2 list strip with a green key colour.
constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;
constexpr uint32_t kRedIcon[16] = {R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R};
// A 1 hides the pixel. The four ones are the middle 2x2; scaled to 8x8 they hide 16 of 64 pixels,
// which leaves the 48 red ones the tree and list view test counts.
constexpr uint8_t kRedIconMask[16] = {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0};
constexpr uint32_t kTools[32] = {B, B, B, B, G, G, G, G, B, B, B, B, G, G, G, G,
                                 B, B, B, B, G, G, G, G, B, B, B, B, G, G, G, G};
// Stored row by row across the whole 6x2 strip, so image 1 takes columns 2 and 3: B, 0x123456
// above G, G.
constexpr uint32_t kKeyed[12] = {R, G, B, 0x123456, 0xFFFFFF, G, G, R, G, G, G, G};
// Counts every call, even one that answers null for an id it does not know. The arrays it returns
// are static, so nobody frees them.
const uint32_t* MakePixels(uint32_t id) {
  ++g_pixels_made;
  return id == IDB_MADE ? kKeyed : id == IDI_MADE ? kRedIcon : nullptr;
}
// A row with null pixels names MakePixels instead. Its width and height must still match the array
// that comes back: 6x2 for kKeyed's 12 values, 4x4 for kRedIcon's 16.
constexpr AfxBitmapResource kBitmaps[] = {
    {328, 2, 2, kCloseBox, AFX_RES_BITMAP, nullptr},
    {IDI_RED, 4, 4, kRedIcon, AFX_RES_ICON, kRedIconMask},
    {IDB_TOOLS, 8, 4, kTools, AFX_RES_BITMAP, nullptr},
    {IDB_KEYED, 6, 2, kKeyed, AFX_RES_BITMAP, nullptr},
    {IDB_MADE, 6, 2, nullptr, AFX_RES_BITMAP, nullptr, MakePixels},
    {IDI_MADE, 4, 4, nullptr, AFX_RES_ICON, kRedIconMask, MakePixels},
    {IDB_MADE_NONE, 6, 2, nullptr, AFX_RES_BITMAP, nullptr, MakePixels},
};

// The 0 is a separator and takes no image, so ID_CMD_FORWARD is button 2 but uses image 1 of the
// strip.
constexpr uint32_t kToolItems[] = {ID_CMD_BACK, 0, ID_CMD_FORWARD};
constexpr uint32_t kNoBitmapItems[] = {ID_CMD_BACK};
// A tool bar finds its strip by its own id. IDB_NO_BITMAP has no row in kBitmaps, so loading that
// bar must fail.
constexpr AfxToolBarResource kToolBars[] = {{IDB_TOOLS, kToolItems, 3},
                                            {IDB_NO_BITMAP, kNoBitmapItems, 1}};

constexpr AfxStringEntry kLargeStrings[] = {{IDS_PAGE_TWO, u"Second (large)"}};

}  // namespace

int g_pixels_made = 0;

// The counts written as plain numbers must be raised by hand when a row is added to kStrings,
// kMenus or kToolBars.
const AfxResourceSet kTestResources = {u"test.exe",
                                       kStrings,
                                       2,
                                       kDialogs,
                                       int32_t(std::size(kDialogs)),
                                       kMenus,
                                       3,
                                       kBitmaps,
                                       int32_t(std::size(kBitmaps)),
                                       kToolBars,
                                       2};
const AfxResourceSet kTestLargeResources = {
    u"QZ33ResVGA.dll", kLargeStrings, 1, nullptr, 0, nullptr, 0, nullptr, 0};

// Uses no fixture, so it installs the program's set itself.
TEST(FrameworkResources, LookupsAndTheLargeScreenSet) {
  Afx_SetProgramResources(&kTestResources);
  Afx_RegisterResourceLibrary(&kTestLargeResources);
  CString s;
  EXPECT_TRUE(s.LoadString(IDS_PAGE_TWO));
  EXPECT_EQ(s, u"Second");
  // A failed load also empties the string, which held "Second" until now.
  EXPECT_FALSE(s.LoadString(9999));
  EXPECT_EQ(s, u"");
  char16_t buffer[6];
  // Five characters and the terminator fill the buffer; the result leaves the terminator out.
  EXPECT_EQ(LoadStringW(nullptr, IDS_PAGE_TWO, buffer, 6), 5);
  EXPECT_EQ(std::u16string(buffer), u"Secon");
  EXPECT_EQ(AfxLoadLibrary(u"nothing.dll"), nullptr);
  // The name differs from the registered one in case only.
  HINSTANCE large = AfxLoadLibrary(u"qz33resvga.DLL");
  ASSERT_NE(large, nullptr);
  AfxSetResourceHandle(large);
  // The large set wins where it has the resource; the program's fills in.
  EXPECT_TRUE(s.LoadString(IDS_PAGE_TWO));
  EXPECT_EQ(s, u"Second (large)");
  // The large set has no dialogs, so this one comes from the program's set.
  EXPECT_NE(Afx_FindDialog(IDD_EVERY), nullptr);
  // Freeing the library also ends its precedence, without a second AfxSetResourceHandle.
  AfxFreeLibrary(large);
  EXPECT_TRUE(s.LoadString(IDS_PAGE_TWO));
  EXPECT_EQ(s, u"Second");
  HBITMAP b = LoadBitmapW(nullptr, 328);
  ASSERT_NE(b, nullptr);
  BITMAP bm = {};
  GetObjectW(b, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 2);
  DeleteObject(b);
  EXPECT_EQ(LoadBitmapW(nullptr, 1), nullptr);
}
