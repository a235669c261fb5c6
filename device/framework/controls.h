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

inline constexpr uint32_t WM_CONTEXTMENU = 0x007B;
inline constexpr uint32_t WM_GETDLGCODE = 0x0087;
inline constexpr uint32_t WM_INITDIALOG = 0x0110;
inline constexpr uint32_t WM_INITMENUPOPUP = 0x0117;
inline constexpr uint32_t WM_DRAWITEM = 0x002B;
inline constexpr uint32_t WM_MEASUREITEM = 0x002C;
inline constexpr uint32_t WM_NEXTDLGCTL = 0x0028;
inline constexpr uint32_t WM_SETTINGCHANGE = 0x001A;
inline constexpr uint32_t WM_CTLCOLOREDIT = 0x0133;
inline constexpr uint32_t WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr uint32_t WM_CTLCOLORBTN = 0x0135;
inline constexpr uint32_t WM_CTLCOLORSTATIC = 0x0138;
// Before drawing, a control sends its parent WM_CTLCOLOREDIT (edit fields
// and the drop-down list's field), WM_CTLCOLORSTATIC (read-only or disabled
// edits), WM_CTLCOLORLISTBOX (list boxes, the open list) or WM_CTLCOLORBTN
// (buttons) with wParam its HDC and lParam itself. The parent may set the
// text colour on the DC and answer the HBRUSH the background is filled
// with; 0 keeps the system colours.
inline constexpr uint32_t WM_SETREDRAW = 0x000B;
inline constexpr uint32_t WM_HELP = 0x0053;
inline constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
inline constexpr uint32_t DLGC_WANTARROWS = 0x1;
inline constexpr uint32_t DLGC_WANTTAB = 0x2;
inline constexpr uint32_t DLGC_WANTALLKEYS = 0x4;
inline constexpr uint32_t DLGC_WANTCHARS = 0x80;
inline constexpr uint32_t DLGC_DEFPUSHBUTTON = 0x10;
inline constexpr uint32_t DLGC_BUTTON = 0x2000;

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
inline constexpr uint32_t NM_CLICK = uint32_t(-2);
inline constexpr uint32_t NM_DBLCLK = uint32_t(-3);
inline constexpr uint32_t NM_RETURN = uint32_t(-4);
inline constexpr uint32_t NM_RCLICK = uint32_t(-5);
inline constexpr uint32_t NM_SETFOCUS = uint32_t(-7);
inline constexpr uint32_t NM_KILLFOCUS = uint32_t(-8);

inline constexpr uint32_t ODT_BUTTON = 4;
inline constexpr uint32_t ODT_TAB = 101;
inline constexpr uint32_t ODA_DRAWENTIRE = 1;
inline constexpr uint32_t ODS_SELECTED = 1;
inline constexpr uint32_t ODS_FOCUS = 0x10;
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

inline constexpr uint32_t ES_LEFT = 0x0000;
inline constexpr uint32_t ES_CENTER = 0x0001;
inline constexpr uint32_t ES_RIGHT = 0x0002;
inline constexpr uint32_t ES_MULTILINE = 0x0004;
inline constexpr uint32_t ES_UPPERCASE = 0x0008;
inline constexpr uint32_t ES_LOWERCASE = 0x0010;
inline constexpr uint32_t ES_PASSWORD = 0x0020;
inline constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr uint32_t ES_NOHIDESEL = 0x0100;
inline constexpr uint32_t ES_READONLY = 0x0800;
inline constexpr uint32_t ES_WANTRETURN = 0x1000;
inline constexpr uint32_t ES_NUMBER = 0x2000;
inline constexpr uint32_t EM_GETSEL = 0x00B0;
inline constexpr uint32_t EM_SETSEL = 0x00B1;
inline constexpr uint32_t EM_SCROLLCARET = 0x00B7;
inline constexpr uint32_t EM_GETMODIFY = 0x00B8;
inline constexpr uint32_t EM_SETMODIFY = 0x00B9;
inline constexpr uint32_t EM_GETLINECOUNT = 0x00BA;
inline constexpr uint32_t EM_LINEINDEX = 0x00BB;     // wParam line (-1 the caret's): its first unit
inline constexpr uint32_t EM_LINEFROMCHAR = 0x00C9;  // wParam unit (-1 the caret): its line
inline constexpr uint32_t EM_LINELENGTH = 0x00C1;  // wParam unit (-1 the caret): its line's length
inline constexpr uint32_t EM_REPLACESEL = 0x00C2;
inline constexpr uint32_t EM_GETLINE = 0x00C4;  // wParam line, lParam buffer (unit 0: its size)
inline constexpr uint32_t EM_LIMITTEXT = 0x00C5;
inline constexpr uint32_t EM_SETLIMITTEXT = EM_LIMITTEXT;
inline constexpr uint32_t EM_CANUNDO = 0x00C6;
inline constexpr uint32_t EM_UNDO = 0x00C7;
inline constexpr uint32_t EM_SETPASSWORDCHAR = 0x00CC;
inline constexpr uint32_t EM_SETREADONLY = 0x00CF;
inline constexpr uint32_t EM_GETLIMITTEXT = 0x00D5;
inline constexpr uint32_t EN_SETFOCUS = 0x0100;
inline constexpr uint32_t EN_KILLFOCUS = 0x0200;
inline constexpr uint32_t EN_CHANGE = 0x0300;
inline constexpr uint32_t EN_UPDATE = 0x0400;
inline constexpr uint32_t EN_MAXTEXT = 0x0501;

// ---- Button ----

inline constexpr uint32_t BS_PUSHBUTTON = 0x0;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
inline constexpr uint32_t BS_CHECKBOX = 0x2;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x3;
inline constexpr uint32_t BS_RADIOBUTTON = 0x4;
inline constexpr uint32_t BS_3STATE = 0x5;
inline constexpr uint32_t BS_AUTO3STATE = 0x6;
inline constexpr uint32_t BS_GROUPBOX = 0x7;
inline constexpr uint32_t BS_AUTORADIOBUTTON = 0x9;
inline constexpr uint32_t BS_OWNERDRAW = 0xB;
inline constexpr uint32_t BS_TYPEMASK = 0xF;
inline constexpr uint32_t BM_GETCHECK = 0x00F0;
inline constexpr uint32_t BM_SETCHECK = 0x00F1;
inline constexpr uint32_t BM_GETSTATE = 0x00F2;
inline constexpr uint32_t BM_SETSTATE = 0x00F3;
inline constexpr uint32_t BM_SETSTYLE = 0x00F4;
inline constexpr uint32_t BM_CLICK = 0x00F5;
inline constexpr uint32_t BST_UNCHECKED = 0;
inline constexpr uint32_t BST_CHECKED = 1;
inline constexpr uint32_t BST_INDETERMINATE = 2;
inline constexpr uint32_t BST_PUSHED = 4;
inline constexpr uint32_t BST_FOCUS = 8;
inline constexpr uint32_t BN_CLICKED = 0;
inline constexpr uint32_t BN_SETFOCUS = 6;
inline constexpr uint32_t BN_KILLFOCUS = 7;

// ---- Static ----

inline constexpr uint32_t SS_LEFT = 0;
inline constexpr uint32_t SS_CENTER = 1;
inline constexpr uint32_t SS_RIGHT = 2;
inline constexpr uint32_t SS_NOPREFIX = 0x80;

// ---- List box ----

inline constexpr uint32_t LBS_NOTIFY = 0x1;
inline constexpr uint32_t LBS_SORT = 0x2;
inline constexpr uint32_t LBS_MULTIPLESEL = 0x8;  // a tap or space toggles an item
inline constexpr uint32_t LBS_HASSTRINGS = 0x40;
inline constexpr uint32_t LBS_EXTENDEDSEL =
    0x800;  // a tap selects one item; Shift a range, Ctrl toggles
inline constexpr uint32_t LBS_NOINTEGRALHEIGHT = 0x100;
inline constexpr uint32_t LB_ADDSTRING = 0x0180;
inline constexpr uint32_t LB_INSERTSTRING = 0x0181;
inline constexpr uint32_t LB_DELETESTRING = 0x0182;
inline constexpr uint32_t LB_RESETCONTENT = 0x0184;
inline constexpr uint32_t LB_SETSEL = 0x0185;  // wParam on/off, lParam index (-1 all)
inline constexpr uint32_t LB_SETCURSEL = 0x0186;
inline constexpr uint32_t LB_GETSEL = 0x0187;
inline constexpr uint32_t LB_GETCURSEL = 0x0188;
inline constexpr uint32_t LB_GETTEXT = 0x0189;
inline constexpr uint32_t LB_GETTEXTLEN = 0x018A;
inline constexpr uint32_t LB_GETCOUNT = 0x018B;
inline constexpr uint32_t LB_SELECTSTRING = 0x018C;
inline constexpr uint32_t LB_GETTOPINDEX = 0x018E;
inline constexpr uint32_t LB_FINDSTRING = 0x018F;
inline constexpr uint32_t LB_GETSELCOUNT = 0x0190;
inline constexpr uint32_t LB_GETSELITEMS = 0x0191;  // wParam room, lParam int32_t[]
inline constexpr uint32_t LB_SETTOPINDEX = 0x0197;
inline constexpr uint32_t LB_GETITEMDATA = 0x0199;
inline constexpr uint32_t LB_SETITEMDATA = 0x019A;
inline constexpr uint32_t LB_SETCARETINDEX = 0x019E;
inline constexpr uint32_t LB_GETCARETINDEX = 0x019F;
inline constexpr uint32_t LB_SETITEMHEIGHT = 0x01A0;
inline constexpr uint32_t LB_GETITEMHEIGHT = 0x01A1;
inline constexpr uint32_t LB_FINDSTRINGEXACT = 0x01A2;
inline constexpr uint32_t LB_INITSTORAGE = 0x01A8;  // wParam items, lParam bytes
// lParam the client point; answers the nearest index in the low word and 1
// in the high word when the point is on no item.
inline constexpr uint32_t LB_ITEMFROMPOINT = 0x01A9;
inline constexpr int32_t LB_OKAY = 0;
inline constexpr int32_t LB_ERR = -1;
inline constexpr int32_t LB_ERRSPACE = -2;
inline constexpr uint32_t LBN_SELCHANGE = 1;
inline constexpr uint32_t LBN_DBLCLK = 2;
inline constexpr uint32_t LBN_SETFOCUS = 4;
inline constexpr uint32_t LBN_KILLFOCUS = 5;

// ---- Combo box ----

inline constexpr uint32_t CBS_SIMPLE = 0x1;
inline constexpr uint32_t CBS_DROPDOWN = 0x2;
inline constexpr uint32_t CBS_DROPDOWNLIST = 0x3;
inline constexpr uint32_t CBS_TYPEMASK = 0x3;
inline constexpr uint32_t CBS_AUTOHSCROLL = 0x40;
inline constexpr uint32_t CBS_SORT = 0x100;
inline constexpr uint32_t CBS_HASSTRINGS = 0x200;
inline constexpr uint32_t CB_GETEDITSEL = 0x0140;
inline constexpr uint32_t CB_LIMITTEXT = 0x0141;
inline constexpr uint32_t CB_SETEDITSEL = 0x0142;
inline constexpr uint32_t CB_ADDSTRING = 0x0143;
inline constexpr uint32_t CB_DELETESTRING = 0x0144;
inline constexpr uint32_t CB_GETCOUNT = 0x0146;
inline constexpr uint32_t CB_GETCURSEL = 0x0147;
inline constexpr uint32_t CB_GETLBTEXT = 0x0148;
inline constexpr uint32_t CB_GETLBTEXTLEN = 0x0149;
inline constexpr uint32_t CB_INSERTSTRING = 0x014A;
inline constexpr uint32_t CB_RESETCONTENT = 0x014B;
inline constexpr uint32_t CB_FINDSTRING = 0x014C;
inline constexpr uint32_t CB_SELECTSTRING = 0x014D;
inline constexpr uint32_t CB_SETCURSEL = 0x014E;
inline constexpr uint32_t CB_SHOWDROPDOWN = 0x014F;
inline constexpr uint32_t CB_GETITEMDATA = 0x0150;
inline constexpr uint32_t CB_SETITEMDATA = 0x0151;
// wParam -1: the selection field (the window is resized around it); else
// the rows of the open list.
inline constexpr uint32_t CB_SETITEMHEIGHT = 0x0153;
inline constexpr uint32_t CB_GETITEMHEIGHT = 0x0154;
inline constexpr uint32_t CB_GETDROPPEDSTATE = 0x0157;
inline constexpr uint32_t CB_FINDSTRINGEXACT = 0x0158;
inline constexpr uint32_t CB_INITSTORAGE = 0x0161;  // wParam items, lParam bytes
// The box's parts: its edit field (null for CBS_DROPDOWNLIST) and its list
// window, which exists only from CBN_DROPDOWN until the list closes.
inline constexpr uint32_t CB_GETCOMBOBOXINFO = 0x0164;
struct COMBOBOXINFO {
  uint32_t cbSize;  // size of the record
  HWND hwndCombo;   // the box
  HWND hwndItem;    // its edit field, or null
  HWND hwndList;    // its open list, or null
};
inline constexpr int32_t CB_OKAY = 0;
inline constexpr int32_t CB_ERR = -1;
inline constexpr int32_t CB_ERRSPACE = -2;
// Choosing from the open list sends CBN_SELCHANGE (when the choice
// differs), CBN_SELENDOK and then CBN_CLOSEUP; the list is still dropped
// down (CB_GETDROPPEDSTATE) for the first two. Dismissing it sends
// CBN_SELENDCANCEL, then CBN_CLOSEUP.
inline constexpr uint32_t CBN_SELCHANGE = 1;
inline constexpr uint32_t CBN_DBLCLK = 2;
inline constexpr uint32_t CBN_SETFOCUS = 3;
inline constexpr uint32_t CBN_KILLFOCUS = 4;
inline constexpr uint32_t CBN_EDITCHANGE = 5;
inline constexpr uint32_t CBN_EDITUPDATE = 6;
inline constexpr uint32_t CBN_DROPDOWN = 7;
inline constexpr uint32_t CBN_CLOSEUP = 8;
inline constexpr uint32_t CBN_SELENDOK = 9;
inline constexpr uint32_t CBN_SELENDCANCEL = 10;
// The edit field of a drop-down combo box carries this id.
constexpr int32_t CTL_COMBO_EDIT_ID = 1001;

// ---- List view ----

inline constexpr uint32_t LVS_ICON = 0x0000;
inline constexpr uint32_t LVS_REPORT = 0x0001;
inline constexpr uint32_t LVS_SMALLICON = 0x0002;
inline constexpr uint32_t LVS_LIST = 0x0003;
inline constexpr uint32_t LVS_TYPEMASK = 0x0003;
inline constexpr uint32_t LVS_SINGLESEL = 0x0004;
inline constexpr uint32_t LVS_SHOWSELALWAYS = 0x0008;
inline constexpr uint32_t LVS_SORTASCENDING = 0x0010;
inline constexpr uint32_t LVS_SORTDESCENDING = 0x0020;
inline constexpr uint32_t LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr uint32_t LVS_NOSORTHEADER = 0x8000;
inline constexpr uint32_t LVS_EX_CHECKBOXES = 0x04;
inline constexpr uint32_t LVS_EX_TRACKSELECT = 0x08;
inline constexpr uint32_t LVS_EX_FULLROWSELECT = 0x20;
inline constexpr uint32_t LVS_EX_ONECLICKACTIVATE = 0x40;
inline constexpr uint32_t LVIF_TEXT = 0x1;
inline constexpr uint32_t LVIF_IMAGE = 0x2;
inline constexpr uint32_t LVIF_PARAM = 0x4;
inline constexpr uint32_t LVIF_STATE = 0x8;
inline constexpr uint32_t LVIS_FOCUSED = 0x1;
inline constexpr uint32_t LVIS_SELECTED = 0x2;
inline constexpr uint32_t LVIS_STATEIMAGEMASK = 0xF000;
inline constexpr uint32_t LVNI_ALL = 0;
inline constexpr uint32_t LVNI_FOCUSED = 1;
inline constexpr uint32_t LVNI_SELECTED = 2;
inline constexpr uint32_t LVCF_FMT = 1;
inline constexpr uint32_t LVCF_WIDTH = 2;
inline constexpr uint32_t LVCF_TEXT = 4;
inline constexpr uint32_t LVCF_SUBITEM = 8;
inline constexpr int32_t LVCFMT_LEFT = 0;
inline constexpr int32_t LVCFMT_RIGHT = 1;
inline constexpr int32_t LVCFMT_CENTER = 2;
inline constexpr uint32_t LVM_GETITEMCOUNT = 0x1004;
inline constexpr uint32_t LVM_DELETEITEM = 0x1008;
inline constexpr uint32_t LVM_DELETEALLITEMS = 0x1009;
inline constexpr uint32_t LVM_GETNEXTITEM = 0x100C;
inline constexpr uint32_t LVM_ENSUREVISIBLE = 0x1013;
inline constexpr uint32_t LVM_DELETECOLUMN = 0x101C;
inline constexpr uint32_t LVM_SETCOLUMNWIDTH = 0x101E;
inline constexpr uint32_t LVM_GETCOLUMNWIDTH = 0x101D;
inline constexpr uint32_t LVM_SETITEMSTATE = 0x102B;
inline constexpr uint32_t LVM_GETITEMSTATE = 0x102C;
inline constexpr uint32_t LVM_SORTITEMS = 0x1030;
inline constexpr uint32_t LVM_SETEXTENDEDLISTVIEWSTYLE = 0x1036;
inline constexpr uint32_t LVM_GETEXTENDEDLISTVIEWSTYLE = 0x1037;
inline constexpr uint32_t LVM_GETITEMW = 0x104B;
inline constexpr uint32_t LVM_SETITEMW = 0x104C;
// wParam LVSIL_NORMAL or LVSIL_SMALL, lParam the HIMAGELIST (the caller
// keeps it); answer the previous one. Report rows draw the small list's
// image (else the normal list's) before the first column's text.
inline constexpr uint32_t LVM_GETIMAGELIST = 0x1002;
inline constexpr uint32_t LVM_SETIMAGELIST = 0x1003;
inline constexpr uint32_t LVSIL_NORMAL = 0;
inline constexpr uint32_t LVSIL_SMALL = 1;
inline constexpr uint32_t LVM_INSERTITEMW = 0x104D;
inline constexpr uint32_t LVM_INSERTCOLUMNW = 0x1061;
inline constexpr uint32_t LVM_GETITEMTEXTW = 0x1073;
inline constexpr uint32_t LVM_SETITEMTEXTW = 0x1074;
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
inline constexpr uint32_t LVN_ITEMCHANGED = uint32_t(-101);
inline constexpr uint32_t LVN_DELETEITEM = uint32_t(-103);
inline constexpr uint32_t LVN_DELETEALLITEMS = uint32_t(-104);
inline constexpr uint32_t LVN_COLUMNCLICK = uint32_t(-108);
inline constexpr uint32_t LVN_ITEMACTIVATE = uint32_t(-114);
inline constexpr uint32_t LVN_KEYDOWN = uint32_t(-155);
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

inline constexpr uint32_t TCS_FIXEDWIDTH = 0x0400;
inline constexpr uint32_t TCS_OWNERDRAWFIXED = 0x2000;
inline constexpr uint32_t TCS_BOTTOM = 0x0002;
inline constexpr uint32_t TCIF_TEXT = 0x1;
inline constexpr uint32_t TCIF_PARAM = 0x8;
inline constexpr uint32_t TCM_GETITEMCOUNT = 0x1304;
inline constexpr uint32_t TCM_DELETEITEM = 0x1308;
inline constexpr uint32_t TCM_DELETEALLITEMS = 0x1309;
inline constexpr uint32_t TCM_GETITEMRECT = 0x130A;
inline constexpr uint32_t TCM_GETCURSEL = 0x130B;
inline constexpr uint32_t TCM_SETCURSEL = 0x130C;
inline constexpr uint32_t TCM_SETITEMSIZE = 0x1329;
inline constexpr uint32_t TCM_GETCURFOCUS = 0x132F;
inline constexpr uint32_t TCM_SETCURFOCUS = 0x1330;
inline constexpr uint32_t TCM_GETITEMW = 0x133C;
inline constexpr uint32_t TCM_SETITEMW = 0x133D;
inline constexpr uint32_t TCM_INSERTITEMW = 0x133E;
struct TCITEMW {
  uint32_t mask;     // TCIF_
  uint32_t dwState;  // unused
  uint32_t dwStateMask;
  char16_t* pszText;   // text in or buffer out
  int32_t cchTextMax;  // buffer units
  int32_t iImage;      // unused
  LPARAM lParam;       // the item's word
};
inline constexpr uint32_t TCN_SELCHANGE = uint32_t(-551);
inline constexpr uint32_t TCN_SELCHANGING = uint32_t(-552);

// ---- Progress bar ----

inline constexpr uint32_t PBM_SETRANGE = 0x0401;
inline constexpr uint32_t PBM_SETPOS = 0x0402;
inline constexpr uint32_t PBM_DELTAPOS = 0x0403;
inline constexpr uint32_t PBM_SETSTEP = 0x0404;
inline constexpr uint32_t PBM_STEPIT = 0x0405;
inline constexpr uint32_t PBM_SETRANGE32 = 0x0406;
inline constexpr uint32_t PBM_GETPOS = 0x0408;

// ---- Spin (up-down) ----

inline constexpr uint32_t UDS_WRAP = 0x1;
inline constexpr uint32_t UDS_SETBUDDYINT = 0x2;
inline constexpr uint32_t UDS_ALIGNRIGHT = 0x4;
inline constexpr uint32_t UDS_ARROWKEYS = 0x20;
inline constexpr uint32_t UDS_HORZ = 0x40;
inline constexpr uint32_t UDM_SETRANGE32 = 0x046F;
inline constexpr uint32_t UDM_GETRANGE32 = 0x0470;
inline constexpr uint32_t UDM_SETPOS32 = 0x0471;
inline constexpr uint32_t UDM_GETPOS32 = 0x0472;
inline constexpr uint32_t UDM_SETBUDDY = 0x0469;
inline constexpr uint32_t UDM_GETBUDDY = 0x046A;
inline constexpr uint32_t UDN_DELTAPOS = uint32_t(-722);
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
inline constexpr uint32_t TVS_HASBUTTONS = 0x1;
inline constexpr uint32_t TVS_HASLINES = 0x2;
inline constexpr uint32_t TVS_LINESATROOT = 0x4;
inline constexpr uint32_t TVS_SHOWSELALWAYS = 0x20;
inline constexpr uint32_t TVIF_TEXT = 0x1;
inline constexpr uint32_t TVIF_IMAGE = 0x2;
inline constexpr uint32_t TVIF_PARAM = 0x4;
inline constexpr uint32_t TVIF_STATE = 0x8;
inline constexpr uint32_t TVIF_CHILDREN = 0x40;
inline constexpr uint32_t TVIF_SELECTEDIMAGE = 0x20;
inline constexpr uint32_t TVIS_SELECTED = 0x2;
inline constexpr uint32_t TVIS_EXPANDED = 0x20;
inline constexpr uint32_t TVE_COLLAPSE = 1;
inline constexpr uint32_t TVE_EXPAND = 2;
inline constexpr uint32_t TVE_TOGGLE = 3;
inline constexpr uint32_t TVGN_ROOT = 0;
inline constexpr uint32_t TVGN_NEXT = 1;
inline constexpr uint32_t TVGN_PREVIOUS = 2;
inline constexpr uint32_t TVGN_PARENT = 3;
inline constexpr uint32_t TVGN_CHILD = 4;
inline constexpr uint32_t TVGN_CARET = 9;
inline constexpr uint32_t TVM_INSERTITEMW = 0x1132;
inline constexpr uint32_t TVM_DELETEITEM = 0x1101;
inline constexpr uint32_t TVM_EXPAND = 0x1102;
inline constexpr uint32_t TVM_GETITEMRECT = 0x1104;
inline constexpr uint32_t TVM_GETCOUNT = 0x1105;
inline constexpr uint32_t TVM_GETNEXTITEM = 0x110A;
inline constexpr uint32_t TVM_SELECTITEM = 0x110B;
inline constexpr uint32_t TVM_GETITEMW = 0x113E;
inline constexpr uint32_t TVM_SETITEMW = 0x113F;
// wParam TVSIL_NORMAL, lParam the HIMAGELIST (the caller keeps it); answer
// the previous one. Items draw their image (selected image when selected).
inline constexpr uint32_t TVM_GETIMAGELIST = 0x1108;
inline constexpr uint32_t TVM_SETIMAGELIST = 0x1109;
inline constexpr uint32_t TVSIL_NORMAL = 0;
inline constexpr uint32_t TVM_ENSUREVISIBLE = 0x1114;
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
inline constexpr uint32_t TVN_SELCHANGED = uint32_t(-451);
inline constexpr uint32_t TVN_ITEMEXPANDING = uint32_t(-454);
inline constexpr uint32_t TVN_ITEMEXPANDED = uint32_t(-455);
inline constexpr uint32_t TVN_KEYDOWN = uint32_t(-412);
inline constexpr uint32_t TVN_DELETEITEM = uint32_t(-458);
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

inline constexpr uint32_t TBSTATE_CHECKED = 0x1;
inline constexpr uint32_t TBSTATE_PRESSED = 0x2;
inline constexpr uint32_t TBSTATE_ENABLED = 0x4;
inline constexpr uint32_t TBSTATE_HIDDEN = 0x8;
inline constexpr uint32_t TBSTYLE_BUTTON = 0x0;
inline constexpr uint32_t TBSTYLE_SEP = 0x1;
inline constexpr uint32_t TBSTYLE_CHECK = 0x2;
struct TBBUTTON {
  int32_t iBitmap;    // image index in the bar's strip
  int32_t idCommand;  // WM_COMMAND id
  uint8_t fsState;    // TBSTATE_
  uint8_t fsStyle;    // TBSTYLE_
  uintptr_t dwData;
  intptr_t iString;  // label text (const char16_t*) or 0
};
inline constexpr uint32_t TB_ENABLEBUTTON = 0x0401;
inline constexpr uint32_t TB_CHECKBUTTON = 0x0402;
inline constexpr uint32_t TB_PRESSBUTTON = 0x0403;
inline constexpr uint32_t TB_HIDEBUTTON = 0x0404;
inline constexpr uint32_t TB_ISBUTTONENABLED = 0x0409;
inline constexpr uint32_t TB_ISBUTTONCHECKED = 0x040A;
inline constexpr uint32_t TB_SETSTATE = 0x0411;
inline constexpr uint32_t TB_GETSTATE = 0x0412;
inline constexpr uint32_t TB_ADDBITMAP = 0x0413;
inline constexpr uint32_t TB_ADDBUTTONSW = 0x0444;
inline constexpr uint32_t TB_INSERTBUTTONW = 0x0443;  // wParam the index, lParam a TBBUTTON
inline constexpr uint32_t TB_DELETEBUTTON = 0x0416;
inline constexpr uint32_t TB_GETBUTTON = 0x0417;
inline constexpr uint32_t TB_BUTTONCOUNT = 0x0418;
inline constexpr uint32_t TB_SETBUTTONSIZE = 0x041F;
inline constexpr uint32_t TB_GETBUTTONSIZE = 0x043A;  // answers MAKELONG(cx, cy)
inline constexpr uint32_t TB_CHANGEBITMAP = 0x042B;
// Tool tips, the stand-in's own pair: tip k names the k-th button that is
// not a separator. TB_SETTIPTEXTS: wParam the count, lParam a
// `const char16_t* const*` array (copied; replaces the tips). TB_GETTIPTEXT:
// wParam a button index, -1 for the button held under the pen; answers the
// tip (const char16_t*, valid until the tips change) or 0 for none.
inline constexpr uint32_t TB_SETTIPTEXTS = 0x04F0;
inline constexpr uint32_t TB_GETTIPTEXT = 0x04F1;
// A command bar's menu, the stand-in's own pair. TB_INSERTMENUBAR: lParam an
// HMENU the bar takes over (destroyed with it or by the next one); its
// top-level items become labelled buttons left of the tool buttons, which do
// not count among the buttons: pressing one opens its pop-up below the bar
// and sends the chosen command to the parent (a plain item sends its own).
// TB_GETMENUBAR answers the HMENU, or 0. TB_GETMENUITEMRECT: wParam a
// top-level item's position, lParam a RECT that gets its button (client
// coordinates); 1, or 0 when there is no such item.
inline constexpr uint32_t TB_INSERTMENUBAR = 0x04F2;
inline constexpr uint32_t TB_GETMENUBAR = 0x04F3;
inline constexpr uint32_t TB_GETMENUITEMRECT = 0x04F4;
// TB_ADDBITMAP: wParam the image count, lParam this record.
struct TBADDBITMAP {
  HINSTANCE hInst;  // null: nID is an HBITMAP
  uintptr_t nID;    // bitmap resource id or HBITMAP
};

// ---- Command bands (rebar) ----

// Bands in rows, top to bottom: a band goes on the row of the band before
// it unless it starts a new row (RBBS_BREAK) or does not fit beside it;
// each band is as wide as its width (RBBIM_SIZE) or minimum width
// (RBBIM_CHILDSIZE), the last band of a row reaches the right edge, and a
// band with neither width fills a row of its own. Hidden bands take no
// room.
inline constexpr const char16_t* REBARCLASSNAME = u"ReBarWindow32";
inline constexpr uint32_t RBS_BANDBORDERS = 0x0400;
inline constexpr uint32_t RBBIM_STYLE = 0x1;
inline constexpr uint32_t RBBIM_TEXT = 0x4;
inline constexpr uint32_t RBBIM_CHILD = 0x10;
inline constexpr uint32_t RBBIM_CHILDSIZE = 0x20;
inline constexpr uint32_t RBBIM_SIZE = 0x40;
inline constexpr uint32_t RBBIM_ID = 0x100;
inline constexpr uint32_t RBBS_BREAK = 0x1;
inline constexpr uint32_t RBBS_HIDDEN = 0x8;
inline constexpr uint32_t RBBS_NOGRIPPER = 0x100;
inline constexpr uint32_t RB_INSERTBANDW = 0x040A;
inline constexpr uint32_t RB_DELETEBAND = 0x0402;
inline constexpr uint32_t RB_GETBANDCOUNT = 0x040C;
inline constexpr uint32_t RB_GETBARHEIGHT = 0x041B;
inline constexpr uint32_t RB_SHOWBAND = 0x0423;
inline constexpr uint32_t RB_IDTOINDEX = 0x0410;
struct REBARBANDINFOW {
  uint32_t cbSize;      // size of the record
  uint32_t fMask;       // RBBIM_ bits
  uint32_t fStyle;      // RBBS_ bits
  char16_t* lpText;     // label (drawn left of the child), or null
  HWND hwndChild;       // the band's window
  uint32_t cxMinChild;  // the child's least width in pixels (RBBIM_CHILDSIZE)
  uint32_t cyMinChild;  // the child's height in pixels (RBBIM_CHILDSIZE)
  uint32_t cx;          // the band's width in pixels, label included (RBBIM_SIZE)
  uint32_t wID;         // the band's id
};
