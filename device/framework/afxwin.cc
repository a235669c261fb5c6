// Command targets, message maps, windows as objects and the framework's
// window procedure.
#include <algorithm>
#include <cstdio>
#include <list>
#include <mutex>
#include <unordered_map>

#include "device/framework/afxwin.h"
#include "device/framework/shell.h"

namespace {

// Windows attached to their objects, for the whole process.
struct HandleMap {
  // Held for each lookup or change of the map. It is not recursive, so nothing that runs under it
  // may call FromHandlePermanent, Attach or Detach.
  std::mutex lock;
  std::unordered_map<HWND, CWnd*> permanent;  // attached objects, not owned
};
HandleMap& Handles() {
  static HandleMap map;
  return map;
}

// Wrappers FromHandle made for windows nobody attached, per thread.
struct TempMap {
  std::unordered_map<HWND, CWnd*> windows;  // owned
  ~TempMap() { Clear(); }
  void Clear() {
    for (auto& [h, w] : windows) {
      // With the handle cleared, ~CWnd skips its teardown, so dropping a wrapper leaves the window
      // it stood for alone.
      w->m_hWnd = nullptr;
      delete w;
    }
    windows.clear();
  }
};
thread_local TempMap t_temp;

// The object whose window is being created on this thread.
thread_local CWnd* t_creating = nullptr;

// Class names registered through AfxRegisterWndClass, kept for the process.
std::mutex g_class_lock;
// A list never moves its elements, so the c_str() pointers handed out by AfxRegisterWndClass stay
// valid while more names are added. A vector would move them when it grows.
std::list<std::u16string>& ClassNames() {
  static std::list<std::u16string> names;
  return names;
}

// A class background may be a system colour index plus one in place of a real brush. The added one
// keeps index 0 from looking like a null brush.
HBRUSH SysBrushIndex(int32_t colour) {
  return reinterpret_cast<HBRUSH>(uintptr_t(colour + 1));
}

void RegisterFrameworkClasses() {
  static std::once_flag once;
  // Both CreateEx and AfxRegisterWndClass come through here. Later calls do nothing, and a thread
  // that arrives during the first call waits until the classes exist.
  std::call_once(once, [] {
    WNDCLASSW wc = {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = AfxWndProc;
    wc.hbrBackground = SysBrushIndex(COLOR_WINDOW);
    wc.lpszClassName = AFX_WND_CLASS;
    RegisterClassW(&wc);
    wc.lpszClassName = AFX_DIALOG_CLASS;
    RegisterClassW(&wc);
    Ctl_RegisterClasses();
  });
}

}  // namespace

// ---- Command targets ----

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // The entry with a null pfn is the end mark that FindEntry stops at, and the null base getter in
  // the map below ends its walk up the classes.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
  return GetThisMessageMap();
}

// Searches the object's own map first and then each base map, so the first match wins and a
// derived class's entry hides the same entry in its base. An entry covers a range of ids: one with
// nID 100 and nLastID 110 matches id 105.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(UINT message, UINT code, UINT id) const {
  for (const AFX_MSGMAP* map = GetMessageMap(); map;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
      if (e->nMessage == message && e->nCode == code && id >= e->nID && id <= e->nLastID) return e;
    }
  }
  return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, UINT code, void* extra, BOOL probe) {
  const AFX_MSGMAP_ENTRY* e = FindEntry(WM_COMMAND, code, id);
  if (!e) return FALSE;
  // A probe only asks whether a handler exists. DoUpdate relies on its having no side effects.
  if (probe) return TRUE;
  AfxCall call = {WM_COMMAND, WPARAM(id), 0, id, extra, 0};
  return e->pfn(this, call);
}

void CCmdTarget::BeginWaitCursor() {
  if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(1);
}
void CCmdTarget::EndWaitCursor() {
  if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(-1);
}

// ---- Command state ----

void CCmdUI::Enable(BOOL on) {
  // Set even when there is no control to change, because DoUpdate reads it to learn whether a
  // handler decided the enabled state itself.
  m_bEnableChanged = TRUE;
  if (!m_pOther) return;
  // The focus moves to the parent before the control is disabled, since a disabled window that
  // kept the focus would leave the keyboard with nowhere to go.
  if (!on && CWnd::GetFocus() == m_pOther) {
    if (CWnd* parent = m_pOther->GetParent()) parent->SetFocus();
  }
  m_pOther->EnableWindow(on);
}
void CCmdUI::SetCheck(int check) {
  if (m_pOther) m_pOther->SendMessage(BM_SETCHECK, WPARAM(check));
}
void CCmdUI::SetRadio(BOOL on) {
  SetCheck(on ? 1 : 0);
}
void CCmdUI::SetText(const char16_t* text) {
  if (m_pOther) m_pOther->SetWindowText(text);
}
// Runs the update handler first. If that handler never called Enable and the caller asked for it,
// the item is enabled exactly when a command handler for its id exists. So a handler that only
// sets text still leaves the enabled state to this probe.
BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disable_if_no_handler) {
  m_bEnableChanged = FALSE;
  BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this);
  if (disable_if_no_handler && !m_bEnableChanged) {
    BOOL has = target->OnCmdMsg(m_nID, CN_COMMAND, this, TRUE);
    Enable(has);
    // Enable has just set the flag. It is cleared again so that it reports only a handler's own
    // choice, not this automatic one.
    m_bEnableChanged = FALSE;
  }
  return handled;
}

// SetCursor returns the cursor it replaces. The destructor puts that one back, so nested objects
// unwind in order.
CWaitCursor::CWaitCursor() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
CWaitCursor::~CWaitCursor() {
  SetCursor(previous_);
}
void CWaitCursor::Restore() {
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

// ---- Windows ----

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

const CWnd CWnd::wndTop;
// These objects, like wndTop, serve only as addresses: SetWindowPos compares its argument with
// them and passes the matching system constant, without reading a handle from them.
const CWnd CWnd::wndBottom;
const CWnd CWnd::wndTopMost;
const CWnd CWnd::wndNoTopMost;

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_INITMENUPOPUP()
END_MESSAGE_MAP()

CWnd::~CWnd() {
  // Only the object registered for the window may take the window down. A temporary wrapper or a
  // detached object fails this test and leaves it alone.
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
    // The object ends before its window: the window goes with it, and no
    // message may reach the half-destroyed object.
    HWND window = m_hWnd;
    // The original procedure goes back first, so that it still sees the destruction messages and
    // can release what it keeps for the control. After Detach, AfxWndProc would find no object to
    // forward them through.
    if (m_pfnSuper) SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<intptr_t>(m_pfnSuper));
    Detach();
    ::DestroyWindow(window);
  }
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
  if (!window) return nullptr;
  std::lock_guard<std::mutex> hold(Handles().lock);
  auto it = Handles().permanent.find(window);
  return it == Handles().permanent.end() ? nullptr : it->second;
}
// Looks for an attached object, then for this thread's wrapper, and makes a wrapper only when both
// are missing. Wrappers are not in the permanent map, so no messages are dispatched to them. The
// pointer lasts only until AfxDeleteTempMap runs on this thread, so it must not be stored.
CWnd* CWnd::FromHandle(HWND window) {
  if (!window) return nullptr;
  if (CWnd* w = FromHandlePermanent(window)) return w;
  auto it = t_temp.windows.find(window);
  if (it != t_temp.windows.end()) return it->second;
  CWnd* w = new CWnd;
  w->m_hWnd = window;
  t_temp.windows.emplace(window, w);
  return w;
}
void Afx_DeleteTempMenus();
// Frees the calling thread's wrappers only. Any temporary pointer that FromHandle gave out on this
// thread is invalid afterwards.
void AfxDeleteTempMap() {
  t_temp.Clear();
  Afx_DeleteTempMenus();
}

// Keeps the pairing one to one: an object that has a handle is refused, and so is a window that
// has an object. m_hWnd is set only after the map entry is made, so a refused call leaves the
// object as it was.
BOOL CWnd::Attach(HWND window) {
  if (!window || m_hWnd) return FALSE;
  std::lock_guard<std::mutex> hold(Handles().lock);
  if (!Handles().permanent.emplace(window, this).second) return FALSE;
  m_hWnd = window;
  return TRUE;
}
HWND CWnd::Detach() {
  HWND window = m_hWnd;
  if (window) {
    std::lock_guard<std::mutex> hold(Handles().lock);
    auto it = Handles().permanent.find(window);
    // The entry is erased only if it names this object, so detaching a wrapper cannot unregister
    // the object really attached to the same window.
    if (it != Handles().permanent.end() && it->second == this) Handles().permanent.erase(it);
  }
  m_hWnd = nullptr;
  return window;
}
BOOL CWnd::SubclassWindow(HWND window) {
  // Attaching comes before the procedure is swapped, so the first message through AfxWndProc
  // already finds its object.
  if (!Attach(window)) return FALSE;
  WNDPROC old = reinterpret_cast<WNDPROC>(GetWindowLongW(window, GWL_WNDPROC));
  // A window of a framework class already runs AfxWndProc. Saving that as m_pfnSuper would make
  // DefWindowProc call back into AfxWndProc without end.
  if (old != AfxWndProc) {
    m_pfnSuper = old;
    SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<intptr_t>(&AfxWndProc));
  }
  return TRUE;
}
BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  HWND control = parent ? ::GetDlgItem(parent->m_hWnd, int32_t(id)) : nullptr;
  return control && SubclassWindow(control);
}
HWND CWnd::UnsubclassWindow() {
  // The procedure must be restored while m_hWnd is still set, because Detach clears it. The window
  // itself lives on, and its handle goes back to the caller.
  if (m_pfnSuper) SetWindowLongW(m_hWnd, GWL_WNDPROC, reinterpret_cast<intptr_t>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

// The last chance to change the creation values. Returning FALSE makes CreateEx fail before any
// window exists.
BOOL CWnd::PreCreateWindow(CREATESTRUCTW& cs) {
  if (!cs.lpszClass) cs.lpszClass = AFX_WND_CLASS;
  return TRUE;
}
BOOL CWnd::Create(const char16_t* class_name, const char16_t* title, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, void* context) {
  return CreateEx(0, class_name, title, style | WS_CHILD, rect, parent, id, context);
}
BOOL CWnd::CreateEx(DWORD ex_style, const char16_t* class_name, const char16_t* title, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id, void* param) {
  RegisterFrameworkClasses();
  CREATESTRUCTW cs = {};
  cs.lpCreateParams = param;
  // For a child window the menu field carries the control id.
  cs.hMenu = intptr_t(id);
  cs.hwndParent = parent ? parent->m_hWnd : nullptr;
  cs.x = rect.left;
  cs.y = rect.top;
  cs.cx = rect.right - rect.left;
  cs.cy = rect.bottom - rect.top;
  // With a default position, right minus left says nothing about the size, so the size is left to
  // the system as well.
  if (rect.left == CW_USEDEFAULT) cs.cx = cs.cy = CW_USEDEFAULT;
  cs.style = style;
  cs.lpszName = title;
  cs.lpszClass = class_name;
  cs.dwExStyle = ex_style;
  if (!PreCreateWindow(cs)) return FALSE;
  // t_creating hands this object to AfxWndProc, which attaches it on the window's first message
  // and sets the pointer to null. The earlier value is kept because creations can nest, as when
  // one window's creation makes another.
  CWnd* outer = t_creating;
  t_creating = this;
  HWND window =
      CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, cs.style, cs.x, cs.y, cs.cx, cs.cy,
                      cs.hwndParent, cs.hMenu, AfxGetInstanceHandle(), cs.lpCreateParams);
  // For a framework class, AfxWndProc has replaced the pointer by null, so this is true. For a
  // system control with its own procedure, the pointer still equals this, and the object has yet
  // to be attached.
  bool consumed = t_creating != this;
  t_creating = outer;
  if (!window) {
    // A window can fail after its first message has attached the object. The dead handle must go,
    // or Attach would refuse this object on the next try.
    if (consumed && m_hWnd) Detach();
    return FALSE;
  }
  // A control of another procedure: its creation ran unseen; from now on
  // its messages come through the table.
  if (!consumed) SubclassWindow(window);
  // False when the object did not end up holding the new window, for instance because attaching it
  // was refused.
  return m_hWnd == window;
}
BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  // The object is let go inside this call: WM_DESTROY reaches AfxWndProc, which detaches the
  // object and calls PostNcDestroy. An override there may free the object, so a caller must not
  // count on it afterwards.
  return ::DestroyWindow(m_hWnd);
}

BOOL CWnd::PreTranslateMessage(MSG*) {
  return FALSE;
}
// Passes on the message now being handled with its original parameters, as recorded by AfxWndProc.
// Outside a message there is nothing to pass on and the result is 0.
LRESULT CWnd::Default() {
  if (!m_pCurrentMsg) return 0;
  return DefWindowProc(m_pCurrentMsg->message, m_pCurrentMsg->wParam, m_pCurrentMsg->lParam);
}
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // The window's icons (the task list's and the title's) live with its
  // object; the window does not own them.
  if ((message == WM_SETICON || message == WM_GETICON) && wparam <= ICON_BIG) {
    // One read serves both messages: WM_SETICON answers with the icon it replaces and WM_GETICON
    // with the current one. The test on wparam keeps the index to 0 or 1.
    HICON old = m_hIcons[wparam];
    if (message == WM_SETICON) m_hIcons[wparam] = reinterpret_cast<HICON>(lparam);
    return reinterpret_cast<LRESULT>(old);
  }
  // A subclassed control falls back to the procedure it had before, which is what makes it behave
  // as that control.
  if (m_pfnSuper) return CallWindowProcW(m_pfnSuper, m_hWnd, message, wparam, lparam);
  return DefWindowProcW(m_hWnd, message, wparam, lparam);
}
LRESULT CWnd::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wparam, lparam, &result)) result = DefWindowProc(message, wparam, lparam);
  return result;
}

// Commands and notifications leave through their own routes. An owner-draw request goes first to
// the attached child it concerns, and the window's own map is tried only if no child takes it.
// FALSE tells WindowProc to run the default handling.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  *result = 0;
  switch (message) {
    case WM_COMMAND:
      return OnCommand(wparam, lparam);
    case WM_NOTIFY:
      return OnNotify(wparam, lparam, result);
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lparam);
      CWnd* child = item ? FromHandlePermanent(item->hwndItem) : nullptr;
      if (child && child != this && child->OnChildNotify(message, wparam, lparam, result)) {
        *result = TRUE;
        return TRUE;
      }
      break;
    }
    default:
      break;
  }
  // Plain window messages are looked up with code 0 and id 0, so their entries must be filed under
  // those values.
  const AFX_MSGMAP_ENTRY* e = FindEntry(message, 0, 0);
  if (!e) return FALSE;
  AfxCall call = {message, wparam, lparam, 0, nullptr, 0};
  BOOL handled = e->pfn(this, call);
  *result = call.result;
  return handled;
}

BOOL CWnd::OnCommand(WPARAM wparam, LPARAM lparam) {
  // The low word is the id and the high word the notification code: 0x00010064 gives id 100 and
  // code 1.
  UINT id = UINT(LOWORD(wparam));
  UINT code = UINT(HIWORD(wparam));
  HWND control = reinterpret_cast<HWND>(lparam);
  if (control) {
    CWnd* child = FromHandlePermanent(control);
    // An attached control gets its own notification first. If it handles it, the parent's map
    // never sees it.
    if (child && child != this && child->OnChildNotify(WM_COMMAND, wparam, lparam, nullptr)) {
      return TRUE;
    }
  } else {
    // Menus and accelerators send no control handle but differ in the high word. Setting one code
    // lets a single command entry serve both.
    code = CN_COMMAND;
  }
  return OnCmdMsg(id, code, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lparam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lparam);
  if (!header) return FALSE;
  CWnd* child = FromHandlePermanent(header->hwndFrom);
  if (child && child != this && child->OnChildNotify(WM_NOTIFY, 0, lparam, result)) return TRUE;
  // Reached only when the sending control did not take the notification. The entry must match both
  // the code and the sender's id.
  const AFX_MSGMAP_ENTRY* e = FindEntry(WM_NOTIFY, header->code, UINT(header->idFrom));
  if (!e) return FALSE;
  AfxCall call = {WM_NOTIFY, 0, lparam, UINT(header->idFrom), header, 0};
  BOOL handled = e->pfn(this, call);
  *result = call.result;
  return handled;
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  // Counts as handled even when DrawItem is the empty default, so a parent entry for WM_DRAWITEM
  // is not reached for an attached child.
  if (message == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lparam));
    return TRUE;
  }
  UINT code = message == WM_COMMAND  ? UINT(HIWORD(wparam))
              : message == WM_NOTIFY ? reinterpret_cast<NMHDR*>(lparam)->code
                                     : 0;
  // Reflected messages are filed under shifted numbers, so a control's handler for its own
  // notification is never mistaken for one that serves notifications from its children.
  const AFX_MSGMAP_ENTRY* e = FindEntry(WM_REFLECT_BASE + message, code, 0);
  if (!e) return FALSE;
  AfxCall call = {
      message, wparam, lparam, 0, message == WM_NOTIFY ? reinterpret_cast<void*>(lparam) : nullptr,
      0};
  BOOL handled = e->pfn(this, call);
  // OnCommand passes null here, since a command has no result to hand back.
  if (result) *result = call.result;
  return handled;
}

void CWnd::DrawItem(DRAWITEMSTRUCT*) {}

LRESULT AfxWndProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  CWnd* w = CWnd::FromHandlePermanent(window);
  // The first message of a window that CreateEx is making on this thread. The pointer is cleared
  // before dispatch, so windows created by the handler are not bound to this object.
  if (!w && t_creating) {
    w = t_creating;
    t_creating = nullptr;
    w->Attach(window);
  }
  // Windows without an object, including those already detached, get the system's default
  // handling.
  if (!w) return DefWindowProcW(window, message, wparam, lparam);
  MSG current = {window, message, wparam, lparam, 0, {0, 0}};
  // Messages nest when a handler sends another one to the same window. The outer message is kept
  // on this stack frame and put back afterwards, so Default works for each level. A null value
  // means that no handler of this object is running.
  const MSG* outer = w->m_pCurrentMsg;
  if (message == WM_CLOSE && outer) {
    // A close that comes while one of the window's own handlers runs a loop
    // (a question, a dialog) would free the object under that handler: it
    // waits until the outermost handler has returned.
    w->m_bCloseDeferred = true;
    return 0;
  }
  w->m_pCurrentMsg = &current;
  LRESULT result = w->WindowProc(message, wparam, lparam);
  // The handler may have destroyed the window and with it the object: only
  // an object still attached is touched again.
  if (CWnd::FromHandlePermanent(window) != w) return result;
  w->m_pCurrentMsg = outer;
  // Only the outermost level gets here with no outer message. The close is posted rather than
  // called, so it comes back through the queue. If another handler is running a loop by then, it
  // is deferred again.
  if (!outer && w->m_bCloseDeferred) {
    w->m_bCloseDeferred = false;
    ::PostMessageW(window, WM_CLOSE, 0, 0);
  }
  if (message == WM_DESTROY && w->m_hWnd == window) {
    // Children end before their parent's object lets go, so an object that
    // holds its controls as members never outlives their windows.
    std::vector<HWND> children;
    // The handles are gathered before any is destroyed, because destroying a child breaks the
    // sibling chain this loop walks.
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      children.push_back(c);
    }
    for (HWND c : children) ::DestroyWindow(c);
    w->m_pCurrentMsg = nullptr;
    // Detaching comes before PostNcDestroy: an object freed there has no handle left, so its
    // destructor does not try to destroy the window again. PostNcDestroy must stay the last use of
    // w.
    w->Detach();
    w->PostNcDestroy();
  }
  return result;
}

const char16_t* AfxRegisterWndClass(UINT class_style, HCURSOR cursor, HBRUSH background, void*) {
  RegisterFrameworkClasses();
  char buffer[96];
  // The name is built from the style, cursor and background, so equal requests give equal names
  // and share one class.
  snprintf(buffer, sizeof buffer, "Afx:%x:%p:%p", class_style, static_cast<void*>(cursor),
           static_cast<void*>(background));
  std::u16string name = Dev_Utf8ToUtf16(buffer);
  // Held until the class is registered, so two threads cannot register the same name, and neither
  // gets a name whose class does not exist yet.
  std::lock_guard<std::mutex> hold(g_class_lock);
  for (const std::u16string& n : ClassNames()) {
    if (n == name) return n.c_str();
  }
  // The class uses the kept copy, not the local string, which ends with this call. The returned
  // pointer stays good for the life of the process.
  const std::u16string& kept = ClassNames().emplace_back(name);
  WNDCLASSW wc = {};
  wc.style = class_style;
  wc.lpfnWndProc = AfxWndProc;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.lpszClassName = kept.c_str();
  RegisterClassW(&wc);
  return kept.c_str();
}

// ---- Window functions ----

LRESULT CWnd::SendMessage(UINT message, WPARAM wparam, LPARAM lparam) const {
  return SendMessageW(m_hWnd, message, wparam, lparam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wparam, LPARAM lparam) const {
  return PostMessageW(m_hWnd, message, wparam, lparam);
}
void CWnd::SetWindowText(const char16_t* text) {
  SetWindowTextW(m_hWnd, text ? text : u"");
}
void CWnd::GetWindowText(CString& text) const {
  int n = GetWindowTextLengthW(m_hWnd);
  // One more than the length leaves room for the terminator. ReleaseBuffer then cuts the string to
  // the number of characters really copied.
  char16_t* buffer = text.GetBufferSetLength(n + 1);
  int got = GetWindowTextW(m_hWnd, buffer, n + 1);
  text.ReleaseBuffer(got);
}
int CWnd::GetWindowText(char16_t* buffer, int size) const {
  return GetWindowTextW(m_hWnd, buffer, size);
}
int CWnd::GetWindowTextLength() const {
  return GetWindowTextLengthW(m_hWnd);
}
BOOL CWnd::ShowWindow(int command) {
  return ::ShowWindow(m_hWnd, command);
}
BOOL CWnd::IsWindowVisible() const {
  return ::IsWindowVisible(m_hWnd);
}
BOOL CWnd::EnableWindow(BOOL enable) {
  return ::EnableWindow(m_hWnd, enable);
}
BOOL CWnd::IsWindowEnabled() const {
  return ::IsWindowEnabled(m_hWnd);
}
void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
void CWnd::MoveWindow(const RECT& r, BOOL repaint) {
  MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint);
}
BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
  // The four marker objects are recognised by address before any handle is read. Null means the
  // top, as wndTop does.
  HWND insert = after == &wndTop         ? HWND_TOP
                : after == &wndBottom    ? HWND_BOTTOM
                : after == &wndTopMost   ? HWND_TOPMOST
                : after == &wndNoTopMost ? HWND_NOTOPMOST
                : after                  ? after->m_hWnd
                                         : HWND_TOP;
  return ::SetWindowPos(m_hWnd, insert, x, y, cx, cy, flags);
}
void CWnd::GetWindowRect(RECT* rect) const {
  ::GetWindowRect(m_hWnd, rect);
}
void CWnd::GetClientRect(RECT* rect) const {
  ::GetClientRect(m_hWnd, rect);
}
void CWnd::ClientToScreen(POINT* point) const {
  ::ClientToScreen(m_hWnd, point);
}
void CWnd::ClientToScreen(RECT* rect) const {
  ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(rect), 2);
}
void CWnd::ScreenToClient(POINT* point) const {
  ::ScreenToClient(m_hWnd, point);
}
void CWnd::ScreenToClient(RECT* rect) const {
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(rect), 2);
}
void CWnd::CenterWindow(CWnd* alternate) {
  CRect mine;
  GetWindowRect(&mine);
  CRect area(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  // Centres over the given window, else the parent or owner, else the main window. If that window
  // is missing or hidden, the whole screen is used.
  HWND over = alternate ? alternate->m_hWnd : ::GetParent(m_hWnd);
  if (!over && AfxGetMainWnd() && AfxGetMainWnd() != this) over = AfxGetMainWnd()->m_hWnd;
  if (over && ::IsWindowVisible(over)) ::GetWindowRect(over, &area);
  // In an area 240 wide starting at 0, a window 100 wide gets x = (240 - 100) / 2 = 70.
  int x = area.left + (area.Width() - mine.Width()) / 2;
  int y = area.top + (area.Height() - mine.Height()) / 2;
  if (!(GetStyle() & WS_CHILD)) {
    // A window stays in the work area, and one that fits above the soft-key
    // bar under the window it is centred over stays off that bar: the bar
    // is the handset's, not part of that window.
    RECT work = Afx_GetWorkArea();
    int bottom = work.bottom;
    HWND bar = over ? SHFindMenuBar(over) : nullptr;
    RECT bar_rect;
    if (bar && ::IsWindowVisible(bar) && ::GetWindowRect(bar, &bar_rect) &&
        mine.Height() <= bar_rect.top - work.top)
      bottom = std::min(bottom, int(bar_rect.top));
    // The upper limit is applied last, so a window that is too tall keeps its top in view. With a
    // work area from 20 to 300 and a height of 290, the bottom limit gives 10, which is raised to
    // 20.
    y = std::max(int(work.top), std::min(y, bottom - mine.Height()));
  }
  POINT p = {x, y};
  // A child is positioned in its parent's client coordinates, while the sums above are in screen
  // coordinates.
  if (GetStyle() & WS_CHILD) ::ScreenToClient(::GetParent(m_hWnd), &p);
  ::SetWindowPos(m_hWnd, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
void CWnd::Invalidate(BOOL erase) {
  ::InvalidateRect(m_hWnd, nullptr, erase);
}
void CWnd::InvalidateRect(const RECT* rect, BOOL erase) {
  ::InvalidateRect(m_hWnd, rect, erase);
}
void CWnd::UpdateWindow() {
  ::UpdateWindow(m_hWnd);
}
CWnd* CWnd::SetFocus() {
  return FromHandle(::SetFocus(m_hWnd));
}
CWnd* CWnd::GetFocus() {
  return FromHandle(::GetFocus());
}
CWnd* CWnd::SetCapture() {
  return FromHandle(::SetCapture(m_hWnd));
}
CWnd* CWnd::GetParent() const {
  return FromHandle(::GetParent(m_hWnd));
}
CWnd* CWnd::GetOwner() const {
  return FromHandle(::GetParent(m_hWnd));
}
CWnd* CWnd::GetTopLevelParent() const {
  // Climbs past child windows and stops at the first one without WS_CHILD, which may be this
  // window itself.
  HWND w = m_hWnd;
  while (w && (GetWindowLongW(w, GWL_STYLE) & WS_CHILD)) w = ::GetParent(w);
  return FromHandle(w);
}
CWnd* CWnd::GetDlgItem(int id) const {
  return FromHandle(::GetDlgItem(m_hWnd, id));
}
int CWnd::GetDlgCtrlID() const {
  return int(GetWindowLongW(m_hWnd, GWL_ID));
}
void CWnd::SetDlgItemText(int id, const char16_t* text) {
  SetWindowTextW(::GetDlgItem(m_hWnd, id), text ? text : u"");
}
int CWnd::GetDlgItemText(int id, CString& text) const {
  text.Empty();
  HWND item = ::GetDlgItem(m_hWnd, id);
  if (!item) return 0;
  // FromHandle gives a wrapper if the control has no object, so this works for plain dialog
  // controls too.
  FromHandle(item)->GetWindowText(text);
  return text.GetLength();
}
void CWnd::SetDlgItemInt(int id, UINT value, BOOL is_signed) {
  CString text;
  if (is_signed) {
    // The same bits print differently: 0xFFFFFFFF becomes -1 when signed and 4294967295 when not.
    text.Format(u"%d", int(value));
  } else {
    text.Format(u"%u", value);
  }
  SetDlgItemText(id, text);
}
// Accepts decimal digits with blanks around them, and a leading minus only when is_signed is set.
// Bad text and a real zero both return 0, so only ok tells them apart.
UINT CWnd::GetDlgItemInt(int id, BOOL* ok, BOOL is_signed) const {
  CString text;
  GetDlgItemText(id, text);
  text.Trim();
  bool negative = is_signed && text.GetLength() > 0 && text[0] == u'-';
  int i = negative ? 1 : 0;
  uint64_t v = 0;
  // False for empty text and for a lone minus sign, so neither is read as zero.
  bool good = i < text.GetLength();
  for (; i < text.GetLength() && good; ++i) {
    char16_t c = text[i];
    if (c < u'0' || c > u'9') good = false;
    v = v * 10 + uint64_t(c - u'0');
    // Checked after each digit, so v stops far below the 64-bit limit however long the text is.
    // The signed limit is 2147483648 because that magnitude is valid with a minus sign.
    if (v > (is_signed ? 0x80000000ull : 0xFFFFFFFFull)) good = false;
  }
  // Without a minus sign, 2147483648 does not fit a signed int, though the loop let it through.
  if (good && is_signed && !negative && v > 0x7FFFFFFFull) good = false;
  if (ok) *ok = good;
  if (!good) return 0;
  // A negative value comes back as its two's complement bits: -5 gives 0xFFFFFFFB, which the
  // caller casts to int.
  return negative ? UINT(-int64_t(v)) : UINT(v);
}
void CWnd::CheckDlgButton(int id, UINT check) {
  SendDlgItemMessage(id, BM_SETCHECK, check);
}
UINT CWnd::IsDlgButtonChecked(int id) const {
  return UINT(SendDlgItemMessage(id, BM_GETCHECK));
}
void CWnd::CheckRadioButton(int first, int last, int check) {
  // Checks the one id and clears the others in the range. If check lies outside the range, all of
  // them end up cleared.
  for (int id = first; id <= last; ++id) CheckDlgButton(id, id == check ? 1 : 0);
}
LRESULT CWnd::SendDlgItemMessage(int id, UINT message, WPARAM wparam, LPARAM lparam) const {
  HWND item = ::GetDlgItem(m_hWnd, id);
  // A missing control answers 0, so IsDlgButtonChecked reports it as unchecked.
  return item ? SendMessageW(item, message, wparam, lparam) : 0;
}
DWORD CWnd::GetStyle() const {
  return DWORD(GetWindowLongW(m_hWnd, GWL_STYLE));
}
DWORD CWnd::GetExStyle() const {
  return DWORD(GetWindowLongW(m_hWnd, GWL_EXSTYLE));
}
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swp_flags) {
  DWORD old = GetStyle();
  // Removal comes first, so a bit named in both masks ends up set.
  DWORD now = (old & ~remove) | add;
  if (now == old) return FALSE;
  SetWindowLongW(m_hWnd, GWL_STYLE, intptr_t(now));
  // Some style changes, such as borders, show only after the frame is recalculated. The added
  // flags keep position, size, order and activation as they are.
  if (swp_flags) {
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   swp_flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}
void CWnd::SetFont(HFONT font, BOOL redraw) {
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
}
HFONT CWnd::GetFont() const {
  return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
}
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) {
  return ::SetTimer(m_hWnd, id, elapse, proc);
}
BOOL CWnd::KillTimer(UINT_PTR id) {
  return ::KillTimer(m_hWnd, id);
}
HDC CWnd::GetDC() {
  return ::GetDC(m_hWnd);
}
int CWnd::ReleaseDC(HDC dc) {
  return ::ReleaseDC(m_hWnd, dc);
}
CWnd* CWnd::GetWindow(UINT relation) const {
  return FromHandle(::GetWindow(m_hWnd, relation));
}
CWnd* CWnd::GetNextDlgTabItem(CWnd* control, BOOL previous) const {
  std::vector<HWND> stops;
  for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    DWORD style = DWORD(GetWindowLongW(c, GWL_STYLE));
    // Disabled is in the mask but not in the expected value, so a stop must be a visible tab stop
    // that is not disabled.
    if ((style & (WS_TABSTOP | WS_VISIBLE | WS_DISABLED)) == (WS_TABSTOP | WS_VISIBLE)) {
      stops.push_back(c);
    }
  }
  if (stops.empty()) return nullptr;
  HWND from = control ? control->m_hWnd : nullptr;
  // The focus may sit in a control's own child (a combo box's edit field).
  while (from && ::GetParent(from) != m_hWnd) from = ::GetParent(from);
  size_t n = stops.size(), at = n;
  for (size_t i = 0; i < n; ++i) {
    if (stops[i] == from) at = i;
  }
  // With no starting control, or one that is not a stop, the search begins at the first stop, or
  // at the last when going backwards.
  if (at == n) return FromHandle(previous ? stops[n - 1] : stops[0]);
  // Wraps at both ends. Adding n keeps the unsigned index from going below zero: with three stops,
  // going back from 0 gives (0 + 3 - 1) % 3 = 2.
  return FromHandle(stops[previous ? (at + n - 1) % n : (at + 1) % n]);
}
CFrameWnd* CWnd::GetParentFrame() const {
  for (HWND w = ::GetParent(m_hWnd); w; w = ::GetParent(w)) {
    // Only attached objects are asked, as a temporary wrapper is a plain CWnd and could never be a
    // frame.
    CWnd* o = FromHandlePermanent(w);
    if (o && o->IsKindOf(RUNTIME_CLASS(CFrameWnd))) return static_cast<CFrameWnd*>(o);
  }
  return nullptr;
}
BOOL CWnd::SetForegroundWindow() {
  return ::SetForegroundWindow(m_hWnd);
}
void CWnd::BringWindowToTop() {
  ::BringWindowToTop(m_hWnd);
}
int CWnd::MessageBox(const char16_t* text, const char16_t* caption, UINT type) {
  if (!caption && AfxGetApp()) caption = AfxGetApp()->m_strAppName;
  return MessageBoxW(m_hWnd, text, caption, type);
}
// One DoDataExchange serves both directions, chosen by save. A failure recorded in the exchange
// object during that call becomes the FALSE result.
BOOL CWnd::UpdateData(BOOL save) {
  CDataExchange dx(this, save);
  DoDataExchange(&dx);
  return !dx.m_bFailed;
}
void CWnd::SendMessageToDescendants(UINT message, WPARAM wparam, LPARAM lparam, BOOL deep) {
  for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    // Sent by handle, so controls without an attached object receive it too. With deep set, each
    // child's own children follow before its next sibling.
    SendMessageW(c, message, wparam, lparam);
    if (deep) FromHandle(c)->SendMessageToDescendants(message, wparam, lparam, TRUE);
  }
}

void CWnd::OnInitMenuPopup(CMenu* menu, UINT, BOOL system) {
  // The system menu's items are not the program's commands, so their state is left alone.
  if (system || !menu) return;
  // Any window that tracks a menu asks its own route for the items' state.
  Afx_UpdateMenu(menu->m_hMenu, this, FALSE);
}
