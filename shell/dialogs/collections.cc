/*
 * Runs the Open Item, Add Item and Page Properties dialogs modally and holds the static templates
 * and pictures they are built from. Shell_ShowItemSheet turns one command number into a sheet and
 * a starting page, builds the sheet on the stack and runs it between the host's optional
 * begin_modal and end_modal callbacks. Page order links the code: AddPages sets it, and
 * GetOpenedPage and the command numbers count on it. g_showing is set only while an Open Item
 * sheet runs. The templates and the history strip stay valid for the whole process, so the
 * pointers handed out never expire.
 */
#include "shell/dialogs/collections.h"
#include "shell/dialogs/template_styles.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "port/ui/input_panel.h"

namespace {

CBrowserOpenItemSheet* g_showing = nullptr;  // the Open Item sheet on screen

const ShellCollectionsHost& Host() {
  return Shell_CollectionsHost();
}

}  // namespace

// ---- The sheets ----

IMPLEMENT_DYNAMIC(CBrowserOpenItemSheet, CBrowserPropertySheet)

CBrowserOpenItemSheet::CBrowserOpenItemSheet(int requested_page)
    : CBrowserPropertySheet(u"", nullptr, UINT(requested_page)) {
  // Kept as the fallback that GetOpenedPage returns when no page has set its flag.
  sheet_value_ = requested_page;
  // The base constructor can only reach its own AddPages, since this class's page members do not
  // exist yet at that point. The sheet therefore adds its pages here, once they are built.
  AddPages();
}

void CBrowserOpenItemSheet::AddPages() {
  // The order of these calls gives each page its index: 0 bookmarks, 1 memos, 2 history, 3 files.
  // Shell_ShowItemSheet and the array in GetOpenedPage use the same numbers, so change all three
  // together.
  AddPage(&m_bookmarks);
  AddPage(&m_memos);
  AddPage(&m_history);
  AddPage(&m_files);
  // Cleared so that a flag found set after DoModal comes from this run of the sheet.
  m_bookmarks.m_opened = 0;
  m_memos.m_opened = 0;
  m_history.m_opened = 0;
  m_files.m_opened = 0;
}

int CBrowserOpenItemSheet::GetOpenedPage() const {
  // Must list the pages in the order AddPages adds them, because the array index is returned as
  // the page number.
  const int32_t flags[] = {m_bookmarks.m_opened, m_memos.m_opened, m_history.m_opened,
                           m_files.m_opened};
  // The lowest index wins: with both memos and files flagged the result is 1.
  for (int i = 0; i < 4; ++i) {
    if (flags[i]) return i;
  }
  return sheet_value_;
}

CBrowserAddItemSheet::CBrowserAddItemSheet(int page)
    : CBrowserPropertySheet(u"", nullptr, UINT(page)) {
  sheet_value_ = page;
  AddPages();
}

void CBrowserAddItemSheet::AddPages() {
  // Index 0 is the bookmark page and 1 the memo page, which Shell_ShowItemSheet reaches as
  // commands 4 and 5.
  AddPage(&m_bookmark);
  AddPage(&m_memo);
}

CBrowserOpenItemSheet* Shell_ShowingItemSheet() {
  return g_showing;
}

int Shell_ShowItemSheet(int page) {
  Port_ShowInputPanel(0);
  // The range check comes after the input panel is hidden, so a rejected page such as 6 still
  // closes the panel.
  if (page < 0 || page > 5) return 0;
  intptr_t result;
  if (page <= 3) {
    CBrowserOpenItemSheet sheet(page);
    sheet.SetActivePage(page);
    if (Host().begin_modal) Host().begin_modal();
    // The previous pointer is saved and put back rather than cleared, so a sheet opened while
    // another is running does not lose the outer one.
    CBrowserOpenItemSheet* outer = g_showing;
    g_showing = &sheet;
    result = sheet.DoModal();
    g_showing = outer;
    // Runs whatever the result was, Cancel included. The flags are members of the sheet object, so
    // they can still be read after its window has closed, but only inside this block.
    if (Host().set_last_sheet_page) Host().set_last_sheet_page(sheet.GetOpenedPage());
    if (Host().end_modal) Host().end_modal();
  } else {
    // Commands 4 and 5 become pages 0 and 1 of this sheet. g_showing is left alone, so
    // Shell_ShowingItemSheet does not report an add sheet.
    CBrowserAddItemSheet sheet(page - 4);
    sheet.SetActivePage(page - 4);
    if (Host().begin_modal) Host().begin_modal();
    result = sheet.DoModal();
    if (Host().end_modal) Host().end_modal();
  }
  if (result == IDCANCEL) return 0;
  // DoModal gives -1 when the dialog could not be created. Any result other than this and IDCANCEL
  // returns 1.
  if (result == -1) {
    Shell_FrameMessageBox(u"Insufficient memory.", u"Browser Error", MB_ICONHAND);
    return 0;
  }
  return 1;
}

// ---- Page Properties ----

const char16_t* Shell_ProtocolName(const CString& address) {
  const std::u16string text = address.Str();
  if (text.rfind(u"file:", 0) == 0) return u"Local file";
  if (text.rfind(u"http:", 0) == 0) return u"HTTP";
  if (text.rfind(u"https:", 0) == 0) return u"HTTPS";
  return u"Unknown protocol";
}

BOOL CPagePropertiesDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  ReleaseCapture();
  CenterWindow();
  ShellPageProperties page{CString(), CString(), CString(), 0};
  // Without a host callback, or when it reports failure, the dialog still opens, with the blank
  // fields of its template.
  if (!Host().get_page_properties || !Host().get_page_properties(&page)) return TRUE;
  SetDlgItemText(IDC_PROP_ADDRESS, page.address);
  SetDlgItemText(IDC_PROP_PROTOCOL, Shell_ProtocolName(page.address));
  // A size of zero or less leaves the field blank, though the template's "bytes" label beside it
  // stays.
  if (page.size > 0) SetDlgItemText(IDC_PROP_SIZE, CString(Dev_Utf8ToUtf16(std::to_string(page.size))));
  // An empty title is shown as "None"; a longer one is cut to its first 259 characters.
  SetDlgItemText(IDC_PROP_TITLE, page.title.IsEmpty() ? CString(u"None") : page.title.Left(259));
  SetDlgItemText(IDC_PROP_TYPE, page.type);
  return TRUE;
}

int Shell_ShowPagePropertiesDialog() {
  Port_ShowInputPanel(0);
  CPagePropertiesDialog dialog;
  dialog.DoModal();
  return 1;
}

// ---- Templates and pictures ----

namespace {

using namespace template_styles;

// Each row ends with x, y, width and height in dialog units. The buttons sit in one line with gaps
// of 2: 2 + 45 + 2 = 49 and 49 + 58 + 2 = 109.
const AfxDialogItem kBookmarkItems[] = {
    {WC_TREEVIEW, u"", IDC_BOOKMARK_TREE, kTree, 2, 3, 134, 119},
    {WC_BUTTON, u"New Folder", IDC_BOOKMARK_NEW_FOLDER, kButton, 2, 126, 45, 12},
    {WC_BUTTON, u"Add Bookmark", IDC_BOOKMARK_ADD, kButton, 49, 126, 58, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 109, 126, 29, 12},
};
const AfxDialogItem kBookmarkAddItems[] = {
    {WC_STATIC, u"Name:", kStatic, kVisible, 3, 5, 31, 9},
    {WC_EDIT, u"", IDC_BOOKMARK_NAME, kEdit, 35, 3, 102, 12},
    {WC_STATIC, u"Address:", kStatic, kVisible, 3, 19, 31, 9},
    {WC_EDIT, u"", IDC_BOOKMARK_ADDRESS, kReadOnly, 35, 17, 102, 12},
    {WC_TREEVIEW, u"", IDC_BOOKMARK_TREE, kTree, 2, 32, 134, 90},
    {WC_BUTTON, u"New Folder", IDC_BOOKMARK_ADD_NEW_FOLDER, kButton, 2, 126, 42, 12},
    {WC_BUTTON, u"Save", IDOK, kDefault, 70, 126, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 109, 126, 29, 12},
};
const AfxDialogItem kBookmarkNameItems[] = {
    {WC_STATIC, u"Bookmark", kStatic, kVisible, 4, 3, 126, 12},
    {WC_STATIC, u"Name:", kStatic, kVisible, 4, 17, 31, 11},
    {WC_EDIT, u"", IDC_BOOKMARK_NAME, kEdit, 38, 15, 97, 12},
    {WC_STATIC, u"Address:", kStatic, kVisible, 4, 32, 31, 11},
    {WC_EDIT, u"", IDC_BOOKMARK_ADDRESS, kTab | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL, 38, 31,
     97, 36},
    {WC_BUTTON, u"OK", IDOK, kDefault, 38, 72, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 76, 72, 28, 12},
};
// The combo box takes the top row, so the tree starts at 18 and is 104 high. It ends at 122, as
// the bookmark tree does (3 + 119), which keeps the buttons at 126 on both pages.
const AfxDialogItem kPageMemoItems[] = {
    {WC_STATIC, u"Location:", kStatic, kVisible, 3, 5, 36, 9},
    {WC_COMBOBOX, u"", IDC_LOCATION, kDropList, 40, 3, 97, 12},
    {WC_TREEVIEW, u"", IDC_MEMO_TREE, kTree, 2, 18, 134, 104},
    {WC_BUTTON, u"New Folder", IDC_MEMO_NEW_FOLDER, kButton, 2, 126, 45, 12},
    {WC_BUTTON, u"Add Page Memo", IDC_MEMO_ADD, kButton, 49, 126, 58, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 109, 126, 29, 12},
};
const AfxDialogItem kPageMemoAddItems[] = {
    {WC_STATIC, u"Name:", kStatic, kVisible, 3, 5, 36, 9},
    {WC_EDIT, u"", IDC_ITEM_NAME, kEdit, 40, 3, 97, 12},
    {WC_STATIC, u"Location:", kStatic, kVisible, 3, 19, 36, 9},
    {WC_COMBOBOX, u"", IDC_LOCATION, kDropList, 40, 17, 97, 12},
    {WC_TREEVIEW, u"", IDC_MEMO_TREE, kTree, 2, 32, 134, 90},
    {WC_BUTTON, u"New Folder", IDC_NEW_FOLDER, kButton, 2, 126, 42, 12},
    {WC_BUTTON, u"Save", IDOK, kDefault, 70, 126, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 109, 126, 29, 12},
};
const AfxDialogItem kPageMemoNameItems[] = {
    {WC_STATIC, u"Page Memo", kStatic, kVisible, 4, 3, 126, 12},
    {WC_STATIC, u"Name:", kStatic, kVisible, 4, 17, 29, 11},
    {WC_EDIT, u"", IDC_ITEM_NAME, kEdit, 38, 15, 97, 12},
    {WC_BUTTON, u"OK", IDOK, kDefault, 38, 34, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 76, 34, 28, 12},
};
const AfxDialogItem kHistoryItems[] = {
    {WC_TREEVIEW, u"", IDC_HISTORY_TREE, kTree, 2, 3, 134, 119},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 109, 126, 29, 12},
};
const AfxDialogItem kHistoryPropertiesItems[] = {
    {WC_STATIC, u"History Properties", kStatic, kVisible, 4, 3, 126, 12},
    {WC_STATIC, u"Title:", kStatic, kVisible, 4, 17, 31, 11},
    {WC_EDIT, u"", IDC_PROP_TITLE, kReadOnly, 38, 15, 97, 12},
    {WC_STATIC, u"Address:", kStatic, kVisible, 4, 32, 31, 11},
    {WC_EDIT, u"", IDC_PROP_ADDRESS, kTab | WS_BORDER | ES_MULTILINE | ES_READONLY, 38, 31, 97, 36},
    {WC_BUTTON, u"OK", IDOK, kDefault, 56, 72, 28, 12},
};
// The controls with empty text are filled by CPagePropertiesDialog::OnInitDialog through their
// ids; the fixed labels share kStatic because no code here looks them up.
const AfxDialogItem kPagePropertiesItems[] = {
    {WC_STATIC, u"Page Properties", kStatic, kVisible, 4, 3, 126, 12},
    {WC_STATIC, u"Title:", kStatic, kVisible, 4, 17, 33, 9},
    {WC_STATIC, u"", IDC_PROP_TITLE, kVisible, 40, 17, 95, 9},
    {WC_STATIC, u"Address:", kStatic, kVisible, 4, 29, 33, 9},
    {WC_EDIT, u"", IDC_PROP_ADDRESS, kTab | WS_BORDER | ES_MULTILINE | ES_READONLY, 40, 28, 95, 30},
    {WC_STATIC, u"Protocol:", kStatic, kVisible, 4, 62, 33, 9},
    {WC_STATIC, u"", IDC_PROP_PROTOCOL, kVisible, 40, 62, 95, 9},
    {WC_STATIC, u"Type:", kStatic, kVisible, 4, 74, 33, 9},
    {WC_STATIC, u"", IDC_PROP_TYPE, kVisible, 40, 74, 95, 9},
    {WC_STATIC, u"Size:", kStatic, kVisible, 4, 86, 33, 9},
    {WC_STATIC, u"", IDC_PROP_SIZE, kVisible, 40, 86, 50, 9},
    {WC_STATIC, u"bytes", kStatic, kVisible, 92, 86, 30, 9},
    {WC_BUTTON, u"OK", IDOK, kDefault, 56, 100, 28, 12},
};

// Works only on the arrays themselves; a pointer would give a wrong count without an error.
#define COUNT(items) int32_t(sizeof items / sizeof items[0])
// The WS_CHILD entries are sheet pages, all 143 by 148, and carry a caption for their tab. The
// WS_POPUP entries have no caption and show their heading as the first static item instead.
const AfxDialogTemplate kTemplates[] = {
    {IDD_BOOKMARK, u"Bookmark", WS_CHILD, 143, 148, kBookmarkItems, COUNT(kBookmarkItems)},
    {IDD_BOOKMARK_ADD, u"Bookmark", WS_CHILD, 143, 148, kBookmarkAddItems, COUNT(kBookmarkAddItems)},
    {IDD_BOOKMARK_NAME, nullptr, WS_POPUP | WS_BORDER, 139, 90, kBookmarkNameItems,
     COUNT(kBookmarkNameItems)},
    {IDD_PAGE_MEMO, u"Page Memo", WS_CHILD, 143, 148, kPageMemoItems, COUNT(kPageMemoItems)},
    {IDD_PAGE_MEMO_ADD, u"Page Memo", WS_CHILD, 143, 148, kPageMemoAddItems,
     COUNT(kPageMemoAddItems)},
    {IDD_PAGE_MEMO_NAME, nullptr, WS_POPUP | WS_BORDER, 139, 52, kPageMemoNameItems,
     COUNT(kPageMemoNameItems)},
    {IDD_HISTORY, u"History", WS_CHILD, 143, 148, kHistoryItems, COUNT(kHistoryItems)},
    {IDD_HISTORY_PROPERTIES, nullptr, WS_POPUP | WS_BORDER, 139, 90, kHistoryPropertiesItems,
     COUNT(kHistoryPropertiesItems)},
    {IDD_PAGE_PROPERTIES, nullptr, WS_POPUP | WS_BORDER, 139, 118, kPagePropertiesItems,
     COUNT(kPagePropertiesItems)},
};
#undef COUNT

// The history tree's three pictures side by side on the green mask: a
// calendar (date), a globe (site) and a page (visit), 16 by 15 each.
struct Strip {
  static constexpr int32_t kWidth = 48, kHeight = 15;
  // Every pixel starts as the mask colour, so whatever the drawing leaves untouched is background.
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth * kHeight), 0x00FF00);
  void Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
    // Fills x0 to x1 and y0 to y1 with the end values excluded, clipped to the strip so that no
    // index leaves the vector.
    for (int32_t y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
      for (int32_t x = std::max(0, x0); x < std::min(kWidth, x1); ++x)
        pixels[size_t(y * kWidth + x)] = colour;
  }
};

Strip* BuildStrip() {
  auto* s = new Strip;
  // Calendar: a white leaf with a red band and a grid of days.
  s->Box(1, 2, 15, 14, 0x404040);
  // Drawn one pixel inside the dark box before it, which leaves that box visible as a frame. Later
  // boxes cover earlier ones, so the order matters.
  s->Box(2, 3, 14, 13, 0xFFFFFF);
  s->Box(2, 3, 14, 6, 0xC83030);
  // Rows at 7, 9 and 11 and columns at 3, 6, 9 and 12; the last mark ends at 14, the leaf's right
  // edge.
  for (int32_t y = 7; y < 13; y += 2)
    for (int32_t x = 3; x < 13; x += 3) s->Box(x, y, x + 2, y + 1, 0x606060);
  // Globe: a blue disc with green land.
  for (int32_t y = 1; y < 14; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      const int32_t dx = x - 8, dy = y - 7;
      // A disc of radius 6 around (8, 7) in the second picture, whose columns start at 16. It
      // spans strip columns 18 to 30 and rows 1 to 13.
      if (dx * dx + dy * dy <= 36) s->Box(16 + x, y, 17 + x, y + 1, 0x3070D0);
    }
  }
  // Both patches of land lie wholly inside the disc, so they need no circle test.
  s->Box(20, 4, 25, 8, 0x40A040);
  s->Box(23, 9, 27, 12, 0x40A040);
  // Page: a white sheet with lines.
  s->Box(35, 1, 45, 14, 0x505050);
  s->Box(36, 2, 44, 13, 0xFFFFFF);
  for (int32_t y = 4; y < 12; y += 2) s->Box(37, y, 43, y + 1, 0x7080A0);
  return s;
}

}  // namespace

const AfxDialogTemplate* Shell_CollectionTemplates(int32_t* count) {
  *count = int32_t(std::size(kTemplates));
  // The count is written without a null check, so callers must pass a valid pointer.
  return kTemplates;
}

const AfxBitmapResource* Shell_CollectionBitmaps(int32_t* count) {
  // Must be set up before the table below, which keeps a raw pointer to its pixels. The vector
  // must not be resized afterwards, or that pointer would dangle.
  static Strip* strip = BuildStrip();  // lives as long as the process
  static const AfxBitmapResource bitmaps[] = {
      {IDB_HISTORY_IMAGES, Strip::kWidth, Strip::kHeight, strip->pixels.data(), AFX_RES_BITMAP,
       nullptr}};
  *count = 1;
  return bitmaps;
}
