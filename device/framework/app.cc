// The application object, threads, the document, view and frame of the
// single-document template, and the framework's kernel objects.
#include <algorithm>
#include <cstring>
#include <vector>

#include "device/framework/afxwin.h"
#include "device/framework/shell.h"
#include "device/registry.h"

namespace {

// Runs an application from start to exit: threads pump messages, and a document template builds
// the document, frame and view. Afx_WinMain initialises the application object and enters Run,
// whose loop offers each message to the windows before dispatching it. OpenDocumentFile makes the
// document first, then the frame, whose creation makes the view and registers it with the
// document. Commands go from the frame to its active view, that view's document, the frame itself
// and last the application. Destroying the main frame posts the quit message that ends the loop.
// g_app is shared by all threads, while t_thread differs in each.
CWinApp* g_app = nullptr;                     // the one application object
// Set by CWinThread::Start, CWinApp::Run and Afx_WinMain, and cleared when they finish. It is null
// on a thread the framework did not start, so AfxGetMainWnd then falls back to g_app.
thread_local CWinThread* t_thread = nullptr;  // the framework thread running here

}  // namespace

// Offers the message to each object from its window up to the top.
BOOL Afx_PreTranslate(HWND stop, MSG* msg) {
  // Soft keys are translated before any window sees the message, so no PreTranslateMessage
  // override can take them first.
  if (Shell_TranslateSoftKey(msg)) return TRUE;
  // An open menu's keys are its own: the window that owns it (a combo box
  // whose Down opens its list and whose Enter loads an address) never sees
  // them.
  if (msg->hwnd && msg->hwnd == Afx_TrackingMenuWindow()) return FALSE;
  // The walk starts at the window that got the message, so the innermost object has first say.
  // Windows without a permanent object are passed over, and the walk goes on to their parent.
  for (HWND w = msg->hwnd; w; w = GetParent(w)) {
    CWnd* o = CWnd::FromHandlePermanent(w);
    if (o && o->PreTranslateMessage(msg)) return TRUE;
    // The test comes after the offer, so the stop window itself is still asked. With a null stop
    // the walk ends when GetParent returns null.
    if (w == stop) break;
  }
  return FALSE;
}

// ---- Kernel objects ----

CEvent::CEvent(BOOL initially_set, BOOL manual_reset, const char16_t* name)
    : m_hObject(CreateEventW(manual_reset, initially_set, name)) {}
// The handle is null when CreateEventW failed in the constructor, hence the test.
CEvent::~CEvent() {
  if (m_hObject) CloseHandle(m_hObject);
}
BOOL CEvent::SetEvent() {
  return ::SetEvent(m_hObject);
}
BOOL CEvent::ResetEvent() {
  return ::ResetEvent(m_hObject);
}
// TRUE means the event was signalled. A timeout and a failed wait both give FALSE, so a caller
// cannot tell them apart.
BOOL CEvent::Lock(DWORD timeout) {
  return WaitForSingleObject(m_hObject, timeout) == WAIT_OBJECT_0;
}
CCriticalSection::CCriticalSection() {
  InitializeCriticalSection(&section_);
}
CCriticalSection::~CCriticalSection() {
  DeleteCriticalSection(&section_);
}
// Blocks until the section is free, so the result is TRUE on every return. The owning thread may
// enter again, but each Lock needs its own Unlock.
BOOL CCriticalSection::Lock() {
  EnterCriticalSection(&section_);
  return TRUE;
}
BOOL CCriticalSection::Unlock() {
  LeaveCriticalSection(&section_);
  return TRUE;
}

// ---- Threads ----

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

CWinThread::CWinThread(UINT (*entry)(void*), void* parameter)
    : entry_(entry), parameter_(parameter) {}
// Closing the handle does not stop the thread; it only gives up this object's reference to it.
CWinThread::~CWinThread() {
  if (m_hThread) CloseHandle(m_hThread);
}

// Entry point of the new thread; self is the CWinThread that CreateThread passed. A worker runs
// its entry function, while a thread without one goes through InitInstance and the message loop.
uint32_t CWinThread::Start(void* self) {
  auto* thread = static_cast<CWinThread*>(self);
  t_thread = thread;
  uint32_t code;
  if (thread->entry_) {
    code = thread->entry_(thread->parameter_);
  } else {
    // Run calls ExitInstance itself when the loop ends, so it is called here only when
    // InitInstance fails. Either way it runs once.
    code = thread->InitInstance() ? uint32_t(thread->Run()) : uint32_t(thread->ExitInstance());
  }
  // This must run on the ending thread and before the object goes, as the cleanup is for the
  // thread that calls it.
  AfxDeleteTempMap();
  t_thread = nullptr;
  // The exit code is already in a local, because the object may not be touched after this line.
  // Whoever keeps a pointer to an auto-deleting thread must not use it once the thread can have
  // ended.
  if (thread->m_bAutoDelete) delete thread;
  return code;
}
BOOL CWinThread::CreateThread(DWORD flags, UINT) {
  // Always made suspended, so the handle is stored before the thread can
  // end and delete its object.
  m_hThread = ::CreateThread(&CWinThread::Start, this, CREATE_SUSPENDED, &m_nThreadID);
  // On failure no thread exists to delete the object, so it stays with the caller, as
  // AfxBeginThread shows.
  if (!m_hThread) return FALSE;
  // A caller that passed CREATE_SUSPENDED gets the thread still stopped and has to call
  // ResumeThread.
  if (!(flags & CREATE_SUSPENDED)) ::ResumeThread(m_hThread);
  return TRUE;
}
DWORD CWinThread::ResumeThread() {
  return ::ResumeThread(m_hThread);
}
BOOL CWinThread::SetThreadPriority(int priority) {
  return ::SetThreadPriority(m_hThread, priority);
}
int CWinThread::GetThreadPriority() {
  return ::GetThreadPriority(m_hThread);
}
// Gives the thread's own main window first, then the application's, so a worker thread can still
// find a window to use as owner.
CWnd* CWinThread::GetMainWnd() {
  if (m_pMainWnd) return m_pMainWnd;
  CWinApp* app = AfxGetApp();
  // When this is the application itself, its m_pMainWnd was already found null above, so the
  // answer is null.
  return app && app != this ? app->m_pMainWnd : nullptr;
}
BOOL CWinThread::PreTranslateMessage(MSG* msg) {
  // The main window is where the upward walk stops. Without one, the message is offered all the
  // way to the top-level window.
  HWND main = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
  return Afx_PreTranslate(main, msg);
}
// Returning FALSE tells Run that there is no more idle work. An override that returns TRUE is
// called again with a higher count while the queue stays empty.
BOOL CWinThread::OnIdle(LONG) {
  AfxDeleteTempMap();
  return FALSE;
}
// Handles one message, waiting for it if need be. FALSE means the loop must end, and exit_code_
// then holds the result.
BOOL CWinThread::PumpMessage() {
  MSG msg;
  int got = GetMessageW(&msg, nullptr, 0, 0);
  // GetMessageW gives 0 for WM_QUIT, whose wParam is the code given to PostQuitMessage, and -1 on
  // error. Both end the loop, the error with exit code -1.
  if (got <= 0) {
    exit_code_ = got == 0 ? int(msg.wParam) : -1;
    return FALSE;
  }
  // A message taken by PreTranslateMessage is neither turned into characters nor dispatched, so
  // its target window never sees it.
  if (!PreTranslateMessage(&msg)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return TRUE;
}
int CWinThread::Run() {
  LONG idle = 0;
  for (;;) {
    MSG peek;
    // Idle work runs only while the queue is empty. PM_NOREMOVE leaves the message for PumpMessage
    // to fetch. When OnIdle returns FALSE the loop falls through, and PumpMessage sleeps until
    // something arrives.
    while (!PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE) && OnIdle(idle++)) {
    }
    if (!PumpMessage()) return ExitInstance();
    // The idle count starts again after each message, so OnIdle gets 0 on the first call of every
    // quiet spell.
    idle = 0;
  }
}

// Starts a worker thread and returns its object, or null when the thread cannot be made. If
// m_bAutoDelete is set, the object may be gone as soon as the thread runs; a caller who needs the
// pointer should pass CREATE_SUSPENDED and settle ownership before resuming.
CWinThread* AfxBeginThread(UINT (*entry)(void*), void* parameter, int priority, UINT stack,
                           DWORD flags) {
  auto* thread = new CWinThread(entry, parameter);
  // The thread is held suspended whatever the caller asked for, so the priority below is in force
  // before its first instruction.
  if (!thread->CreateThread(flags | CREATE_SUSPENDED, stack)) {
    delete thread;
    return nullptr;
  }
  thread->SetThreadPriority(priority);
  // The caller's own flags decide here, not the forced one above.
  if (!(flags & CREATE_SUSPENDED)) thread->ResumeThread();
  return thread;
}

// ---- The application ----

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
ON_COMMAND(ID_APP_EXIT, OnAppExit)
END_MESSAGE_MAP()

void CWinApp::OnAppExit() {
  // The close is posted, not sent, so the command handler returns before the frame is destroyed.
  // From there the exit goes through OnClose like any other close.
  if (m_pMainWnd && m_pMainWnd->GetSafeHwnd()) m_pMainWnd->PostMessage(WM_CLOSE);
}

// Constructing the object makes it the one AfxGetApp returns; a second application object would
// replace the first.
CWinApp::CWinApp(const char16_t* app_name) {
  g_app = this;
  if (app_name) m_strAppName = app_name;
  // The thread code must not delete this object; its lifetime belongs to whoever created it.
  m_bAutoDelete = FALSE;
}
CWinApp::~CWinApp() {
  // The template goes while g_app is still set, so document destructors can still call AfxGetApp.
  // A CSingleDocTemplate deletes its document in turn.
  delete doc_template_;
  // The pointers are cleared only if they still name this object, so a later application object is
  // left in place.
  if (g_app == this) g_app = nullptr;
  if (t_thread == this) t_thread = nullptr;
}
CWinApp* AfxGetApp() {
  return g_app;
}
// On a framework thread the answer may be that thread's own window; elsewhere it is the
// application's main window.
CWnd* AfxGetMainWnd() {
  if (t_thread) return t_thread->GetMainWnd();
  return g_app ? g_app->m_pMainWnd : nullptr;
}
HINSTANCE AfxGetInstanceHandle() {
  return g_app ? g_app->m_hInstance : nullptr;
}
int AfxMessageBox(const char16_t* text, UINT type, UINT) {
  // The box is owned by the main window when there is one, and otherwise has no owner. The
  // application name is its caption.
  CWnd* main = AfxGetMainWnd();
  return MessageBoxW(main ? main->m_hWnd : nullptr, text,
                     g_app ? g_app->m_strAppName.GetString() : u"", type);
}
int AfxMessageBox(UINT string_id, UINT type, UINT help) {
  CString text;
  text.LoadString(string_id);
  return AfxMessageBox(text, type, help);
}

// Returns the code PumpMessage stored. When InitInstance fails the loop never ran, so the member
// still has the value it was made with.
int CWinApp::ExitInstance() {
  return exit_code_;
}
int CWinApp::Run() {
  // The previous thread object is put back afterwards, so calling Run does not lose the one that
  // was current.
  CWinThread* outer = t_thread;
  t_thread = this;
  int code = CWinThread::Run();
  t_thread = outer;
  return code;
}

// Start-up order matters: the current thread, the command line and the name are set before
// InitApplication, since start-up code may use them all. Returns the exit code, or -1 without an
// application object.
int CWinApp::Afx_WinMain(CWinApp* app, const char16_t* command_line, int show) {
  if (!app) return -1;
  t_thread = app;
  // Only the pointer is kept here, so the command line text must stay valid while ParseCommandLine
  // may read it.
  app->m_lpCmdLine = command_line ? command_line : u"";
  app->m_nCmdShow = show;
  if (app->m_strAppName.IsEmpty()) app->m_strAppName = u"Application";
  int code;
  if (!app->InitApplication() || !app->InitInstance()) {
    // InitInstance may fail after the main window was made. The window is destroyed here because
    // no message loop will run to close it.
    if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
    code = app->ExitInstance();
  } else {
    code = app->Run();
  }
  AfxDeleteTempMap();
  t_thread = nullptr;
  return code;
}

void CWinApp::SetRegistryKey(const char16_t* maker) {
  m_strRegistryKey = maker ? maker : u"";
  // A profile name set earlier is kept; otherwise the application name is used. The name must
  // therefore be set before this call to have an effect on it.
  if (m_strProfileName.IsEmpty()) m_strProfileName = m_strAppName;
}
void CWinApp::LoadStdProfileSettings(UINT) {}

namespace {
// The section's key under the profile, created when `create`.
DevKey ProfileKey(const CWinApp* app, const char16_t* section, bool create) {
  // With maker Acme, profile Reader and section View the path is Software\Acme\Reader\View. An
  // empty maker or section leaves out its level.
  CString path = u"Software\\";
  if (!app->m_strRegistryKey.IsEmpty()) path += app->m_strRegistryKey + u"\\";
  path += app->m_strProfileName.IsEmpty() ? app->m_strAppName : app->m_strProfileName;
  if (section && *section) path += CString(u"\\") + section;
  DevKey key = 0;
  uint32_t rc = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path, &key, nullptr)
                       : RegOpenKeyExW(HKEY_CURRENT_USER, path, &key);
  // Zero stands for failure, and callers test for it. A key that is returned must be closed by the
  // caller.
  return rc == ERROR_SUCCESS ? key : 0;
}
}  // namespace

// The default is returned when the key or entry is missing, or when the value is not a DWORD of
// exactly four bytes. Reading never creates the section.
UINT CWinApp::GetProfileInt(const char16_t* section, const char16_t* entry, int default_value) {
  DevKey key = ProfileKey(this, section, false);
  if (!key) return UINT(default_value);
  uint32_t type = 0, value = 0, size = sizeof value;
  uint32_t rc = RegQueryValueExW(key, entry, &type, reinterpret_cast<uint8_t*>(&value), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return UINT(default_value);
  return value;
}
BOOL CWinApp::WriteProfileInt(const char16_t* section, const char16_t* entry, int value) {
  DevKey key = ProfileKey(this, section, true);
  if (!key) return FALSE;
  // A negative number is stored as its 32-bit pattern, -1 as 0xFFFFFFFF; converting the result of
  // GetProfileInt back to int restores it.
  uint32_t v = uint32_t(value);
  uint32_t rc = RegSetValueExW(key, entry, REG_DWORD, reinterpret_cast<uint8_t*>(&v), sizeof v);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}
CString CWinApp::GetProfileString(const char16_t* section, const char16_t* entry,
                                  const char16_t* default_value) {
  CString fallback(default_value ? default_value : u"");
  DevKey key = ProfileKey(this, section, false);
  if (!key) return fallback;
  uint32_t type = 0, size = 0;
  // The first query passes no buffer and only learns the type and the size in bytes. Any type
  // other than the two string types gives the default.
  if (RegQueryValueExW(key, entry, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    RegCloseKey(key);
    return fallback;
  }
  // Rounded up, so an odd byte count still fits: 7 bytes get 4 characters of room, and the resize
  // below then keeps the 3 whole ones.
  std::u16string text((size + 1) / 2, u'\0');
  uint32_t rc = RegQueryValueExW(key, entry, &type, reinterpret_cast<uint8_t*>(text.data()), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return fallback;
  text.resize(size / 2);
  // The stored size may include the terminator, so the text is cut at the first null. A value
  // stored without one is kept whole.
  size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  return CString(text);
}
// Three cases: a null entry deletes the section, a null value deletes the entry, and anything else
// is stored as REG_SZ.
BOOL CWinApp::WriteProfileString(const char16_t* section, const char16_t* entry,
                                 const char16_t* value) {
  DevKey key = ProfileKey(this, section, true);
  if (!key) return FALSE;
  uint32_t rc;
  if (!entry) {
    // The section's own handle is closed first, since the deletion works through the parent key.
    RegCloseKey(key);
    // A null entry deletes the whole section.
    DevKey parent = ProfileKey(this, nullptr, false);
    if (!parent) return FALSE;
    rc = RegDeleteKeyW(parent, section);
    RegCloseKey(parent);
    return rc == ERROR_SUCCESS;
  }
  if (!value) {
    rc = RegDeleteValueW(key, entry);
  } else {
    // The size is in bytes and counts the terminator: a two-character value is stored as (2 + 1) *
    // 2 = 6 bytes.
    rc = RegSetValueExW(key, entry, REG_SZ, reinterpret_cast<const uint8_t*>(value),
                        uint32_t((Dev_StrLen(value) + 1) * 2));
  }
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}
BOOL CWinApp::GetProfileBinary(const char16_t* section, const char16_t* entry,
                               std::vector<uint8_t>* out) {
  // Cleared first, so on every failure the caller is left with an empty vector and not with old
  // data.
  out->clear();
  DevKey key = ProfileKey(this, section, false);
  if (!key) return FALSE;
  uint32_t type = 0, size = 0;
  uint32_t rc = RegQueryValueExW(key, entry, &type, nullptr, &size);
  if (rc == ERROR_SUCCESS && type == REG_BINARY) {
    out->resize(size);
    rc = RegQueryValueExW(key, entry, &type, out->data(), &size);
    // Cut to the size the second query reports, or to nothing if that query failed.
    out->resize(rc == ERROR_SUCCESS ? size : 0);
  }
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_BINARY;
}
BOOL CWinApp::WriteProfileBinary(const char16_t* section, const char16_t* entry,
                                 const uint8_t* data, UINT size) {
  DevKey key = ProfileKey(this, section, true);
  if (!key) return FALSE;
  uint32_t rc = RegSetValueExW(key, entry, REG_BINARY, data, size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// Flags are ignored here, and the first plain argument becomes the file to open. Later plain
// arguments change nothing once a name is set.
void CCommandLineInfo::ParseParam(const char16_t* param, BOOL flag, BOOL) {
  if (flag) return;
  if (m_strFileName.IsEmpty()) {
    m_strFileName = param;
    m_nShellCommand = FileOpen;
  }
}
void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
  // Blank-separated arguments; double quotes group blanks into one.
  std::vector<CString> args;
  const char16_t* p = m_lpCmdLine ? m_lpCmdLine : u"";
  while (*p) {
    while (*p == u' ' || *p == u'\t') ++p;
    // Trailing blanks bring the scan to the end of the text, and without this test they would add
    // an empty argument.
    if (!*p) break;
    CString arg;
    bool quoted = false;
    for (; *p && (quoted || (*p != u' ' && *p != u'\t')); ++p) {
      // A quote only switches the mode and is not copied, so it may stand inside a word: a" b"c
      // gives the single argument a bc.
      if (*p == u'"') {
        quoted = !quoted;
      } else {
        arg += *p;
      }
    }
    args.push_back(arg);
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const CString& a = args[i];
    // A lone dash or slash is a plain argument, since a flag needs at least one character after
    // the sign. The sign itself is removed before ParseParam sees it: /x arrives as x.
    bool flag = a.GetLength() > 1 && (a[0] == u'-' || a[0] == u'/');
    info.ParseParam(flag ? a.GetString() + 1 : a.GetString(), flag, i + 1 == args.size());
  }
}
// Carries out what ParseCommandLine found. FALSE means that no template was added, the document
// could not be opened or the command is not handled here.
BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
  if (!doc_template_) return FALSE;
  switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
      return doc_template_->OpenDocumentFile(nullptr) != nullptr;
    case CCommandLineInfo::FileOpen:
      return doc_template_->OpenDocumentFile(info.m_strFileName) != nullptr;
    case CCommandLineInfo::FileNothing:
      return TRUE;
    default:
      return FALSE;
  }
}
// The application holds one template and owns it. Adding another deletes the earlier one along
// with the document it owns, so add it before any document is open.
void CWinApp::AddDocTemplate(CDocTemplate* doc_template) {
  if (doc_template_ && doc_template_ != doc_template) delete doc_template_;
  doc_template_ = doc_template;
}
void CWinApp::OnFileNew() {
  if (doc_template_) doc_template_->OpenDocumentFile(nullptr);
}
void CWinApp::OnFileOpen() {}
void CWinApp::DoWaitCursor(int change) {
  if (change > 0) {
    // Calls nest, and only the outermost one saves the old cursor. After +1, +1, -1 the wait
    // cursor still shows; the second -1 brings the saved one back. Extra -1 calls are ignored.
    if (wait_count_++ == 0) wait_previous_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  } else if (change < 0) {
    if (wait_count_ > 0 && --wait_count_ == 0) SetCursor(wait_previous_);
  } else if (wait_count_ > 0) {
    // A change of zero shows the wait cursor again if a wait is still in force, for when something
    // else has changed it meanwhile.
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  }
}

// ---- Documents ----

IMPLEMENT_DYNCREATE(CDocument, CCmdTarget)

void CDocument::AddView(CView* view) {
  // Adding a view twice leaves one entry. List and back pointer change together here and in
  // RemoveView, so they always agree.
  if (!views_.Find(view)) views_.AddTail(view);
  view->m_pDocument = this;
}
void CDocument::RemoveView(CView* view) {
  if (POSITION pos = views_.Find(view)) views_.RemoveAt(pos);
  view->m_pDocument = nullptr;
}
CView* CDocument::GetNextView(POSITION& pos) const {
  return static_cast<CView*>(views_.GetNext(pos));
}
void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hint_object) {
  for (POSITION pos = GetFirstViewPosition(); pos;) {
    // The position moves on before OnUpdate is called, so a view that removes itself from the list
    // does not break the walk.
    CView* v = GetNextView(pos);
    // The sender is left out because it made the change and already shows it; pass null to update
    // every view.
    if (v != sender) v->OnUpdate(sender, hint, hint_object);
  }
}
void CDocument::OnCloseDocument() {
  // Destroying the frame destroys its view windows, and CView::OnDestroy takes each out of the
  // list. That is what ends this loop, so an override of OnDestroy must still call the base. A
  // view without a frame window is removed directly.
  while (!views_.IsEmpty()) {
    CView* v = static_cast<CView*>(views_.GetHead());
    CFrameWnd* frame = v->GetParentFrame();
    if (frame && frame->m_hWnd) {
      frame->DestroyWindow();
    } else {
      RemoveView(v);
    }
  }
}

// ---- Views ----

IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
ON_WM_PAINT()
ON_WM_CREATE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL CView::PreCreateWindow(CREATESTRUCTW& cs) {
  if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS);
  return TRUE;
}
int CView::OnCreate(CREATESTRUCTW* cs) {
  // The creation parameter must be null or a CCreateContext, as it is cast unchecked.
  // CFrameWnd::CreateView passes the context that OpenDocumentFile filled.
  auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
  if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
  return 0;
}
void CView::OnDestroy() {
  if (CFrameWnd* frame = GetParentFrame()) {
    // The frame must not keep a pointer to a view that is going away. No notice is sent, as the
    // view can no longer take part in activation.
    if (frame->GetActiveView() == this) frame->SetActiveView(nullptr, FALSE);
  }
  if (m_pDocument) m_pDocument->RemoveView(this);
}
void CView::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  OnDraw(dc);
  EndPaint(m_hWnd, &ps);
}
// The default ignores the hint and repaints the whole view. Override it to use the hint and redraw
// less.
void CView::OnUpdate(CView*, LPARAM, CObject*) {
  Invalidate(TRUE);
}
void CView::OnActivateView(BOOL activate, CView* activated, CView*) {
  if (activate && activated == this) SetFocus();
}
BOOL CView::OnCmdMsg(UINT id, UINT code, void* extra, BOOL probe) {
  // The view's own handlers come first; the document gets only what the view leaves.
  if (CWnd::OnCmdMsg(id, code, extra, probe)) return TRUE;
  return m_pDocument && m_pDocument->OnCmdMsg(id, code, extra, probe);
}

// ---- Frames ----

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_SETFOCUS()
ON_WM_INITMENUPOPUP()
END_MESSAGE_MAP()

BOOL CFrameWnd::Create(const char16_t* class_name, const char16_t* title, DWORD style,
                       const RECT& rect, CWnd* parent, UINT, void* context) {
  return CreateEx(0, class_name, title, style, rect, parent, 0, context);
}
BOOL CFrameWnd::LoadFrame(UINT resource_id, DWORD style, CWnd* parent, CCreateContext* context) {
  CString title;
  title.LoadString(resource_id);
  // The resource string may hold several parts separated by line feeds, and only the first is the
  // title. If nothing is left, the application name is used.
  int line = title.Find(u'\n');
  if (line >= 0) title = title.Left(line);
  if (title.IsEmpty() && AfxGetApp()) title = AfxGetApp()->m_strAppName;
  CRect whole(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);
  whole.right = whole.left, whole.bottom = whole.top;
  return Create(nullptr, title, style & ~WS_CHILD, whole, parent, resource_id, context);
}
int CFrameWnd::OnCreate(CREATESTRUCTW* cs) {
  auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
  // Returning -1 makes the window creation fail, so a view that cannot be made ends in LoadFrame
  // returning FALSE.
  if (!OnCreateClient(cs, context)) return -1;
  return 0;
}
BOOL CFrameWnd::OnCreateClient(CREATESTRUCTW*, CCreateContext* context) {
  // Without a view class the frame is still created, with an empty client area.
  if (context && context->m_pNewViewClass) return CreateView(context) != nullptr;
  return TRUE;
}
CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
  CObject* made = context->m_pNewViewClass->CreateObject();
  if (!made) return nullptr;
  // The class is only known at run time, so the object is checked before the cast below.
  if (!made->IsKindOf(RUNTIME_CLASS(CWnd))) {
    delete made;
    return nullptr;
  }
  auto* view = static_cast<CWnd*>(made);
  CRect client;
  GetClientRect(&client);
  if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, client, this, id, context)) {
    // A window that was never made never reaches PostNcDestroy.
    delete view;
    return nullptr;
  }
  return view;
}
// Stacks the visible bars from the top at full width and gives what is left to the main pane.
// Hidden bars take no room, so call this again after showing or hiding one.
void CFrameWnd::RecalcLayout(BOOL) {
  CRect client;
  GetClientRect(&client);
  // Bars were made after the view's window and sit in front of it: the
  // last child in the z-order list is the first made.
  std::vector<HWND> bars;
  for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    UINT id = UINT(GetWindowLongW(c, GWL_ID));
    if (id >= AFX_IDW_CONTROLBAR_FIRST && id <= AFX_IDW_CONTROLBAR_LAST && ::IsWindowVisible(c)) {
      // Inserting at the front turns the z-order around, so the bar made first ends up on top.
      bars.insert(bars.begin(), c);
    }
  }
  int top = client.top;
  for (HWND b : bars) {
    CRect r;
    ::GetWindowRect(b, &r);
    ::MoveWindow(b, client.left, top, client.Width(), r.Height(), 1);
    // Bars 26 and 24 high in a client area of 320 put the pane at 50 with a height of 270. If the
    // bars need more than there is, the pane gets height 0, not a negative one.
    top += r.Height();
  }
  CWnd* pane = GetDlgItem(int(AFX_IDW_PANE_FIRST));
  if (pane)
    pane->MoveWindow(client.left, top, client.Width(), std::max(0, int(client.bottom - top)), TRUE);
}

void CFrameWnd::OnSize(UINT, int, int) {
  RecalcLayout();
}
void CFrameWnd::SetActiveView(CView* view, BOOL notify) {
  CView* old = active_view_;
  if (view == old) return;
  // The member changes before the notices go out, so a handler that asks for the active view gets
  // the new one. The old view is told first, then the new one.
  active_view_ = view;
  if (!notify) return;
  if (old) old->OnActivateView(FALSE, view, old);
  if (view) view->OnActivateView(TRUE, view, old);
}
CDocument* CFrameWnd::GetActiveDocument() {
  return active_view_ ? active_view_->GetDocument() : nullptr;
}
void CFrameWnd::InitialUpdateFrame(CDocument* doc, BOOL make_visible) {
  CView* first = nullptr;
  if (doc) {
    for (POSITION pos = doc->GetFirstViewPosition(); pos;) {
      CView* v = doc->GetNextView(pos);
      if (!first) first = v;
      // Every view gets its first update before the frame is shown, so the first paint already has
      // the document's content.
      v->OnInitialUpdate();
    }
  }
  // An active view chosen earlier is kept; otherwise the first in the list is activated and takes
  // the focus.
  if (!active_view_ && first) SetActiveView(first);
  if (make_visible) {
    ShowWindow(SW_SHOW);
    UpdateWindow();
  }
}
// The first object to handle the command ends the search, so a view can override what the frame or
// the application does with the same id.
BOOL CFrameWnd::OnCmdMsg(UINT id, UINT code, void* extra, BOOL probe) {
  if (active_view_ && active_view_->OnCmdMsg(id, code, extra, probe)) return TRUE;
  if (CWnd::OnCmdMsg(id, code, extra, probe)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app && app->OnCmdMsg(id, code, extra, probe);
}
BOOL CFrameWnd::PreTranslateMessage(MSG*) {
  return FALSE;
}
void CFrameWnd::OnClose() {
  DestroyWindow();
}
void CFrameWnd::OnDestroy() {
  // The frame gets its destroy message before its children do, so the view is forgotten here
  // before its window goes.
  active_view_ = nullptr;
  CWinApp* app = AfxGetApp();
  // Only the main window ends the application; other frames just close. The pointer is cleared so
  // later code does not use a destroyed window.
  if (app && app->m_pMainWnd == this) {
    app->m_pMainWnd = nullptr;
    PostQuitMessage(0);
  }
}
void CFrameWnd::OnSetFocus(CWnd*) {
  // The frame does not keep the focus itself, so keys reach the active view when the frame is
  // activated.
  if (active_view_ && active_view_->m_hWnd) active_view_->SetFocus();
}
void CFrameWnd::OnInitMenuPopup(CMenu* menu, UINT, BOOL system) {
  // Items are brought up to date just before the menu shows. The system menu is skipped, as its
  // items are not commands of the application.
  if (!system && menu) Afx_UpdateMenu(menu->m_hMenu, this, m_bAutoMenuEnable);
}

// ---- The single-document template ----

CDocTemplate::CDocTemplate(UINT resource_id, const CRuntimeClass* doc, const CRuntimeClass* frame,
                           const CRuntimeClass* view)
    : m_nIDResource(resource_id), m_pDocClass(doc), m_pFrameClass(frame), m_pViewClass(view) {}

// The template owns the document, not the frame; window objects are deleted through their own
// windows.
CSingleDocTemplate::~CSingleDocTemplate() {
  delete m_pOnlyDoc;
}
// Opens a path, or a new document when the path is null, and reuses the one document and its frame
// if they exist. Returns null on failure.
CDocument* CSingleDocTemplate::OpenDocumentFile(const char16_t* path, BOOL make_visible) {
  bool made_doc = false;
  if (!m_pOnlyDoc) {
    CObject* o = m_pDocClass ? m_pDocClass->CreateObject() : nullptr;
    if (!o || !o->IsKindOf(RUNTIME_CLASS(CDocument))) {
      delete o;
      return nullptr;
    }
    m_pOnlyDoc = static_cast<CDocument*>(o);
    m_pOnlyDoc->m_pDocTemplate = this;
    made_doc = true;
  }
  CDocument* doc = m_pOnlyDoc;
  CFrameWnd* frame = nullptr;
  // A document without views has no frame, either because it is new or because its window was
  // closed, so a frame is built for it.
  if (doc->GetFirstViewPosition() == nullptr) {
    CObject* o = m_pFrameClass ? m_pFrameClass->CreateObject() : nullptr;
    if (!o || !o->IsKindOf(RUNTIME_CLASS(CFrameWnd))) {
      delete o;
      return nullptr;
    }
    frame = static_cast<CFrameWnd*>(o);
    CCreateContext context;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pCurrentDoc = doc;
    context.m_pNewDocTemplate = this;
    if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPED, nullptr, &context)) {
      if (!frame->m_hWnd) delete frame;  // a made window deletes its own object
      // A document made by this call is undone with the frame; one that existed before is kept.
      if (made_doc) {
        delete m_pOnlyDoc;
        m_pOnlyDoc = nullptr;
      }
      return nullptr;
    }
  } else {
    POSITION pos = doc->GetFirstViewPosition();
    frame = doc->GetNextView(pos)->GetParentFrame();
  }
  // The content is loaded after the windows exist but before their first update, so the views are
  // registered and can be told of changes while loading.
  BOOL ok = path ? doc->OnOpenDocument(path) : doc->OnNewDocument();
  if (!ok) {
    // Only a window set up along with a new document is taken down; a frame that was already in
    // use stays open.
    if (frame && frame->m_hWnd && made_doc) frame->DestroyWindow();
    return nullptr;
  }
  if (path) doc->SetPathName(path);
  CWinApp* app = AfxGetApp();
  // The first frame that opens successfully becomes the main window, and closing it will end the
  // application.
  if (app && !app->m_pMainWnd) app->m_pMainWnd = frame;
  if (frame) frame->InitialUpdateFrame(doc, make_visible);
  return doc;
}
