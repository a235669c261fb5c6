// The standard controls: window classes drawn on the screen, answering the
// platform's control messages and telling their parent what happened
// (WM_COMMAND codes and WM_NOTIFY records) as the platform does.
//
// Does not: draw themes or animate, keep image lists of more than one
// bitmap strip, edit list-view labels in place, support rich text, or
// handle IME composition (typed characters arrive as WM_CHAR).
//
// Controls register with Ctl_RegisterClasses (the framework does it when it
// starts); their sizes follow the screen's dpi.
#pragma once

#include <cstdint>

#include "device/ui/ui.h"

// Window class names.
inline constexpr const char16_t* WC_EDIT = u"Edit";
inline constexpr const char16_t* WC_BUTTON = u"Button";
inline constexpr const char16_t* WC_STATIC = u"Static";
inline constexpr const char16_t* WC_LISTBOX = u"ListBox";
inline constexpr const char16_t* WC_COMBOBOX = u"ComboBox";
inline constexpr const char16_t* WC_SCROLLBAR = u"ScrollBar";
inline constexpr const char16_t* WC_LISTVIEW = u"SysListView32";
inline constexpr const char16_t* WC_TABCONTROL = u"SysTabControl32";
inline constexpr const char16_t* WC_TREEVIEW = u"SysTreeView32";
inline constexpr const char16_t* UPDOWN_CLASS = u"msctls_updown32";
inline constexpr const char16_t* PROGRESS_CLASS = u"msctls_progress32";
inline constexpr const char16_t* TOOLBARCLASSNAME = u"ToolbarWindow32";

// 1 done (also when already registered).
int Ctl_RegisterClasses();

// ---- Messages the controls share ----

enum : uint32_t {
  WM_CONTEXTMENU = 0x007B,
  WM_GETDLGCODE = 0x0087,
  WM_INITDIALOG = 0x0110,
  WM_INITMENUPOPUP = 0x0117,
  WM_DRAWITEM = 0x002B,
  WM_MEASUREITEM = 0x002C,
  WM_NEXTDLGCTL = 0x0028,
  WM_SETTINGCHANGE = 0x001A,
  WM_CTLCOLOREDIT = 0x0133,
  WM_CTLCOLORSTATIC = 0x0138,
  WM_SETREDRAW = 0x000B,
  WM_HELP = 0x0053,
  WM_ACTIVATEAPP = 0x001C,
};
enum : uint32_t {
  DLGC_WANTARROWS = 0x1,
  DLGC_WANTTAB = 0x2,
  DLGC_WANTALLKEYS = 0x4,
  DLGC_WANTCHARS = 0x80,
  DLGC_DEFPUSHBUTTON = 0x10,
  DLGC_BUTTON = 0x2000
};

struct COPYDATASTRUCT {
  uintptr_t dwData;  // the sender's word
  uint32_t cbData;   // bytes at lpData
  void* lpData;      // the data, valid during the call
};

struct NMHDR {
  HWND hwndFrom;     // the control
  uintptr_t idFrom;  // its id
  uint32_t code;     // the notification
};
// Generic notifications (negative codes, kept as unsigned).
enum : uint32_t {
  NM_CLICK = uint32_t(-2),
  NM_DBLCLK = uint32_t(-3),
  NM_RETURN = uint32_t(-4),
  NM_RCLICK = uint32_t(-5),
  NM_SETFOCUS = uint32_t(-7),
  NM_KILLFOCUS = uint32_t(-8),
};

enum : uint32_t {
  ODT_BUTTON = 4,
  ODT_TAB = 101,
  ODA_DRAWENTIRE = 1,
  ODS_SELECTED = 1,
  ODS_FOCUS = 0x10
};
struct DRAWITEMSTRUCT {
  uint32_t CtlType;     // ODT_
  uint32_t CtlID;       // control id
  uint32_t itemID;      // item index
  uint32_t itemAction;  // ODA_
  uint32_t itemState;   // ODS_
  HWND hwndItem;        // the control
  HDC hDC;              // where to draw
  RECT rcItem;          // the item, control coordinates
  uintptr_t itemData;   // the item's word
};

// ---- Edit ----

enum : uint32_t {
  ES_LEFT = 0x0000,
  ES_CENTER = 0x0001,
  ES_RIGHT = 0x0002,
  ES_MULTILINE = 0x0004,
  ES_UPPERCASE = 0x0008,
  ES_LOWERCASE = 0x0010,
  ES_PASSWORD = 0x0020,
  ES_AUTOVSCROLL = 0x0040,
  ES_AUTOHSCROLL = 0x0080,
  ES_NOHIDESEL = 0x0100,
  ES_READONLY = 0x0800,
  ES_WANTRETURN = 0x1000,
  ES_NUMBER = 0x2000,
};
enum : uint32_t {
  EM_GETSEL = 0x00B0,
  EM_SETSEL = 0x00B1,
  EM_SCROLLCARET = 0x00B7,
  EM_GETMODIFY = 0x00B8,
  EM_SETMODIFY = 0x00B9,
  EM_GETLINECOUNT = 0x00BA,
  EM_REPLACESEL = 0x00C2,
  EM_LIMITTEXT = 0x00C5,
  EM_SETLIMITTEXT = EM_LIMITTEXT,
  EM_CANUNDO = 0x00C6,
  EM_UNDO = 0x00C7,
  EM_SETPASSWORDCHAR = 0x00CC,
  EM_SETREADONLY = 0x00CF,
  EM_GETLIMITTEXT = 0x00D5,
};
enum : uint32_t {
  EN_SETFOCUS = 0x0100,
  EN_KILLFOCUS = 0x0200,
  EN_CHANGE = 0x0300,
  EN_UPDATE = 0x0400,
  EN_MAXTEXT = 0x0501,
};

// ---- Button ----

enum : uint32_t {
  BS_PUSHBUTTON = 0x0,
  BS_DEFPUSHBUTTON = 0x1,
  BS_CHECKBOX = 0x2,
  BS_AUTOCHECKBOX = 0x3,
  BS_RADIOBUTTON = 0x4,
  BS_3STATE = 0x5,
  BS_AUTO3STATE = 0x6,
  BS_GROUPBOX = 0x7,
  BS_AUTORADIOBUTTON = 0x9,
  BS_OWNERDRAW = 0xB,
  BS_TYPEMASK = 0xF,
};
enum : uint32_t {
  BM_GETCHECK = 0x00F0,
  BM_SETCHECK = 0x00F1,
  BM_GETSTATE = 0x00F2,
  BM_SETSTATE = 0x00F3,
  BM_SETSTYLE = 0x00F4,
  BM_CLICK = 0x00F5
};
enum : uint32_t {
  BST_UNCHECKED = 0,
  BST_CHECKED = 1,
  BST_INDETERMINATE = 2,
  BST_PUSHED = 4,
  BST_FOCUS = 8
};
enum : uint32_t { BN_CLICKED = 0, BN_SETFOCUS = 6, BN_KILLFOCUS = 7 };

// ---- Static ----

enum : uint32_t { SS_LEFT = 0, SS_CENTER = 1, SS_RIGHT = 2, SS_NOPREFIX = 0x80 };

// ---- List box ----

enum : uint32_t {
  LBS_NOTIFY = 0x1,
  LBS_SORT = 0x2,
  LBS_HASSTRINGS = 0x40,
  LBS_NOINTEGRALHEIGHT = 0x100
};
enum : uint32_t {
  LB_ADDSTRING = 0x0180,
  LB_INSERTSTRING = 0x0181,
  LB_DELETESTRING = 0x0182,
  LB_RESETCONTENT = 0x0184,
  LB_SETCURSEL = 0x0186,
  LB_GETCURSEL = 0x0188,
  LB_GETTEXT = 0x0189,
  LB_GETTEXTLEN = 0x018A,
  LB_GETCOUNT = 0x018B,
  LB_SELECTSTRING = 0x018C,
  LB_GETTOPINDEX = 0x018E,
  LB_FINDSTRING = 0x018F,
  LB_SETTOPINDEX = 0x0197,
  LB_GETITEMDATA = 0x0199,
  LB_SETITEMDATA = 0x019A,
  LB_FINDSTRINGEXACT = 0x01A2,
};
enum : int32_t { LB_OKAY = 0, LB_ERR = -1, LB_ERRSPACE = -2 };
enum : uint32_t { LBN_SELCHANGE = 1, LBN_DBLCLK = 2, LBN_SETFOCUS = 4, LBN_KILLFOCUS = 5 };

// ---- Combo box ----

enum : uint32_t {
  CBS_SIMPLE = 0x1,
  CBS_DROPDOWN = 0x2,
  CBS_DROPDOWNLIST = 0x3,
  CBS_TYPEMASK = 0x3,
  CBS_AUTOHSCROLL = 0x40,
  CBS_SORT = 0x100,
  CBS_HASSTRINGS = 0x200
};
enum : uint32_t {
  CB_GETEDITSEL = 0x0140,
  CB_LIMITTEXT = 0x0141,
  CB_SETEDITSEL = 0x0142,
  CB_ADDSTRING = 0x0143,
  CB_DELETESTRING = 0x0144,
  CB_GETCOUNT = 0x0146,
  CB_GETCURSEL = 0x0147,
  CB_GETLBTEXT = 0x0148,
  CB_GETLBTEXTLEN = 0x0149,
  CB_INSERTSTRING = 0x014A,
  CB_RESETCONTENT = 0x014B,
  CB_FINDSTRING = 0x014C,
  CB_SELECTSTRING = 0x014D,
  CB_SETCURSEL = 0x014E,
  CB_SHOWDROPDOWN = 0x014F,
  CB_GETITEMDATA = 0x0150,
  CB_SETITEMDATA = 0x0151,
  CB_GETDROPPEDSTATE = 0x0157,
  CB_FINDSTRINGEXACT = 0x0158,
};
enum : int32_t { CB_OKAY = 0, CB_ERR = -1, CB_ERRSPACE = -2 };
enum : uint32_t {
  CBN_SELCHANGE = 1,
  CBN_DBLCLK = 2,
  CBN_SETFOCUS = 3,
  CBN_KILLFOCUS = 4,
  CBN_EDITCHANGE = 5,
  CBN_EDITUPDATE = 6,
  CBN_DROPDOWN = 7,
  CBN_CLOSEUP = 8,
  CBN_SELENDOK = 9,
  CBN_SELENDCANCEL = 10,
};
// The edit field of a drop-down combo box carries this id.
constexpr int32_t CTL_COMBO_EDIT_ID = 1001;

// ---- List view ----

enum : uint32_t {
  LVS_ICON = 0x0000,
  LVS_REPORT = 0x0001,
  LVS_SMALLICON = 0x0002,
  LVS_LIST = 0x0003,
  LVS_TYPEMASK = 0x0003,
  LVS_SINGLESEL = 0x0004,
  LVS_SHOWSELALWAYS = 0x0008,
  LVS_SORTASCENDING = 0x0010,
  LVS_SORTDESCENDING = 0x0020,
  LVS_NOCOLUMNHEADER = 0x4000,
  LVS_NOSORTHEADER = 0x8000,
};
enum : uint32_t {
  LVS_EX_CHECKBOXES = 0x04,
  LVS_EX_TRACKSELECT = 0x08,
  LVS_EX_FULLROWSELECT = 0x20,
  LVS_EX_ONECLICKACTIVATE = 0x40,
};
enum : uint32_t { LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_PARAM = 0x4, LVIF_STATE = 0x8 };
enum : uint32_t { LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2, LVIS_STATEIMAGEMASK = 0xF000 };
enum : uint32_t { LVNI_ALL = 0, LVNI_FOCUSED = 1, LVNI_SELECTED = 2 };
enum : uint32_t { LVCF_FMT = 1, LVCF_WIDTH = 2, LVCF_TEXT = 4, LVCF_SUBITEM = 8 };
enum : int32_t { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };
enum : uint32_t {
  LVM_GETITEMCOUNT = 0x1004,
  LVM_DELETEITEM = 0x1008,
  LVM_DELETEALLITEMS = 0x1009,
  LVM_GETNEXTITEM = 0x100C,
  LVM_ENSUREVISIBLE = 0x1013,
  LVM_DELETECOLUMN = 0x101C,
  LVM_SETCOLUMNWIDTH = 0x101E,
  LVM_GETCOLUMNWIDTH = 0x101D,
  LVM_SETITEMSTATE = 0x102B,
  LVM_GETITEMSTATE = 0x102C,
  LVM_SORTITEMS = 0x1030,
  LVM_SETEXTENDEDLISTVIEWSTYLE = 0x1036,
  LVM_GETEXTENDEDLISTVIEWSTYLE = 0x1037,
  LVM_GETITEMW = 0x104B,
  LVM_SETITEMW = 0x104C,
  LVM_INSERTITEMW = 0x104D,
  LVM_INSERTCOLUMNW = 0x1061,
  LVM_GETITEMTEXTW = 0x1073,
  LVM_SETITEMTEXTW = 0x1074,
};
struct LVITEMW {
  uint32_t mask;       // LVIF_
  int32_t iItem;       // row
  int32_t iSubItem;    // column
  uint32_t state;      // LVIS_ bits and the check state image (1 clear, 2 checked) << 12
  uint32_t stateMask;  // bits of state that count
  char16_t* pszText;   // text in or buffer out
  int32_t cchTextMax;  // buffer units
  int32_t iImage;      // image index
  LPARAM lParam;       // the item's word
};
struct LVCOLUMNW {
  uint32_t mask;       // LVCF_
  int32_t fmt;         // LVCFMT_
  int32_t cx;          // pixels
  char16_t* pszText;   // heading
  int32_t cchTextMax;  // unused
  int32_t iSubItem;    // column of the data
};
enum : uint32_t {
  LVN_ITEMCHANGED = uint32_t(-101),
  LVN_DELETEITEM = uint32_t(-103),
  LVN_DELETEALLITEMS = uint32_t(-104),
  LVN_COLUMNCLICK = uint32_t(-108),
  LVN_ITEMACTIVATE = uint32_t(-114),
  LVN_KEYDOWN = uint32_t(-155),
};
struct NMLISTVIEW {
  NMHDR hdr;
  int32_t iItem;       // row, -1 none
  int32_t iSubItem;    // column (LVN_COLUMNCLICK)
  uint32_t uNewState;  // LVN_ITEMCHANGED
  uint32_t uOldState;
  uint32_t uChanged;  // LVIF_ bits
  POINT ptAction;
  LPARAM lParam;  // the item's word
};
struct NMLVKEYDOWN {
  NMHDR hdr;
  uint16_t wVKey;  // virtual key
  uint32_t flags;
};
// LVM_SORTITEMS: wParam the caller's word, lParam this comparison of two
// items' words.
using PFNLVCOMPARE = int (*)(LPARAM a, LPARAM b, LPARAM sort_word);

// ---- Tab control ----

enum : uint32_t { TCS_FIXEDWIDTH = 0x0400, TCS_OWNERDRAWFIXED = 0x2000, TCS_BOTTOM = 0x0002 };
enum : uint32_t { TCIF_TEXT = 0x1, TCIF_PARAM = 0x8 };
enum : uint32_t {
  TCM_GETITEMCOUNT = 0x1304,
  TCM_DELETEITEM = 0x1308,
  TCM_DELETEALLITEMS = 0x1309,
  TCM_GETITEMRECT = 0x130A,
  TCM_GETCURSEL = 0x130B,
  TCM_SETCURSEL = 0x130C,
  TCM_SETITEMSIZE = 0x1329,
  TCM_GETCURFOCUS = 0x132F,
  TCM_SETCURFOCUS = 0x1330,
  TCM_GETITEMW = 0x133C,
  TCM_SETITEMW = 0x133D,
  TCM_INSERTITEMW = 0x133E,
};
struct TCITEMW {
  uint32_t mask;     // TCIF_
  uint32_t dwState;  // unused
  uint32_t dwStateMask;
  char16_t* pszText;   // text in or buffer out
  int32_t cchTextMax;  // buffer units
  int32_t iImage;      // unused
  LPARAM lParam;       // the item's word
};
enum : uint32_t { TCN_SELCHANGE = uint32_t(-551), TCN_SELCHANGING = uint32_t(-552) };

// ---- Progress bar ----

enum : uint32_t {
  PBM_SETRANGE = 0x0401,
  PBM_SETPOS = 0x0402,
  PBM_DELTAPOS = 0x0403,
  PBM_SETSTEP = 0x0404,
  PBM_STEPIT = 0x0405,
  PBM_SETRANGE32 = 0x0406,
  PBM_GETPOS = 0x0408
};

// ---- Spin (up-down) ----

enum : uint32_t {
  UDS_WRAP = 0x1,
  UDS_SETBUDDYINT = 0x2,
  UDS_ALIGNRIGHT = 0x4,
  UDS_ARROWKEYS = 0x20,
  UDS_HORZ = 0x40
};
enum : uint32_t {
  UDM_SETRANGE32 = 0x046F,
  UDM_GETRANGE32 = 0x0470,
  UDM_SETPOS32 = 0x0471,
  UDM_GETPOS32 = 0x0472,
  UDM_SETBUDDY = 0x0469,
  UDM_GETBUDDY = 0x046A
};
enum : uint32_t { UDN_DELTAPOS = uint32_t(-722) };
struct NMUPDOWN {
  NMHDR hdr;
  int32_t iPos;    // position before the change
  int32_t iDelta;  // the change asked; a nonzero answer refuses it
};

// ---- Tree view ----

struct UiTreeItem;
using HTREEITEM = UiTreeItem*;
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(uintptr_t(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(uintptr_t(-0xFFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(uintptr_t(-0xFFFE));
enum : uint32_t {
  TVS_HASBUTTONS = 0x1,
  TVS_HASLINES = 0x2,
  TVS_LINESATROOT = 0x4,
  TVS_SHOWSELALWAYS = 0x20
};
enum : uint32_t {
  TVIF_TEXT = 0x1,
  TVIF_IMAGE = 0x2,
  TVIF_PARAM = 0x4,
  TVIF_STATE = 0x8,
  TVIF_CHILDREN = 0x40,
  TVIF_SELECTEDIMAGE = 0x20
};
enum : uint32_t { TVIS_SELECTED = 0x2, TVIS_EXPANDED = 0x20 };
enum : uint32_t { TVE_COLLAPSE = 1, TVE_EXPAND = 2, TVE_TOGGLE = 3 };
enum : uint32_t {
  TVGN_ROOT = 0,
  TVGN_NEXT = 1,
  TVGN_PREVIOUS = 2,
  TVGN_PARENT = 3,
  TVGN_CHILD = 4,
  TVGN_CARET = 9
};
enum : uint32_t {
  TVM_INSERTITEMW = 0x1132,
  TVM_DELETEITEM = 0x1101,
  TVM_EXPAND = 0x1102,
  TVM_GETITEMRECT = 0x1104,
  TVM_GETCOUNT = 0x1105,
  TVM_GETNEXTITEM = 0x110A,
  TVM_SELECTITEM = 0x110B,
  TVM_GETITEMW = 0x113E,
  TVM_SETITEMW = 0x113F,
  TVM_ENSUREVISIBLE = 0x1114,
};
struct TVITEMW {
  uint32_t mask;    // TVIF_
  HTREEITEM hItem;  // the item
  uint32_t state;   // TVIS_
  uint32_t stateMask;
  char16_t* pszText;   // text in or buffer out
  int32_t cchTextMax;  // buffer units
  int32_t iImage;
  int32_t iSelectedImage;
  int32_t cChildren;  // 1: has (or may have) children
  LPARAM lParam;      // the item's word
};
struct TVINSERTSTRUCTW {
  HTREEITEM hParent;       // TVI_ROOT or a parent
  HTREEITEM hInsertAfter;  // TVI_FIRST, TVI_LAST or a sibling
  TVITEMW item;
};
enum : uint32_t {
  TVN_SELCHANGED = uint32_t(-451),
  TVN_ITEMEXPANDING = uint32_t(-454),
  TVN_ITEMEXPANDED = uint32_t(-455),
  TVN_KEYDOWN = uint32_t(-412),
  TVN_DELETEITEM = uint32_t(-458),
};
struct NMTREEVIEWW {
  NMHDR hdr;
  uint32_t action;  // TVE_ for expansion
  TVITEMW itemOld;
  TVITEMW itemNew;
  POINT ptDrag;
};
struct NMTVKEYDOWN {
  NMHDR hdr;
  uint16_t wVKey;
  uint32_t flags;
};

// ---- Tool bar ----

enum : uint32_t {
  TBSTATE_CHECKED = 0x1,
  TBSTATE_PRESSED = 0x2,
  TBSTATE_ENABLED = 0x4,
  TBSTATE_HIDDEN = 0x8
};
enum : uint32_t { TBSTYLE_BUTTON = 0x0, TBSTYLE_SEP = 0x1, TBSTYLE_CHECK = 0x2 };
struct TBBUTTON {
  int32_t iBitmap;    // image index in the bar's strip
  int32_t idCommand;  // WM_COMMAND id
  uint8_t fsState;    // TBSTATE_
  uint8_t fsStyle;    // TBSTYLE_
  uintptr_t dwData;
  intptr_t iString;  // label text (const char16_t*) or 0
};
enum : uint32_t {
  TB_ENABLEBUTTON = 0x0401,
  TB_CHECKBUTTON = 0x0402,
  TB_PRESSBUTTON = 0x0403,
  TB_HIDEBUTTON = 0x0404,
  TB_ISBUTTONENABLED = 0x0409,
  TB_ISBUTTONCHECKED = 0x040A,
  TB_SETSTATE = 0x0411,
  TB_GETSTATE = 0x0412,
  TB_ADDBITMAP = 0x0413,
  TB_ADDBUTTONSW = 0x0444,
  TB_DELETEBUTTON = 0x0416,
  TB_GETBUTTON = 0x0417,
  TB_BUTTONCOUNT = 0x0418,
  TB_SETBUTTONSIZE = 0x041F,
  TB_CHANGEBITMAP = 0x042B,
};
// TB_ADDBITMAP: wParam the image count, lParam this record.
struct TBADDBITMAP {
  HINSTANCE hInst;  // null: nID is an HBITMAP
  uintptr_t nID;    // bitmap resource id or HBITMAP
};
