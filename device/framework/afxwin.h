// The application framework's window classes: command targets with message
// maps, windows as C++ objects, the application and its threads, the
// document, view and frame of the single-document template, dialogs with
// data exchange, property sheets, menus and the control wrappers.
//
// Does not: run OLE, print, keep multiple documents or splitters, serialize
// documents, dock or float bars (a frame stacks its bars at the top), keep
// image lists or icons (icons are bitmap resources), or show help. Windows are attached to their
// CWnd per process (windows belong to one thread each, as on the handset); the temporary CWnd
// objects that FromHandle makes for foreign windows live until the thread's next idle time
// (AfxDeleteTempMap).
//
// Message maps: BEGIN_MESSAGE_MAP(Class, Base) ... END_MESSAGE_MAP() is a
// table from a message, or from a command or notification id, to a member
// of the class; a message not in the class's table is looked for in the
// base's, up the chain, and finally gets the default handling. Commands
// (WM_COMMAND) route from the frame to its active view (then the view's
// document), the frame itself and the application.
#pragma once

#include <cstdint>

#include "device/framework/afx.h"
#include "device/framework/controls.h"
#include "device/framework/imagelist.h"
#include "device/framework/resources.h"
#include "device/kernel.h"
#include "device/ui/gdi.h"
#include "device/ui/ui.h"

// ---- Geometry ----

struct CPoint : POINT {
  CPoint() : POINT{0, 0} {}
  CPoint(int32_t x0, int32_t y0) : POINT{x0, y0} {}
  CPoint(POINT p) : POINT(p) {}  // NOLINT
  explicit CPoint(LPARAM lparam) : POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)} {}
  bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
};
struct CSize : SIZE {
  CSize() : SIZE{0, 0} {}
  CSize(int32_t w, int32_t h) : SIZE{w, h} {}
};
struct CRect : RECT {
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int32_t l, int32_t t, int32_t r, int32_t b) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {}  // NOLINT
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
  BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void SetRect(int32_t l, int32_t t, int32_t r, int32_t b) {
    left = l, top = t, right = r, bottom = b;
  }
  void OffsetRect(int32_t dx, int32_t dy) { left += dx, right += dx, top += dy, bottom += dy; }
  void InflateRect(int32_t dx, int32_t dy) { left -= dx, right += dx, top -= dy, bottom += dy; }
  void DeflateRect(int32_t dx, int32_t dy) { InflateRect(-dx, -dy); }
  bool operator==(const CRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

// ---- Message maps ----

class CCmdTarget;
class CWnd;
class CCmdUI;
class CFrameWnd;
class CTabCtrl;
class CMenu;

// What a handler is called with; a thunk cracks it for the member.
struct AfxCall {
  UINT message;    // WM_ value, or WM_COMMAND for commands and updates
  WPARAM wParam;   // as sent
  LPARAM lParam;   // as sent
  UINT id;         // command or control id
  void* extra;     // CCmdUI* for updates, NMHDR* for notifications
  LRESULT result;  // what the message answers
};
using AfxThunk = BOOL (*)(CCmdTarget* target, AfxCall& call);
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // WM_ value (reflected: + WM_REFLECT_BASE); 0 ends the table
  UINT nCode;     // control code or notification; CN_UPDATE_COMMAND_UI for updates
  UINT nID;       // first command or control id
  UINT nLastID;   // last id, inclusive
  AfxThunk pfn;   // calls the member
};
struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();  // the base class's table, or null
  const AFX_MSGMAP_ENTRY* lpEntries;     // this class's entries
};
constexpr UINT CN_COMMAND = 0;
constexpr UINT CN_UPDATE_COMMAND_UI = 0xFFFFFFFFu;
constexpr UINT WM_REFLECT_BASE = 0xBC00;
// The framework's own commands, handled by the application object.
constexpr UINT ID_APP_EXIT = 0xE141;

#define DECLARE_MESSAGE_MAP()                       \
 protected:                                         \
  static const AFX_MSGMAP* GetThisMessageMap();     \
  const AFX_MSGMAP* GetMessageMap() const override; \
                                                    \
 public:
#define BEGIN_MESSAGE_MAP(theClass, baseClass)        \
  const AFX_MSGMAP* theClass::GetMessageMap() const { \
    return GetThisMessageMap();                       \
  }                                                   \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
    using ThisClass = theClass;                       \
    static_assert(sizeof(ThisClass) > 0);             \
    using TheBaseClass = baseClass;                   \
    static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                    \
  { 0, 0, 0, 0, nullptr }                                                    \
  }                                                                          \
  ;                                                                          \
  static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                               \
  }

#define AFX_THUNK(body)                        \
  [](CCmdTarget* t_, AfxCall& c_) -> BOOL {    \
    auto* self_ = static_cast<ThisClass*>(t_); \
    (void)c_;                                  \
    body;                                      \
    return TRUE;                               \
  }
#define AFX_ENTRY(message, code, first, last, body) {message, code, first, last, AFX_THUNK(body)},

#define ON_COMMAND(id, fn) AFX_ENTRY(WM_COMMAND, CN_COMMAND, id, id, self_->fn())
#define ON_COMMAND_RANGE(first, last, fn) \
  AFX_ENTRY(WM_COMMAND, CN_COMMAND, first, last, self_->fn(c_.id))
#define ON_UPDATE_COMMAND_UI(id, fn) \
  AFX_ENTRY(WM_COMMAND, CN_UPDATE_COMMAND_UI, id, id, self_->fn(static_cast<CCmdUI*>(c_.extra)))
#define ON_UPDATE_COMMAND_UI_RANGE(first, last, fn)        \
  AFX_ENTRY(WM_COMMAND, CN_UPDATE_COMMAND_UI, first, last, \
            self_->fn(static_cast<CCmdUI*>(c_.extra)))
#define ON_CONTROL(code, id, fn) AFX_ENTRY(WM_COMMAND, code, id, id, self_->fn())
#define ON_CONTROL_RANGE(code, first, last, fn) \
  AFX_ENTRY(WM_COMMAND, code, first, last, self_->fn(c_.id))
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_UPDATE(id, fn) ON_CONTROL(EN_UPDATE, id, fn)
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(EN_SETFOCUS, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_CBN_SELENDOK(id, fn) ON_CONTROL(CBN_SELENDOK, id, fn)
#define ON_CBN_SELENDCANCEL(id, fn) ON_CONTROL(CBN_SELENDCANCEL, id, fn)
#define ON_CBN_DROPDOWN(id, fn) ON_CONTROL(CBN_DROPDOWN, id, fn)
#define ON_CBN_CLOSEUP(id, fn) ON_CONTROL(CBN_CLOSEUP, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(CBN_EDITCHANGE, id, fn)
#define ON_CBN_EDITUPDATE(id, fn) ON_CONTROL(CBN_EDITUPDATE, id, fn)
#define ON_CBN_SETFOCUS(id, fn) ON_CONTROL(CBN_SETFOCUS, id, fn)
#define ON_CBN_KILLFOCUS(id, fn) ON_CONTROL(CBN_KILLFOCUS, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
#define ON_NOTIFY(code, id, fn)      \
  AFX_ENTRY(WM_NOTIFY, code, id, id, \
            self_->fn(static_cast<NMHDR*>(c_.extra), reinterpret_cast<LRESULT*>(&c_.result)))
#define ON_NOTIFY_RANGE(code, first, last, fn) \
  AFX_ENTRY(                                   \
      WM_NOTIFY, code, first, last,            \
      self_->fn(c_.id, static_cast<NMHDR*>(c_.extra), reinterpret_cast<LRESULT*>(&c_.result)))
#define ON_NOTIFY_REFLECT(code, fn)                  \
  AFX_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0, \
            self_->fn(static_cast<NMHDR*>(c_.extra), reinterpret_cast<LRESULT*>(&c_.result)))
#define ON_CONTROL_REFLECT(code, fn) \
  AFX_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, self_->fn())
#define ON_MESSAGE(message, fn) \
  AFX_ENTRY(message, 0, 0, 0, c_.result = self_->fn(c_.wParam, c_.lParam))
#define ON_WM_CREATE()          \
  AFX_ENTRY(WM_CREATE, 0, 0, 0, \
            c_.result = self_->OnCreate(reinterpret_cast<CREATESTRUCTW*>(c_.lParam)))
#define ON_WM_DESTROY() AFX_ENTRY(WM_DESTROY, 0, 0, 0, self_->OnDestroy())
#define ON_WM_CLOSE() AFX_ENTRY(WM_CLOSE, 0, 0, 0, self_->OnClose())
#define ON_WM_PAINT() AFX_ENTRY(WM_PAINT, 0, 0, 0, self_->OnPaint())
#define ON_WM_ERASEBKGND()          \
  AFX_ENTRY(WM_ERASEBKGND, 0, 0, 0, \
            c_.result = self_->OnEraseBkgnd(reinterpret_cast<HDC>(c_.wParam)))
#define ON_WM_SIZE() \
  AFX_ENTRY(WM_SIZE, 0, 0, 0, self_->OnSize(UINT(c_.wParam), LOWORD(c_.lParam), HIWORD(c_.lParam)))
#define ON_WM_TIMER() AFX_ENTRY(WM_TIMER, 0, 0, 0, self_->OnTimer(UINT_PTR(c_.wParam)))
#define AFX_PEN(message, fn) \
  AFX_ENTRY(message, 0, 0, 0, self_->fn(UINT(c_.wParam), CPoint(c_.lParam)))
#define ON_WM_LBUTTONDOWN() AFX_PEN(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_PEN(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_PEN(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_MOUSEMOVE() AFX_PEN(WM_MOUSEMOVE, OnMouseMove)
#define AFX_KEY(message, fn)  \
  AFX_ENTRY(message, 0, 0, 0, \
            self_->fn(UINT(c_.wParam), UINT(c_.lParam & 0xFFFF), UINT(c_.lParam >> 16)))
#define ON_WM_KEYDOWN() AFX_KEY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_KEY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() AFX_KEY(WM_CHAR, OnChar)
#define ON_WM_SETFOCUS()          \
  AFX_ENTRY(WM_SETFOCUS, 0, 0, 0, \
            self_->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(c_.wParam))))
#define ON_WM_KILLFOCUS()          \
  AFX_ENTRY(WM_KILLFOCUS, 0, 0, 0, \
            self_->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(c_.wParam))))
#define ON_WM_CAPTURECHANGED()          \
  AFX_ENTRY(WM_CAPTURECHANGED, 0, 0, 0, \
            self_->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(c_.lParam))))
#define ON_WM_COPYDATA()                                                                       \
  AFX_ENTRY(WM_COPYDATA, 0, 0, 0,                                                              \
            c_.result = self_->OnCopyData(CWnd::FromHandle(reinterpret_cast<HWND>(c_.wParam)), \
                                          reinterpret_cast<COPYDATASTRUCT*>(c_.lParam)))
#define ON_WM_SETTINGCHANGE()          \
  AFX_ENTRY(WM_SETTINGCHANGE, 0, 0, 0, \
            self_->OnSettingChange(UINT(c_.wParam), reinterpret_cast<const char16_t*>(c_.lParam)))
#define AFX_SCROLL(message, fn)                                         \
  AFX_ENTRY(message, 0, 0, 0,                                           \
            self_->fn(UINT(LOWORD(c_.wParam)), UINT(HIWORD(c_.wParam)), \
                      CWnd::FromHandle(reinterpret_cast<HWND>(c_.lParam))))
#define ON_WM_VSCROLL() AFX_SCROLL(WM_VSCROLL, OnVScroll)
#define ON_WM_HSCROLL() AFX_SCROLL(WM_HSCROLL, OnHScroll)
#define ON_WM_ACTIVATE()                                                           \
  AFX_ENTRY(WM_ACTIVATE, 0, 0, 0,                                                  \
            self_->OnActivate(UINT(LOWORD(c_.wParam)),                             \
                              CWnd::FromHandle(reinterpret_cast<HWND>(c_.lParam)), \
                              BOOL(HIWORD(c_.wParam))))
#define ON_WM_INITMENUPOPUP()                                                             \
  AFX_ENTRY(WM_INITMENUPOPUP, 0, 0, 0,                                                    \
            self_->OnInitMenuPopup(CMenu::FromHandle(reinterpret_cast<HMENU>(c_.wParam)), \
                                   UINT(LOWORD(c_.lParam)), BOOL(HIWORD(c_.lParam))))

// ---- Command targets ----

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)

 public:
  // Finds and runs the handler of a command (code CN_COMMAND, or a control
  // code) or of its update (CN_UPDATE_COMMAND_UI, extra the CCmdUI). With
  // `probe` set nothing runs; the answer says whether a handler exists.
  virtual BOOL OnCmdMsg(UINT id, UINT code, void* extra, BOOL probe = FALSE);
  void BeginWaitCursor();
  void EndWaitCursor();

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  // The entry of this object's table chain for a message, code and id.
  const AFX_MSGMAP_ENTRY* FindEntry(UINT message, UINT code, UINT id) const;
  friend class CWnd;
};

// A command's user-interface element (a menu item, a tool-bar button, a
// dialog control) while its state is asked for.
class CCmdUI {
 public:
  UINT m_nID = 0;                    // the command
  UINT m_nIndex = 0;                 // position in the menu or bar
  struct UiMenu* m_pMenu = nullptr;  // the menu, or null
  CWnd* m_pOther = nullptr;          // the bar or control, or null
  BOOL m_bEnableChanged = FALSE;     // a handler called Enable

  virtual ~CCmdUI() = default;
  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);  // 0 clear, 1 checked
  virtual void SetRadio(BOOL on = TRUE);
  virtual void SetText(const char16_t* text);
  // Asks `target`'s route; with no handler the element is disabled when
  // `disable_if_no_handler`.
  BOOL DoUpdate(CCmdTarget* target, BOOL disable_if_no_handler);
};

// The wait cursor while the object lives.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  void Restore();

 private:
  HCURSOR previous_;  // the cursor before
};

// ---- Menus ----

struct UiMenu;
using HMENU = UiMenu*;
enum : uint32_t {
  MF_STRING = 0x0000,
  MF_BYCOMMAND = 0x0000,
  MF_ENABLED = 0x0000,
  MF_UNCHECKED = 0x0000,
  MF_GRAYED = 0x0001,
  MF_DISABLED = 0x0002,
  MF_CHECKED = 0x0008,
  MF_POPUP = 0x0010,
  MF_BYPOSITION = 0x0400,
  MF_SEPARATOR = 0x0800,
  MFT_RADIOCHECK = 0x0200,
};
enum : uint32_t {
  TPM_LEFTALIGN = 0x0000,
  TPM_CENTERALIGN = 0x0004,
  TPM_RIGHTALIGN = 0x0008,
  TPM_TOPALIGN = 0x0000,
  TPM_VCENTERALIGN = 0x0010,
  TPM_BOTTOMALIGN = 0x0020,
  TPM_RETURNCMD = 0x0100,
  TPM_NONOTIFY = 0x0080,
};
HMENU CreatePopupMenu();
HMENU CreateMenu();
int DestroyMenu(HMENU menu);
int AppendMenuW(HMENU menu, uint32_t flags, uintptr_t id_or_popup, const char16_t* text);
int InsertMenuW(HMENU menu, uint32_t position, uint32_t flags, uintptr_t id_or_popup,
                const char16_t* text);
int DeleteMenu(HMENU menu, uint32_t position, uint32_t flags);
int RemoveMenu(HMENU menu, uint32_t position, uint32_t flags);
// Answer the previous state (MF_ bits), -1 when the item is missing.
int32_t EnableMenuItem(HMENU menu, uint32_t item, uint32_t flags);
int32_t CheckMenuItem(HMENU menu, uint32_t item, uint32_t flags);
int CheckMenuRadioItem(HMENU menu, uint32_t first, uint32_t last, uint32_t check, uint32_t flags);
int32_t GetMenuItemCount(HMENU menu);
uint32_t GetMenuItemID(HMENU menu, int32_t position);  // 0xFFFFFFFF for a pop-up or nothing
HMENU GetSubMenu(HMENU menu, int32_t position);
uint32_t GetMenuState(HMENU menu, uint32_t item, uint32_t flags);  // 0xFFFFFFFF when missing
int32_t GetMenuStringW(HMENU menu, uint32_t item, char16_t* buffer, int32_t size, uint32_t flags);
int ModifyMenuW(HMENU menu, uint32_t position, uint32_t flags, uintptr_t id, const char16_t* text);
// Builds a menu from a resource table (null when there is none).
HMENU LoadMenuW(HINSTANCE resources, uint32_t id);
// Shows the pop-up at (x, y) (screen) and follows the pen or the keys until
// an item is chosen or the menu is dismissed. The owner gets
// WM_INITMENUPOPUP first. With TPM_RETURNCMD the chosen command is answered
// (0: none); otherwise it is posted to the owner as WM_COMMAND and the
// answer is 1 when one was chosen. A headless screen with no input left
// dismisses the menu.
int32_t TrackPopupMenu(HMENU menu, uint32_t flags, int32_t x, int32_t y, int32_t reserved,
                       HWND owner, const RECT* unused);
// The open pop-up menu's window, or null (tests look at it).
HWND Afx_TrackingMenuWindow();
// Closes the menu being tracked and every menu it opened from, choosing
// nothing; 0 when no menu is open.
int EndMenu();
// Asks each item's state (enable, check, radio, text) through `target`'s
// command route; items without any handler are greyed when asked.
void Afx_UpdateMenu(HMENU menu, CCmdTarget* target, BOOL disable_if_no_handler);

class CMenu : public CObject {
 public:
  HMENU m_hMenu = nullptr;  // the menu; owned unless detached
  CMenu() = default;
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;
  ~CMenu() override { DestroyMenu(); }
  static CMenu* FromHandle(HMENU menu);  // a temporary wrapper
  BOOL CreatePopupMenu();
  BOOL CreateMenu();
  BOOL LoadMenu(UINT id);
  BOOL DestroyMenu();
  BOOL Attach(HMENU menu);
  HMENU Detach();
  HMENU GetSafeHmenu() const { return m_hMenu; }
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const char16_t* text = nullptr);
  BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id = 0, const char16_t* text = nullptr);
  BOOL DeleteMenu(UINT position, UINT flags);
  BOOL RemoveMenu(UINT position, UINT flags);
  UINT EnableMenuItem(UINT item, UINT flags);
  UINT CheckMenuItem(UINT item, UINT flags);
  BOOL CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags);
  UINT GetMenuItemCount() const;
  UINT GetMenuItemID(int position) const;
  UINT GetMenuState(UINT item, UINT flags) const;
  CMenu* GetSubMenu(int position) const;
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect = nullptr);
};

// ---- Windows ----

class CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)
 public:
  HWND m_hWnd = nullptr;   // the attached window
  HICON m_hIcons[2] = {};  // WM_SETICON's small and big icons, not owned

  CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  ~CWnd() override;

  // The CWnd of a window: its own object when attached, else a temporary.
  static CWnd* FromHandle(HWND window);
  static CWnd* FromHandlePermanent(HWND window);
  operator HWND() const { return m_hWnd; }  // NOLINT
  HWND GetSafeHwnd() const { return m_hWnd; }
  BOOL Attach(HWND window);
  HWND Detach();
  // Routes the window's messages through this object's table; the old
  // procedure becomes the default handling.
  BOOL SubclassWindow(HWND window);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  virtual BOOL Create(const char16_t* class_name, const char16_t* title, DWORD style,
                      const RECT& rect, CWnd* parent, UINT id, void* context = nullptr);
  virtual BOOL CreateEx(DWORD ex_style, const char16_t* class_name, const char16_t* title,
                        DWORD style, const RECT& rect, CWnd* parent, UINT id,
                        void* param = nullptr);
  virtual BOOL DestroyWindow();
  virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
  virtual void PostNcDestroy() {}
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wparam, LPARAM lparam);
  virtual BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result);
  // A message the parent passes back to its control (commands,
  // notifications, owner drawing). TRUE when the control took it.
  virtual BOOL OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  virtual void DrawItem(DRAWITEMSTRUCT* item);
  virtual void DoDataExchange(class CDataExchange* dx) { (void)dx; }
  LRESULT Default();

  // Window functions.
  LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const;
  BOOL PostMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const;
  void SetWindowText(const char16_t* text);
  void GetWindowText(CString& text) const;
  int GetWindowText(char16_t* buffer, int size) const;
  int GetWindowTextLength() const;
  BOOL ShowWindow(int command);
  BOOL IsWindowVisible() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void MoveWindow(const RECT& rect, BOOL repaint = TRUE);
  BOOL SetWindowPos(const CWnd* insert_after, int x, int y, int cx, int cy, UINT flags);
  void GetWindowRect(RECT* rect) const;
  void GetClientRect(RECT* rect) const;
  void ClientToScreen(POINT* point) const;
  void ClientToScreen(RECT* rect) const;
  void ScreenToClient(POINT* point) const;
  void ScreenToClient(RECT* rect) const;
  void CenterWindow(CWnd* alternate_owner = nullptr);
  void Invalidate(BOOL erase = TRUE);
  void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
  void UpdateWindow();
  CWnd* SetFocus();
  static CWnd* GetFocus();
  CWnd* SetCapture();
  CWnd* GetParent() const;
  CWnd* GetOwner() const;
  CWnd* GetTopLevelParent() const;
  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const;
  void SetDlgItemText(int id, const char16_t* text);
  int GetDlgItemText(int id, CString& text) const;
  void SetDlgItemInt(int id, UINT value, BOOL is_signed = TRUE);
  UINT GetDlgItemInt(int id, BOOL* ok = nullptr, BOOL is_signed = TRUE) const;
  void CheckDlgButton(int id, UINT check);
  UINT IsDlgButtonChecked(int id) const;
  void CheckRadioButton(int first, int last, int check);
  LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const;
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT swp_flags = 0);
  void SetFont(HFONT font, BOOL redraw = TRUE);
  HFONT GetFont() const;
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr);
  BOOL KillTimer(UINT_PTR id);
  HDC GetDC();
  int ReleaseDC(HDC dc);
  CWnd* GetWindow(UINT relation) const;
  CWnd* GetNextDlgTabItem(CWnd* control, BOOL previous = FALSE) const;
  CFrameWnd* GetParentFrame() const;
  BOOL SetForegroundWindow();
  void BringWindowToTop();
  // The soft-key menu bar or command bar made for this window, or null.
  HWND GetMenuBar() const;
  int MessageBox(const char16_t* text, const char16_t* caption = nullptr, UINT type = MB_OK);
  BOOL UpdateData(BOOL save_and_validate = TRUE);
  void SendMessageToDescendants(UINT message, WPARAM wparam = 0, LPARAM lparam = 0,
                                BOOL deep = TRUE);

  // Default handlers: the message's default handling.
  int OnCreate(CREATESTRUCTW*) { return int(Default()); }
  void OnDestroy() { Default(); }
  void OnClose() { Default(); }
  void OnPaint() { Default(); }
  BOOL OnEraseBkgnd(HDC) { return BOOL(Default()); }
  void OnSize(UINT, int, int) { Default(); }
  void OnTimer(UINT_PTR) { Default(); }
  void OnLButtonDown(UINT, CPoint) { Default(); }
  void OnLButtonUp(UINT, CPoint) { Default(); }
  void OnLButtonDblClk(UINT, CPoint) { Default(); }
  void OnMouseMove(UINT, CPoint) { Default(); }
  void OnKeyDown(UINT, UINT, UINT) { Default(); }
  void OnKeyUp(UINT, UINT, UINT) { Default(); }
  void OnChar(UINT, UINT, UINT) { Default(); }
  void OnSetFocus(CWnd*) { Default(); }
  void OnKillFocus(CWnd*) { Default(); }
  void OnCaptureChanged(CWnd*) { Default(); }
  BOOL OnCopyData(CWnd*, COPYDATASTRUCT*) { return BOOL(Default()); }
  void OnSettingChange(UINT, const char16_t*) { Default(); }
  void OnVScroll(UINT, UINT, CWnd*) { Default(); }
  void OnHScroll(UINT, UINT, CWnd*) { Default(); }
  void OnActivate(UINT, CWnd*, BOOL) { Default(); }
  void OnInitMenuPopup(CMenu* menu, UINT index, BOOL system);

  static const CWnd wndTop;
  static const CWnd wndBottom;
  static const CWnd wndTopMost;
  static const CWnd wndNoTopMost;

 protected:
  WNDPROC m_pfnSuper = nullptr;        // the window's procedure before subclassing
  const MSG* m_pCurrentMsg = nullptr;  // the message being handled (for Default)
  bool m_bCloseDeferred = false;       // a WM_CLOSE came under one of the window's handlers
  friend LRESULT AfxWndProc(HWND, uint32_t, WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()
};

// The framework's own window procedure, and the class names it registers.
LRESULT AfxWndProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
inline constexpr const char16_t* AFX_WND_CLASS = u"AfxWnd";
inline constexpr const char16_t* AFX_DIALOG_CLASS = u"AfxDialog";
// Registers a window class with the framework's procedure; answers its name
// (kept for the process).
const char16_t* AfxRegisterWndClass(UINT class_style, HCURSOR cursor = nullptr,
                                    HBRUSH background = nullptr, void* icon = nullptr);
// Offers a message to PreTranslateMessage of each object from its window
// up to `stop` (null: the top-level window). TRUE when one took it.
BOOL Afx_PreTranslate(HWND stop, MSG* msg);
// Runs the thread's messages until done(context) answers TRUE. Answers FALSE when the
// loop had to stop first: WM_QUIT (posted again for the outer loop), or a
// headless screen with no input left, where nobody can end it.
BOOL Afx_RunModalLoop(BOOL (*done)(void*), void* context);
// A headless screen's clock moves only when its driver moves it. When a
// modal loop has nothing to run but input queued for a later time, it calls
// this hook with that time (GetTickCount units) so that the driver can move
// its clock there and run what falls due. Without a hook the test driver's
// clock passes by itself (Drv_PassTime: timer by timer up to the input,
// each run by the modal loop); without a driver the loop waits.
// Null removes the hook.
void Afx_SetModalClockHook(void (*advance_to)(uint32_t due));
// What dialogs fill: the whole screen, as no task bar is drawn
// (device/framework/shell.h keeps the task bar's state).
RECT Afx_GetWorkArea();
// Frees the temporary CWnd and CMenu objects of this thread.
void AfxDeleteTempMap();

// ---- Threads and the application ----

class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)
 public:
  CWnd* m_pMainWnd = nullptr;  // the thread's main window
  DevHandle m_hThread = 0;     // the kernel thread, 0 before it runs
  uint32_t m_nThreadID = 0;    // its id
  BOOL m_bAutoDelete = TRUE;   // deleted when the thread ends

  CWinThread() = default;
  // A worker: `entry` (parameter) runs on the new thread; its answer is the
  // exit code.
  CWinThread(UINT (*entry)(void*), void* parameter);
  ~CWinThread() override;
  BOOL CreateThread(DWORD flags = 0, UINT stack_size = 0);
  DWORD ResumeThread();
  BOOL SetThreadPriority(int priority);
  int GetThreadPriority();
  virtual BOOL InitInstance() { return FALSE; }
  virtual int ExitInstance() { return exit_code_; }
  virtual int Run();
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual BOOL OnIdle(LONG count);
  // One message: FALSE on WM_QUIT.
  BOOL PumpMessage();
  // A worker thread without a main window of its own answers the
  // application's.
  virtual CWnd* GetMainWnd();

 protected:
  UINT (*entry_)(void*) = nullptr;  // the worker's function, or null
  void* parameter_ = nullptr;       // its argument
  int exit_code_ = 0;               // WM_QUIT's code
  static uint32_t Start(void* self);
};
// A worker thread running `entry(parameter)`; with CREATE_SUSPENDED it
// waits for ResumeThread. The object deletes itself when the thread ends
// unless m_bAutoDelete was cleared.
CWinThread* AfxBeginThread(UINT (*entry)(void*), void* parameter,
                           int priority = THREAD_PRIORITY_NORMAL, UINT stack_size = 0,
                           DWORD flags = 0);

// The framework's kernel objects.
class CEvent : public CObject {
 public:
  explicit CEvent(BOOL initially_set = FALSE, BOOL manual_reset = FALSE,
                  const char16_t* name = nullptr);
  ~CEvent() override;
  BOOL SetEvent();
  BOOL ResetEvent();
  BOOL Lock(DWORD timeout = 0xFFFFFFFFu);  // TRUE when signalled in time
  DevHandle m_hObject = 0;                 // the event, owned
};
class CCriticalSection : public CObject {
 public:
  CCriticalSection();
  ~CCriticalSection() override;
  BOOL Lock();
  BOOL Unlock();

 private:
  DevCriticalSection section_;  // the lock
};

class CDocTemplate;
class CDocument;
class CView;

// What the command line asks for.
class CCommandLineInfo : public CObject {
 public:
  enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, FileNothing = -1 };
  BOOL m_bShowSplash = TRUE;
  BOOL m_bRunEmbedded = FALSE;
  BOOL m_bRunAutomated = FALSE;
  int m_nShellCommand = FileNew;  // one of the above
  CString m_strFileName;          // the file named, when any
  // One argument: a flag (after "-" or "/") or a parameter.
  virtual void ParseParam(const char16_t* param, BOOL flag, BOOL last);
};

class CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)
 public:
  explicit CWinApp(const char16_t* app_name = nullptr);
  ~CWinApp() override;

  HINSTANCE m_hInstance = nullptr;    // the program's module
  const char16_t* m_lpCmdLine = u"";  // the command line
  int m_nCmdShow = SW_SHOW;           // the show command
  CString m_strAppName;               // the application's name
  CString m_strRegistryKey;           // the maker's key, or empty
  CString m_strProfileName;           // the profile's key name

  BOOL InitInstance() override { return TRUE; }
  int ExitInstance() override;
  int Run() override;
  virtual BOOL InitApplication() { return TRUE; }

  // The profile: "Software\<maker>\<application>\<section>" of the current
  // user once SetRegistryKey was called.
  void SetRegistryKey(const char16_t* maker);
  void LoadStdProfileSettings(UINT max_recent = 4);
  UINT GetProfileInt(const char16_t* section, const char16_t* entry, int default_value);
  BOOL WriteProfileInt(const char16_t* section, const char16_t* entry, int value);
  CString GetProfileString(const char16_t* section, const char16_t* entry,
                           const char16_t* default_value = nullptr);
  BOOL WriteProfileString(const char16_t* section, const char16_t* entry, const char16_t* value);
  BOOL GetProfileBinary(const char16_t* section, const char16_t* entry, std::vector<uint8_t>* out);
  BOOL WriteProfileBinary(const char16_t* section, const char16_t* entry, const uint8_t* data,
                          UINT size);

  void ParseCommandLine(CCommandLineInfo& info);
  // FileNew makes the document, frame and view of the first template.
  BOOL ProcessShellCommand(CCommandLineInfo& info);
  void AddDocTemplate(CDocTemplate* doc_template);
  CDocTemplate* GetFirstDocTemplate() const { return doc_template_; }
  void OnFileNew();
  void OnFileOpen();
  // The Exit command: the main window is asked to close, as a close of the
  // host window asks it.
  void OnAppExit();
  HCURSOR LoadStandardCursor(const char16_t* name) const { return LoadCursorW(nullptr, name); }
  void DoWaitCursor(int change);  // 1 on, -1 off, 0 restore

  // Entry: the framework's window-program sequence over the application
  // object (InitApplication, InitInstance, Run or ExitInstance).
  static int Afx_WinMain(CWinApp* app, const char16_t* command_line, int show);

 private:
  CDocTemplate* doc_template_ = nullptr;  // the single template, owned
  int wait_count_ = 0;                    // nested wait cursors
  HCURSOR wait_previous_ = nullptr;       // cursor before the first
  DECLARE_MESSAGE_MAP()
};
CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
int AfxMessageBox(const char16_t* text, UINT type = MB_OK, UINT help = 0);
int AfxMessageBox(UINT string_id, UINT type = MB_OK, UINT help = 0);

// ---- Document, view, frame ----

class CDocument : public CCmdTarget {
  DECLARE_DYNCREATE(CDocument)
 public:
  virtual BOOL OnNewDocument() { return TRUE; }
  virtual BOOL OnOpenDocument(const char16_t* path) {
    (void)path;
    return TRUE;
  }
  virtual void OnCloseDocument();
  void SetTitle(const char16_t* title) { title_ = title; }
  const CString& GetTitle() const { return title_; }
  const CString& GetPathName() const { return path_; }
  void SetPathName(const char16_t* path) { path_ = path; }
  void AddView(CView* view);
  void RemoveView(CView* view);
  POSITION GetFirstViewPosition() const { return views_.GetHeadPosition(); }
  CView* GetNextView(POSITION& pos) const;
  void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hint_object = nullptr);
  CDocTemplate* m_pDocTemplate = nullptr;  // the template that made it

 private:
  CString title_, path_;
  mutable CPtrList views_;  // CView*, not owned
};

class CView : public CWnd {
  DECLARE_DYNAMIC(CView)
 public:
  CDocument* GetDocument() const { return m_pDocument; }
  BOOL OnCmdMsg(UINT id, UINT code, void* extra, BOOL probe = FALSE) override;
  virtual void OnDraw(HDC dc) { (void)dc; }
  virtual void OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
  virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hint_object);
  virtual void OnActivateView(BOOL activate, CView* activated, CView* deactivated);
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  void PostNcDestroy() override { delete this; }
  CDocument* m_pDocument = nullptr;  // the document shown, not owned
  void OnPaint();
  int OnCreate(CREATESTRUCTW* cs);
  void OnDestroy();

 protected:
  DECLARE_MESSAGE_MAP()
};

// What a frame's creation asks for.
struct CCreateContext {
  const CRuntimeClass* m_pNewViewClass = nullptr;  // the view to make
  CDocument* m_pCurrentDoc = nullptr;              // its document
  CDocTemplate* m_pNewDocTemplate = nullptr;
  CView* m_pLastView = nullptr;
  CFrameWnd* m_pCurrentFrame = nullptr;
};

constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
constexpr UINT AFX_IDW_REBAR = 0xE804;
// Children of a frame with ids in this range are bars: RecalcLayout stacks
// the visible ones at the top, in the order they were made, and gives the
// view what is left.
constexpr UINT AFX_IDW_CONTROLBAR_FIRST = 0xE800;
constexpr UINT AFX_IDW_CONTROLBAR_LAST = 0xE8FF;

class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)
 public:
  BOOL LoadFrame(UINT resource_id, DWORD style = WS_VISIBLE, CWnd* parent = nullptr,
                 CCreateContext* context = nullptr);
  BOOL Create(const char16_t* class_name, const char16_t* title, DWORD style, const RECT& rect,
              CWnd* parent = nullptr, UINT menu_id = 0, void* context = nullptr) override;
  CView* GetActiveView() const { return active_view_; }
  void SetActiveView(CView* view, BOOL notify = TRUE);
  CDocument* GetActiveDocument();
  virtual BOOL OnCreateClient(CREATESTRUCTW* cs, CCreateContext* context);
  CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);
  virtual void RecalcLayout(BOOL notify = TRUE);
  void InitialUpdateFrame(CDocument* doc, BOOL make_visible);
  BOOL OnCmdMsg(UINT id, UINT code, void* extra, BOOL probe = FALSE) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void PostNcDestroy() override { delete this; }
  BOOL m_bAutoMenuEnable = TRUE;  // items without a handler are greyed
  int OnCreate(CREATESTRUCTW* cs);
  void OnSize(UINT type, int cx, int cy);
  void OnClose();
  void OnDestroy();
  void OnSetFocus(CWnd* old);
  void OnInitMenuPopup(CMenu* menu, UINT index, BOOL system);

 protected:
  CView* active_view_ = nullptr;        // the active view, not owned
  CCreateContext* creating_ = nullptr;  // during creation
  DECLARE_MESSAGE_MAP()
};

class CDocTemplate : public CCmdTarget {
 public:
  CDocTemplate(UINT resource_id, const CRuntimeClass* doc, const CRuntimeClass* frame,
               const CRuntimeClass* view);
  virtual CDocument* OpenDocumentFile(const char16_t* path, BOOL make_visible = TRUE) = 0;
  UINT m_nIDResource;                  // the frame's resources (title string, menu, icon)
  const CRuntimeClass* m_pDocClass;    // document class
  const CRuntimeClass* m_pFrameClass;  // frame class
  const CRuntimeClass* m_pViewClass;   // view class
};
class CSingleDocTemplate : public CDocTemplate {
 public:
  using CDocTemplate::CDocTemplate;
  ~CSingleDocTemplate() override;
  // Makes the document (once), the frame and the view; null on failure.
  CDocument* OpenDocumentFile(const char16_t* path, BOOL make_visible = TRUE) override;
  CDocument* m_pOnlyDoc = nullptr;  // the document, owned
};

// ---- Dialogs ----

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL save) : m_pDlgWnd(dialog), m_bSaveAndValidate(save) {}
  CWnd* m_pDlgWnd;                   // the dialog
  BOOL m_bSaveAndValidate;           // TRUE: controls to members
  BOOL m_bFailed = FALSE;            // a validation failed
  HWND m_hWndLastControl = nullptr;  // the last control exchanged
  HWND PrepareCtrl(int id);
  void Fail();  // marks failure and gives the control the focus
};
void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBString(CDataExchange* dx, int id, CString& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& index);
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDV_MaxChars(CDataExchange* dx, const CString& value, int count);
void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max);

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  using CWnd::Create;
  CDialog() = default;
  explicit CDialog(UINT template_id, CWnd* parent = nullptr);
  // Modal: answers what EndDialog was given, -1 when the dialog could not
  // be made. A headless screen with no input left cancels it (IDCANCEL).
  virtual intptr_t DoModal();
  // Modeless.
  BOOL Create(UINT template_id, CWnd* parent = nullptr);
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  void EndDialog(int result);
  BOOL IsModal() const { return modal_; }
  void NextDlgCtrl() const;
  void PrevDlgCtrl() const;
  void GotoDlgCtrl(CWnd* control);
  // The dialog manager's keys: Tab, arrows, Enter and Escape.
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  UINT m_nIDHelp = 0;
  UINT m_lpszTemplateName = 0;   // the template's id
  CWnd* m_pParentWnd = nullptr;  // the parent or owner
  BOOL m_bFullScreen = TRUE;     // sized over the work area when made
  int m_nModalResult = -1;       // what EndDialog was given

 protected:
  BOOL CreateFromTemplate(const AfxDialogTemplate* tmpl, CWnd* parent, BOOL child, UINT id = 0);
  LRESULT HandleInitDialog(WPARAM, LPARAM);
  BOOL ended_ = FALSE;  // EndDialog was called during DoModal
  friend class CPropertySheet;
  friend class CDialogBar;
  BOOL modal_ = FALSE;  // running DoModal
  DECLARE_MESSAGE_MAP()
};
// The dialog manager for any dialog window: TRUE when the message was a
// navigation or button key it used.
BOOL Afx_IsDialogMessage(HWND dialog, MSG* msg);

// A dialog made as a child bar of a frame.
class CDialogBar : public CDialog {
 public:
  using CDialog::Create;
  BOOL Create(CWnd* parent, UINT template_id, UINT style, UINT id);
};

class CPropertySheet;
class CPropertyPage : public CDialog {
  DECLARE_DYNAMIC(CPropertyPage)
 public:
  CPropertyPage() = default;
  explicit CPropertyPage(UINT template_id, UINT caption_id = 0);
  ~CPropertyPage() override;    // leaves its sheet, which may outlive it
  virtual BOOL OnSetActive();   // TRUE lets the page show; exchanges data into it first time
  virtual BOOL OnKillActive();  // FALSE keeps the page (validation failed)
  virtual BOOL OnApply();       // runs OnOK
  virtual void OnReset();       // runs OnCancel
  virtual BOOL OnQueryCancel() { return TRUE; }
  void OnOK() override {}
  void OnCancel() override {}
  BOOL PreTranslateMessage(MSG* msg) override;  // the sheet moves the focus first
  void SetModified(BOOL changed = TRUE);
  CString m_strCaption;                // the tab's text
  CPropertySheet* m_pSheet = nullptr;  // the sheet it is in; cleared when either goes
  BOOL created_ = FALSE;               // shown at least once (its window exists)
};

class CPropertySheet : public CWnd {
  DECLARE_DYNAMIC(CPropertySheet)
 public:
  using CWnd::Create;
  CPropertySheet() = default;
  explicit CPropertySheet(UINT caption_id, CWnd* parent = nullptr, UINT select_page = 0);
  explicit CPropertySheet(const char16_t* caption, CWnd* parent = nullptr, UINT select_page = 0);
  ~CPropertySheet() override;
  void AddPage(CPropertyPage* page);
  void RemovePage(int index);
  int GetPageCount() const { return pages_.GetSize(); }
  CPropertyPage* GetPage(int index) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const { return active_; }
  BOOL SetActivePage(int index);
  CTabCtrl* GetTabControl() const;
  // OK applies every page that was shown (each must let go first); Cancel
  // resets them. Answers IDOK or IDCANCEL (-1 when it could not be made).
  virtual intptr_t DoModal();
  virtual BOOL Create(CWnd* parent = nullptr, DWORD style = DWORD(-1), DWORD ex_style = 0);
  void EndDialog(int result);
  BOOL PressButton(int button);  // PSBTN_OK or PSBTN_CANCEL
  BOOL PreTranslateMessage(MSG* msg) override;
  // Tab and the arrows that a control leaves to its dialog move the focus
  // through the active page's controls and the tab strip, in a ring: the
  // strip, and with it every page, is reached by key. TRUE when moved.
  BOOL MoveFocusByKey(const MSG* msg);
  void DetachPage(CPropertyPage* page);  // a page going away leaves without a trace
  CString m_strCaption;
  CWnd* m_pParentWnd = nullptr;
  int m_nModalResult = -1;
  enum { PSBTN_OK = 1, PSBTN_CANCEL = 2 };
  void OnTabChange(NMHDR* hdr, LRESULT* result);
  void OnOK();
  void OnCancel();
  void OnSize(UINT type, int cx, int cy);

 protected:
  BOOL Apply();
  void Reset();
  void LayoutPages();
  CPtrArray pages_;          // CPropertyPage*, not owned
  int active_ = 0;           // the active page's index
  CTabCtrl* tab_ = nullptr;  // the tab strip, owned
  BOOL modal_ = FALSE;       // running DoModal
  BOOL ended_ = FALSE;       // EndDialog was called
  DECLARE_MESSAGE_MAP()
};

// ---- Controls ----

class CStatic : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(const char16_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
};
class CButton : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(const char16_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetCheck() const { return int(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, WPARAM(check)); }
  UINT GetState() const { return UINT(SendMessage(BM_GETSTATE)); }
  void SetState(BOOL pushed) { SendMessage(BM_SETSTATE, WPARAM(pushed)); }
};
class CEdit : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetSel(int start, int end, BOOL no_scroll = FALSE);
  void GetSel(int& start, int& end) const;
  void ReplaceSel(const char16_t* text, BOOL can_undo = FALSE);
  void SetLimitText(UINT max) { SendMessage(EM_LIMITTEXT, max); }
  void LimitText(int max = 0) { SendMessage(EM_LIMITTEXT, WPARAM(max)); }
  UINT GetLimitText() const { return UINT(SendMessage(EM_GETLIMITTEXT)); }
  BOOL SetReadOnly(BOOL on = TRUE) { return BOOL(SendMessage(EM_SETREADONLY, WPARAM(on))); }
  void SetPasswordChar(char16_t c) { SendMessage(EM_SETPASSWORDCHAR, c); }
  BOOL GetModify() const { return BOOL(SendMessage(EM_GETMODIFY)); }
  void SetModify(BOOL on = TRUE) { SendMessage(EM_SETMODIFY, WPARAM(on)); }
  int GetLineCount() const { return int(SendMessage(EM_GETLINECOUNT)); }
  void Cut() { SendMessage(WM_CUT); }
  void Copy() { SendMessage(WM_COPY); }
  void Paste() { SendMessage(WM_PASTE); }
  void Clear() { SendMessage(WM_CLEAR); }
  BOOL Undo() { return BOOL(SendMessage(EM_UNDO)); }
};
class CListBox : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int AddString(const char16_t* text) { return int(SendMessage(LB_ADDSTRING, 0, LPARAM(text))); }
  int InsertString(int index, const char16_t* text) {
    return int(SendMessage(LB_INSERTSTRING, WPARAM(index), LPARAM(text)));
  }
  int DeleteString(UINT index) { return int(SendMessage(LB_DELETESTRING, index)); }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  int GetCount() const { return int(SendMessage(LB_GETCOUNT)); }
  int GetCurSel() const { return int(SendMessage(LB_GETCURSEL)); }
  int SetCurSel(int index) { return int(SendMessage(LB_SETCURSEL, WPARAM(index))); }
  void GetText(int index, CString& text) const;
  int GetTextLen(int index) const { return int(SendMessage(LB_GETTEXTLEN, WPARAM(index))); }
  DWORD_PTR GetItemData(int index) const {
    return DWORD_PTR(SendMessage(LB_GETITEMDATA, WPARAM(index)));
  }
  int SetItemData(int index, DWORD_PTR data) {
    return int(SendMessage(LB_SETITEMDATA, WPARAM(index), LPARAM(data)));
  }
  int FindStringExact(int start, const char16_t* text) const {
    return int(SendMessage(LB_FINDSTRINGEXACT, WPARAM(start), LPARAM(text)));
  }
};
class CComboBox : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int AddString(const char16_t* text) { return int(SendMessage(CB_ADDSTRING, 0, LPARAM(text))); }
  int InsertString(int index, const char16_t* text) {
    return int(SendMessage(CB_INSERTSTRING, WPARAM(index), LPARAM(text)));
  }
  int DeleteString(UINT index) { return int(SendMessage(CB_DELETESTRING, index)); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  int GetCount() const { return int(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return int(SendMessage(CB_GETCURSEL)); }
  int SetCurSel(int index) { return int(SendMessage(CB_SETCURSEL, WPARAM(index))); }
  void GetLBText(int index, CString& text) const;
  int GetLBTextLen(int index) const { return int(SendMessage(CB_GETLBTEXTLEN, WPARAM(index))); }
  DWORD_PTR GetItemData(int index) const {
    return DWORD_PTR(SendMessage(CB_GETITEMDATA, WPARAM(index)));
  }
  int SetItemData(int index, DWORD_PTR data) {
    return int(SendMessage(CB_SETITEMDATA, WPARAM(index), LPARAM(data)));
  }
  int FindStringExact(int start, const char16_t* text) const {
    return int(SendMessage(CB_FINDSTRINGEXACT, WPARAM(start), LPARAM(text)));
  }
  int SelectString(int start, const char16_t* text) {
    return int(SendMessage(CB_SELECTSTRING, WPARAM(start), LPARAM(text)));
  }
  void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, WPARAM(show)); }
  BOOL GetDroppedState() const { return BOOL(SendMessage(CB_GETDROPPEDSTATE)); }
  BOOL SetEditSel(int start, int end) {
    return BOOL(SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(start, end)));
  }
  DWORD GetEditSel() const { return DWORD(SendMessage(CB_GETEDITSEL)); }
  BOOL LimitText(int max) { return BOOL(SendMessage(CB_LIMITTEXT, WPARAM(max))); }
};
class CListCtrl : public CWnd {
 public:
  // The list stays the caller's; answers the one set before.
  HIMAGELIST SetImageList(CImageList* list, int which) {
    return reinterpret_cast<HIMAGELIST>(
        SendMessage(LVM_SETIMAGELIST, WPARAM(which), LPARAM(list ? list->m_hImageList : nullptr)));
  }
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int InsertColumn(int column, const char16_t* heading, int format = LVCFMT_LEFT, int width = -1,
                   int sub_item = -1);
  BOOL DeleteColumn(int column) { return BOOL(SendMessage(LVM_DELETECOLUMN, WPARAM(column))); }
  int GetColumnWidth(int column) const {
    return int(SendMessage(LVM_GETCOLUMNWIDTH, WPARAM(column)));
  }
  BOOL SetColumnWidth(int column, int cx) {
    return BOOL(SendMessage(LVM_SETCOLUMNWIDTH, WPARAM(column), LPARAM(cx)));
  }
  int InsertItem(int index, const char16_t* text);
  int InsertItem(const LVITEMW* item) { return int(SendMessage(LVM_INSERTITEMW, 0, LPARAM(item))); }
  BOOL DeleteItem(int index) { return BOOL(SendMessage(LVM_DELETEITEM, WPARAM(index))); }
  BOOL DeleteAllItems() { return BOOL(SendMessage(LVM_DELETEALLITEMS)); }
  int GetItemCount() const { return int(SendMessage(LVM_GETITEMCOUNT)); }
  BOOL SetItemText(int index, int sub_item, const char16_t* text);
  CString GetItemText(int index, int sub_item) const;
  BOOL SetItemData(int index, DWORD_PTR data);
  DWORD_PTR GetItemData(int index) const;
  BOOL SetItemState(int index, UINT state, UINT mask);
  UINT GetItemState(int index, UINT mask) const {
    return UINT(SendMessage(LVM_GETITEMSTATE, WPARAM(index), LPARAM(mask)));
  }
  int GetNextItem(int start, int flags) const {
    return int(SendMessage(LVM_GETNEXTITEM, WPARAM(start), MAKELPARAM(flags, 0)));
  }
  int GetSelectionMark() const { return GetNextItem(-1, LVNI_SELECTED); }
  BOOL GetCheck(int index) const {
    return ((GetItemState(index, LVIS_STATEIMAGEMASK) >> 12) - 1) == 1;
  }
  BOOL SetCheck(int index, BOOL check = TRUE) {
    return SetItemState(index, UINT((check ? 2 : 1) << 12), LVIS_STATEIMAGEMASK);
  }
  BOOL EnsureVisible(int index, BOOL partial) {
    return BOOL(SendMessage(LVM_ENSUREVISIBLE, WPARAM(index), LPARAM(partial)));
  }
  DWORD SetExtendedStyle(DWORD style) {
    return DWORD(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LPARAM(style)));
  }
  DWORD GetExtendedStyle() const { return DWORD(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
  BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR data) {
    return BOOL(SendMessage(LVM_SORTITEMS, WPARAM(data), reinterpret_cast<LPARAM>(compare)));
  }
};
class CTabCtrl : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int InsertItem(int index, const char16_t* text, LPARAM data = 0);
  BOOL DeleteItem(int index) { return BOOL(SendMessage(TCM_DELETEITEM, WPARAM(index))); }
  BOOL DeleteAllItems() { return BOOL(SendMessage(TCM_DELETEALLITEMS)); }
  int GetItemCount() const { return int(SendMessage(TCM_GETITEMCOUNT)); }
  int GetCurSel() const { return int(SendMessage(TCM_GETCURSEL)); }
  int SetCurSel(int index) { return int(SendMessage(TCM_SETCURSEL, WPARAM(index))); }
  int GetCurFocus() const { return int(SendMessage(TCM_GETCURFOCUS)); }
  BOOL GetItemRect(int index, RECT* rect) const {
    return BOOL(SendMessage(TCM_GETITEMRECT, WPARAM(index), LPARAM(rect)));
  }
  BOOL GetItem(int index, TCITEMW* item) const {
    return BOOL(SendMessage(TCM_GETITEMW, WPARAM(index), LPARAM(item)));
  }
  BOOL SetItem(int index, TCITEMW* item) {
    return BOOL(SendMessage(TCM_SETITEMW, WPARAM(index), LPARAM(item)));
  }
  CSize SetItemSize(CSize size);
};
class CProgressCtrl : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetRange32(int low, int high) { SendMessage(PBM_SETRANGE32, WPARAM(low), LPARAM(high)); }
  int SetPos(int pos) { return int(SendMessage(PBM_SETPOS, WPARAM(pos))); }
  int GetPos() const { return int(SendMessage(PBM_GETPOS)); }
  int StepIt() { return int(SendMessage(PBM_STEPIT)); }
  int SetStep(int step) { return int(SendMessage(PBM_SETSTEP, WPARAM(step))); }
};
class CSpinButtonCtrl : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetRange32(int low, int high) { SendMessage(UDM_SETRANGE32, WPARAM(low), LPARAM(high)); }
  int SetPos32(int pos) { return int(SendMessage(UDM_SETPOS32, 0, LPARAM(pos))); }
  int GetPos32() const { return int(SendMessage(UDM_GETPOS32)); }
  CWnd* SetBuddy(CWnd* buddy);
};
class CTreeCtrl : public CWnd {
 public:
  // The list stays the caller's; answers the one set before.
  HIMAGELIST SetImageList(CImageList* list, int which) {
    return reinterpret_cast<HIMAGELIST>(
        SendMessage(TVM_SETIMAGELIST, WPARAM(which), LPARAM(list ? list->m_hImageList : nullptr)));
  }
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  HTREEITEM InsertItem(const char16_t* text, HTREEITEM parent = TVI_ROOT,
                       HTREEITEM after = TVI_LAST);
  HTREEITEM InsertItem(TVINSERTSTRUCTW* insert) {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMW, 0, LPARAM(insert)));
  }
  BOOL DeleteItem(HTREEITEM item) { return BOOL(SendMessage(TVM_DELETEITEM, 0, LPARAM(item))); }
  BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
  BOOL Expand(HTREEITEM item, UINT code) {
    return BOOL(SendMessage(TVM_EXPAND, code, LPARAM(item)));
  }
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, code, LPARAM(item)));
  }
  HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
  HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
  HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
  HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
  BOOL SelectItem(HTREEITEM item) {
    return BOOL(SendMessage(TVM_SELECTITEM, TVGN_CARET, LPARAM(item)));
  }
  CString GetItemText(HTREEITEM item) const;
  BOOL SetItemText(HTREEITEM item, const char16_t* text);
  DWORD_PTR GetItemData(HTREEITEM item) const;
  BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
  BOOL ItemHasChildren(HTREEITEM item) const { return GetChildItem(item) != nullptr; }
  UINT GetCount() const { return UINT(SendMessage(TVM_GETCOUNT)); }
  BOOL EnsureVisible(HTREEITEM item) {
    return BOOL(SendMessage(TVM_ENSUREVISIBLE, 0, LPARAM(item)));
  }
};
class CToolBarCtrl : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int AddBitmap(int count, UINT bitmap_id);
  BOOL AddButtons(int count, const TBBUTTON* buttons) {
    return BOOL(SendMessage(TB_ADDBUTTONSW, WPARAM(count), LPARAM(buttons)));
  }
  BOOL EnableButton(int id, BOOL on = TRUE) {
    return BOOL(SendMessage(TB_ENABLEBUTTON, WPARAM(id), on));
  }
  BOOL CheckButton(int id, BOOL on = TRUE) {
    return BOOL(SendMessage(TB_CHECKBUTTON, WPARAM(id), on));
  }
  BOOL HideButton(int id, BOOL on = TRUE) {
    return BOOL(SendMessage(TB_HIDEBUTTON, WPARAM(id), on));
  }
  BOOL IsButtonEnabled(int id) const { return BOOL(SendMessage(TB_ISBUTTONENABLED, WPARAM(id))); }
  BOOL IsButtonChecked(int id) const { return BOOL(SendMessage(TB_ISBUTTONCHECKED, WPARAM(id))); }
  int GetButtonCount() const { return int(SendMessage(TB_BUTTONCOUNT)); }
  // Asks each button's command state through `target`'s route.
  void UpdateButtons(CCmdTarget* target);
};

// The bar over the tool-bar control: buttons from a bitmap strip (square
// images of the strip's height) and a list of command ids, ID_SEPARATOR
// for a gap. Clicks reach the parent as WM_COMMAND, routed like menu
// commands; OnUpdateCmdUI asks each button's state through the frame's
// route, as the frame does for menus.
inline constexpr UINT ID_SEPARATOR = 0;
class CToolBar : public CToolBarCtrl {
 public:
  using CToolBarCtrl::Create;
  using CWnd::CreateEx;
  // A bar across the top of the parent's client area, one button high.
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE, UINT id = AFX_IDW_TOOLBAR) {
    return CreateEx(parent, 0, style, id);
  }
  BOOL CreateEx(CWnd* parent, DWORD control_style = 0, DWORD style = WS_CHILD | WS_VISIBLE,
                UINT id = AFX_IDW_TOOLBAR);
  BOOL LoadBitmap(UINT bitmap_id);
  // The buttons and bitmap of a tool-bar resource.
  BOOL LoadToolBar(UINT resource_id);
  // A command bar's menu from a menu resource: its top-level items become
  // buttons left of the tool buttons (TB_INSERTMENUBAR). FALSE when there
  // is no such menu.
  BOOL InsertMenuBar(UINT menu_id);
  HMENU GetBarMenu() const;  // null without one
  // The button of the menu's top-level item at `position` (client
  // coordinates); FALSE when there is none.
  BOOL GetMenuItemRect(int position, RECT* rect) const {
    return BOOL(SendMessage(TB_GETMENUITEMRECT, WPARAM(position), reinterpret_cast<LPARAM>(rect)));
  }
  // Replaces the buttons: the i-th id that is not a separator gets image i.
  BOOL SetButtons(const UINT* ids, int count);
  int CommandToIndex(UINT id) const;  // -1 when no button has it
  UINT GetItemID(int index) const;    // ID_SEPARATOR when out of range
  void GetButtonInfo(int index, UINT& id, UINT& style, int& image) const;
  void SetButtonInfo(int index, UINT id, UINT style, int image);
  UINT GetButtonStyle(int index) const;  // TBSTYLE_ bits in the low byte, TBSTATE_ above
  void SetButtonStyle(int index, UINT style);
  CToolBarCtrl& GetToolBarCtrl() { return *this; }
  // The button size (pixels); images are drawn centred in it at their own
  // size, which the strip's height gives (`image` is accepted, not used).
  void SetSizes(SIZE button, SIZE image);
  CSize GetButtonSize() const;
  // Tool tips: tip k names the k-th button that is not a separator.
  BOOL SetToolTips(const CString* tips, int count);
  CString GetToolTip(int index) const;  // empty when the button has none
  CString GetShownToolTip() const;      // the tip of the button held under the pen
  // Each button's enable and check state from its command's update
  // handler; with `disable_if_no_handler` a command nobody handles greys.
  virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler);
};

// Command bands across the top of a frame.
class CReBar : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(CWnd* parent, DWORD control_style = RBS_BANDBORDERS,
              DWORD style = WS_CHILD | WS_VISIBLE, UINT id = AFX_IDW_REBAR);
  // A band holding `child`, as high as the child is now.
  BOOL AddBar(CWnd* child, const char16_t* text = nullptr, DWORD band_style = 0);
  int GetBandCount() const { return int(SendMessage(RB_GETBANDCOUNT)); }
  BOOL ShowBand(int index, BOOL show = TRUE) {
    return BOOL(SendMessage(RB_SHOWBAND, WPARAM(index), show));
  }
  // Resizes to the bands' height at the parent's width.
  void FitToBands();
};
