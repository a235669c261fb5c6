/*
 * Crawls the enabled entries into the page store behind a progress dialog, and registers the
 * wake-ups that start such crawls at set times. Cruise_RunNow prepares the engine and builds the
 * dialog, which owns the crawl session; a timer then posts WM_CRUISE_STEP, and OnStep alternates
 * window messages with single passes of a state machine. The outcome travels back through the
 * manager's m_stopReason and the frame's m_cruiseCancelled. Only the next start is registered at a
 * time, so Cruise_RunDue registers another after its run. StartDue runs on the scheduler's thread
 * and therefore only posts a message to the main window.
 */
#include "shell/cruise_run.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/strings.h"
#include "device/kernel.h"
#include "device/process.h"
#include "device/system.h"
#include "engine/host_setup.h"
#include "offline/archive/page_collector.h"
#include "offline/cruise/cruise_manager.h"
#include "shell/browser_app.h"
#include "shell/connection.h"
#include "shell/dialogs/template_styles.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"
#include "shell/offline_switch.h"
#include "shell/preferences.h"
#include "shell/resources.h"

namespace {

constexpr uint32_t kStartMs = 10;
constexpr uint32_t kAwakeMs = 10000;
constexpr uint32_t kScheduledPauseMs = 10000;
// The longest the step loop sleeps while the crawl waits for the network:
// the window's messages are served at least this often.
constexpr int32_t kIdleWaitMs = 20;

// Without a core or its callback the answer is no, so the crawl goes on.
bool MemoryLow() {
  CBrowserCore* core = GetBrowserCore();
  return core != nullptr && core->m_memoryBelowLimit != nullptr && core->m_memoryBelowLimit();
}

CString Format(const char16_t* pattern, int32_t n) {
  CString text;
  text.Format(pattern, n);
  return text;
}

CString AtomText16(StrAtom atom) {
  if (atom == nullptr) return CString();
  return CString(Dev_Utf8ToUtf16(std::string(Str_AtomText(atom), size_t(Str_AtomLength(atom)))));
}

}  // namespace

// ---- The progress dialog ----

BEGIN_MESSAGE_MAP(CAutoCruiseProgressDialog, CBrowserFloatingDialog)
ON_WM_TIMER()
ON_MESSAGE(WM_CRUISE_STEP, OnStep)
END_MESSAGE_MAP()

CAutoCruiseProgressDialog::CAutoCruiseProgressDialog(CAutoCruiseManager* manager,
                                                     EngineInstance* engine, CWnd* parent)
    : CBrowserFloatingDialog(IDD_CRUISE_PROGRESS, parent), manager_(manager), engine_(engine) {
  // The session is made here, not in OnInitDialog, because Cruise_RunNow fills its queue before
  // the dialog is shown. A null engine leaves crawler_made_ false, and the destructor then has no
  // session to end.
  crawler_made_ = engine != nullptr &&
                  Cruise_InitCrawler(&session_, engine, CRUISE_CACHE_MODE, CRUISE_COLLECTOR_MODE);
  // Nothing in this class signals the event, so a wait on it in Pass is a plain timed sleep.
  idle_ = CreateEventW(1, 0, nullptr);
}

CAutoCruiseProgressDialog::~CAutoCruiseProgressDialog() {
  if (crawler_made_) Cruise_TermCrawler(&session_);
  if (idle_ != 0) CloseHandle(idle_);
}

BOOL CAutoCruiseProgressDialog::OnInitDialog() {
  CBrowserFloatingDialog::OnInitDialog();
  // A run begins by asking for a page, so NEXT is the first state. Without a crawler the state is
  // STOPPED, which also lets OnCancel close at once.
  state_ = crawler_made_ ? CRUISE_RUN_NEXT : CRUISE_RUN_STOPPED;
  bar_.SubclassDlgItem(IDC_CRUISE_PROGRESS, this);
  bar_.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  bar_.SetPos(0);
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
  if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->EnableWindow(TRUE);
  if (!crawler_made_) {
    // No step will run: the dialog says why and OK closes it.
    SetDlgItemText(IDC_CRUISE_ADDRESS, kCruiseNoCrawler);
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(TRUE);
    if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->EnableWindow(FALSE);
  }
  SetTimer(kCruiseStartTimer, kStartMs);
  SetTimer(kCruiseAwakeTimer, kAwakeMs);
  return TRUE;
}

// The start timer is killed on its first tick and so posts a single step; OnStep then loops by
// itself. The other timer keeps ticking to hold off the device's idle suspend during a long crawl.
void CAutoCruiseProgressDialog::OnTimer(UINT_PTR id) {
  if (id == kCruiseAwakeTimer) SystemIdleTimerReset();
  if (id == kCruiseStartTimer) {
    KillTimer(kCruiseStartTimer);
    if (crawler_made_) PostMessage(WM_CRUISE_STEP);
  }
}

void CAutoCruiseProgressDialog::OnCancel() {
  if (!crawler_made_ || state_ == CRUISE_RUN_STOPPED || state_ == CRUISE_RUN_FINISHED) {
    // Nothing runs any more: Cancel only closes.
    EndDialog(IDCANCEL);
    return;
  }
  // With the start timer off, no new step is posted while the question is open. OK only changes
  // the state: the next Pass sees CANCELLED, records the reason and closes the dialog, so the
  // session is not ended in the middle of a step.
  KillTimer(kCruiseStartTimer);
  KillTimer(kCruiseAwakeTimer);
  CRect place;
  GetWindowRect(&place);
  if (Shell_DialogMessageBox(this, kCruiseCancelQuestion, kCruiseCaption, 0x131) == IDOK)
    state_ = CRUISE_RUN_CANCELLED;
  SetWindowPos(nullptr, place.left, place.top, place.Width(), place.Height(),
               SWP_NOZORDER | SWP_NOREDRAW);
  // The loop goes on where it was (a click during a step) or starts again.
  SetTimer(kCruiseStartTimer, kStartMs);
  SetTimer(kCruiseAwakeTimer, kAwakeMs);
}

// Ends the step loop and settles what remains on screen. A scheduled run closes by itself, as
// nobody may be there to press OK; a run the user started stays open with only OK enabled, except
// when it finished without a page.
void CAutoCruiseProgressDialog::Stop(bool finished) {
  KillTimer(kCruiseStartTimer);
  KillTimer(kCruiseAwakeTimer);
  looping_ = 0;
  const int scheduled = manager_->m_scheduled;
  if (finished) {
    bar_.SetPos(100);
    if (scheduled) {
      EndDialog(IDOK);
    } else if (obtained_ == 0) {
      EndDialog(IDOK);
      Shell_DialogMessageBox(this, kCruiseNoPage, kCruiseCaption, MB_ICONEXCLAMATION);
    } else {
      SetWindowText(kCruiseCompleted);
      if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(TRUE);
      if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->EnableWindow(FALSE);
    }
    return;
  }
  // IDCANCEL makes Cruise_RunNow set m_cruiseCancelled, and Cruise_RunScheduled then leaves the
  // program running.
  if (scheduled) {
    EndDialog(IDCANCEL);
    return;
  }
  bar_.SetPos(0);
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(TRUE);
  if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->EnableWindow(FALSE);
}

// One step of the state machine. A page goes NEXT, LOADING, LOADED and back to NEXT; an empty
// queue leads to FINISHED. Each call does little and returns, so OnStep can serve the window in
// between.
void CAutoCruiseProgressDialog::Pass() {
  switch (state_) {
    case CRUISE_RUN_LOADING: {
      const int32_t r = Cruise_Step(&session_);
      // Memory is tested before the step's result, so a page completed by this very step is not
      // saved when memory is low.
      if (MemoryLow()) {
        manager_->m_stopReason = CRUISE_STOP_LOW_MEMORY;
        state_ = CRUISE_RUN_STOPPED;
      } else if (r == CRUISE_STEP_DONE) {
        state_ = CRUISE_RUN_LOADED;
      } else if (r == CRUISE_STEP_WAIT) {
        // Nothing to do until the network answers: sleep a little rather
        // than spin, the window's messages still served between waits.
        const int32_t wait = session_.job.last_wait;
        WaitForSingleObject(idle_, uint32_t(std::clamp(wait, 1, kIdleWaitMs)));
      } else if (r != CRUISE_STEP_AGAIN) {
        state_ = CRUISE_RUN_NEXT;  // skipped, not counted
      }
      break;
    }
    case CRUISE_RUN_NEXT: {
      StrAtom url = Cruise_NextPage(&session_);
      SetDlgItemText(IDC_CRUISE_ENTRIES, Format(u"Entries: %d ", manager_->m_queued));
      SetDlgItemText(IDC_CRUISE_OBTAINED, Format(u"Obtained pages: %d", obtained_));
      if (url == nullptr) {
        state_ = CRUISE_RUN_FINISHED;
      } else if (Cruise_StartLoad(&session_) == 0) {
        state_ = CRUISE_RUN_LOADING;
        SetDlgItemText(IDC_CRUISE_ADDRESS, AtomText16(url));
      }
      break;
    }
    case CRUISE_RUN_LOADED:
      // A negative result ends the run only together with CRUISE_STOP_SAVE_FAILED; after any other
      // the crawl moves on. Cruise_RunNow resets the reason beforehand, so one from an earlier run
      // cannot stop this one.
      if (manager_->SavePage(&session_) < 0 &&
          manager_->m_stopReason == CRUISE_STOP_SAVE_FAILED) {
        state_ = CRUISE_RUN_STOPPED;
      } else {
        ++obtained_;
        state_ = CRUISE_RUN_NEXT;
      }
      break;
    case CRUISE_RUN_FINISHED:
      Stop(true);
      break;
    case CRUISE_RUN_STOPPED:
      Stop(false);
      break;
    case CRUISE_RUN_CANCELLED:
      manager_->m_stopReason = CRUISE_STOP_CANCELLED;
      looping_ = 0;
      bar_.SetPos(0);
      EndDialog(IDCANCEL);
      break;
    default:
      looping_ = 0;
      break;
  }
}

// Runs inside DoModal and takes over its message pump until looping_ is cleared or the window is
// gone. busy_ turns away a second WM_CRUISE_STEP, such as one caused by the timer OnCancel
// restarts, which would otherwise nest another loop in this one.
LRESULT CAutoCruiseProgressDialog::OnStep(WPARAM, LPARAM) {
  if (busy_) return 0;
  busy_ = 1;
  looping_ = 1;
  MSG msg;
  while (looping_ && m_hWnd != nullptr) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // PM_REMOVE has taken the quit message off the queue, so it is posted again for the outer
      // loop to see.
      if (msg.message == WM_QUIT) {
        PostQuitMessage(int(msg.wParam));
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // The message just dispatched may have ended the run or destroyed the window, so both are
    // tested before the bar and the session are used.
    if (!looping_ || m_hWnd == nullptr) break;
    // The bar only shows activity: it counts passes from 0 to 100 and starts over, whatever share
    // of the pages is done.
    if (++counter_ > 100) counter_ = 0;
    bar_.SetPos(counter_);
    Pass();
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(int(msg.wParam));
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  busy_ = 0;
  return 0;
}

// ---- A run ----

int Cruise_RunNow(int scheduled) {
  CMainFrame* frame = Shell_GetMainFrame();
  CAutoCruiseManager* manager = Cruise_Manager();
  EngineInstance* engine = GetEngine();
  if (frame != nullptr) frame->m_cruiseCancelled = 0;
  if (manager == nullptr || engine == nullptr) return 0;
  if (manager->CountEnabledEntries() == 0) {
    Shell_FrameMessageBox(kCruiseNoEntries, kCruiseCaption, MB_ICONHAND);
    return 0;
  }
  manager->m_scheduled = scheduled;
  manager->m_stopReason = CRUISE_STOP_NONE;
  // Read before the fetch mode is switched to online, and put back once the dialog's scope has
  // closed.
  const int was_offline = Shell_IsOfflineBrowsing(engine);
  manager->LoadPageStoreIndex(engine);
  {
    CAutoCruiseProgressDialog dialog(manager, engine, frame);
    // The pages are fetched with the ordinary cache policy. The pages of
    // earlier runs stay in the collector, so that the index written after
    // the run still lists them.
    CPreferencesStore* prefs = Shell_GetPreferences();
    manager->SetOfflineMode(engine, 0, prefs != nullptr ? prefs->v.CacheMode : 1024, 1);
    Eng_SetFetchMode(engine, ENG_FETCH_ONLINE);
    if (dialog.CrawlerMade()) {
      manager->SetCrawlLayout(dialog.Session(), 1, 0);
      // Messages about the user's own pages keep going to the program.
      if (CBrowserCore* core = GetBrowserCore()) dialog.Session()->others = &core->m_messageHandler;
      manager->QueueEnabledEntries(dialog.Session());
    }
    // The connection prompt is tried only when no connection exists. If that fails too, the dialog
    // is never shown, but the layout is still restored below.
    if (!Shell_EnsureNetworkConnection() && !Shell_ConnectWithPrompt(scheduled, 1)) {
      Shell_DisconnectWithPrompt(1, 0);
      manager->m_stopReason = CRUISE_STOP_NO_CONNECTION;
    } else {
      CBrowserCore* core = GetBrowserCore();
      if (core != nullptr) core->BeginModal(1);
      const auto answer = dialog.DoModal();
      if (core != nullptr) core->EndModal();
      if (answer == IDCANCEL && frame != nullptr) frame->m_cruiseCancelled = 1;
      // Written after a cancelled or stopped run as well, so the pages saved until then are
      // listed.
      if (dialog.CrawlerMade()) manager->SavePageStoreIndex(engine);
      // A run the user started lists the pages nobody could vouch for.
      if (!scheduled && dialog.CrawlerMade() && !dialog.Session()->core.refused.empty()) {
        CString text = u"These pages were skipped: their server certificates are not trusted.";
        for (StrAtom url : dialog.Session()->core.refused) text += u"\n" + AtomText16(url);
        Shell_FrameMessageBox(text, kCruiseCaption, MB_ICONEXCLAMATION);
      }
    }
    if (dialog.CrawlerMade()) {
      const int32_t mode = prefs != nullptr ? CPreferencesStore::EngineBrowsingMode(prefs->v.BrowsingMode) : 0;
      manager->SetCrawlLayout(dialog.Session(), 0, mode);
    }
    // The crawler ends with the dialog, restoring the modes it changed.
  }
  Cruise_ApplyEngineSettings(was_offline);
  // The scheduled-start flag stays set for the rest of the process: a run
  // started from the menu after a cancelled scheduled run is run as a
  // scheduled one too.
  return 0;
}

int Cruise_ApplyEngineSettings(int offline) {
  Shell_SetOfflineBrowsing(GetEngine(), offline);
  return 1;
}

// ---- The schedule ----

namespace {

// Ignores case for ASCII letters only, by adding 32 to capitals ('A' 65 becomes 'a' 97); other
// characters must be identical.
bool SameText(const std::u16string& a, const char16_t* b) {
  const std::u16string other(b);
  if (a.size() != other.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = other[i];
    if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
    if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
    if (x != y) return false;
  }
  return true;
}

void KeepAwake(HWND, uint32_t, uintptr_t, uint32_t) {
  SystemIdleTimerReset();
}

}  // namespace

// Removes the notifications that match both the application and its arguments and leaves all
// others alone. The first call asks only for the number of handles, the second fetches them;
// having none is a success.
int Cruise_ClearWakeups(const char16_t* application, const char16_t* arguments) {
  uint32_t count = 0;
  if (!CeGetUserNotificationHandles(nullptr, 0, &count)) return 0;
  if (count == 0) return 1;
  std::vector<uint32_t> handles(count);
  if (!CeGetUserNotificationHandles(handles.data(), count, &count)) return 0;
  // The second call writes `count` anew, so the loop is also held to the size of the vector.
  for (uint32_t i = 0; i < count && i < handles.size(); ++i) {
    DevNotificationInfo info;
    if (!CeGetUserNotification(handles[i], &info)) continue;
    if (SameText(info.trigger.application, application) &&
        SameText(info.trigger.arguments, arguments))
      CeClearUserNotification(handles[i]);
  }
  return 1;
}

// Earlier wake-ups of the same pair are cleared first, so they do not pile up. Two are then
// registered: one with a light and a dialog at `time`, one without a user notice at second 5 of
// that minute. For 18:30:00 the second falls at 18:30:05. Both share the pair, so one
// Cruise_ClearWakeups removes them. The first decides the result.
int Cruise_SetWakeup(const char16_t* application, const char16_t* arguments,
                     const DevSystemTime& time) {
  Cruise_ClearWakeups(application, arguments);
  DevNotificationTrigger trigger{CNT_TIME, 0, application, arguments, time, {}};
  const DevUserNotification user{PUN_LED | PUN_DIALOG, u"WakeUp Notification!",
                                 u"Do Auto-Cruising", u"", 0};
  if (CeSetUserNotificationEx(0, &trigger, &user) == 0) return 0;
  trigger.start_time.second = 5;
  CeSetUserNotificationEx(0, &trigger, nullptr);
  return 1;
}

int Cruise_ScheduleNextRun() {
  CruiseSchedule schedule;
  Cruise_ReadSchedule(&schedule);
  DevSystemTime now;
  GetLocalTime(&now);
  const CruiseTime at{now.year, now.month, now.day, now.hour, now.minute, now.second,
                      now.milliseconds};
  CruiseTime next;
  // With no run to come, a wake-up left from an earlier schedule would still fire, so it is
  // removed.
  if (!Cruise_ComputeNextRun(schedule, at, &next)) {
    Cruise_ClearWakeups(kCruiseLauncher, kCruiseRunAtTime);
    return 0;
  }
  // Zeroed so that seconds and milliseconds stay 0 and the run falls on the full minute.
  DevSystemTime when = {};
  when.year = uint16_t(next.year);
  when.month = uint16_t(next.month);
  when.day = uint16_t(next.day);
  when.day_of_week = uint16_t(Cruise_WeekDay(next.year, next.month, next.day));
  when.hour = uint16_t(next.hour);
  when.minute = uint16_t(next.minute);
  // A registration that fails leaves no wake-up; nobody is told.
  Cruise_SetWakeup(kCruiseLauncher, kCruiseRunAtTime, when);
  return 0;
}

namespace {

// The main window that makes the runs falling due; read by the scheduler's
// thread.
std::atomic<HWND> g_due_window{nullptr};

// The launcher constant may carry quotes, which are removed before comparing. The application is
// matched without regard to case, the arguments exactly.
bool IsScheduledStart(const std::u16string& application, const std::u16string& arguments) {
  std::u16string launcher(kCruiseLauncher);
  launcher.erase(std::remove(launcher.begin(), launcher.end(), u'"'), launcher.end());
  return arguments == kCruiseRunAtTime && SameText(application, launcher.c_str());
}

// On the scheduler's thread: the launcher's start for a scheduled run
// becomes the window's own run; anything else, or the run once the window
// is gone, starts as the device would.
int StartDue(void*, const std::u16string& application, const std::u16string& arguments) {
  // Posting does not wait for the run, so the scheduler's thread is free at once. If the post
  // fails, control falls through to starting the process.
  const HWND window = g_due_window.load();
  if (window != nullptr && IsScheduledStart(application, arguments) &&
      PostMessageW(window, kShellCruiseDue, 0, 0))
    return 1;
  DevProcessInformation information;
  if (!CreateProcessW(application.c_str(), arguments.c_str(), 0, &information)) return 0;
  CloseHandle(information.process);
  CloseHandle(information.thread);
  return 1;
}

}  // namespace

void Cruise_ServeDueRuns(HWND main_window) {
  // The window is stored before StartDue is installed, so a start falling due right away already
  // finds it. Null clears both.
  g_due_window.store(main_window);
  Dev_SetProgramStarter(main_window != nullptr ? StartDue : nullptr, nullptr);
}

int Cruise_RunDue() {
  CMainFrame* frame = Shell_GetMainFrame();
  if (frame == nullptr || frame->m_hWnd == nullptr) return 0;
  // The user's window: no pause before the run and no end after it, and
  // the flag of a scheduled start stays as it was.
  frame->m_bTimersPaused = TRUE;
  Cruise_RunNow(1);
  frame->m_bTimersPaused = FALSE;
  // The start that fell due is used up: the next one takes its place.
  Cruise_ScheduleNextRun();
  return 0;
}

// The start made by the launcher: it waits ten seconds, runs, and ends the program unless the run
// was cancelled. m_cruiseScheduled must be set before the command, because OnStartAutoCruise
// passes it to Cruise_RunNow. SendMessage returns only after the run, so the result can be read on
// the following lines.
int Cruise_RunScheduled() {
  CMainFrame* frame = Shell_GetMainFrame();
  if (frame == nullptr || frame->m_hWnd == nullptr) return 0;
  Sleep(kScheduledPauseMs);
  ::SetTimer(frame->m_hWnd, kCruiseScheduledAwakeTimer, 1000, KeepAwake);
  frame->m_cruiseScheduled = 1;
  frame->SendMessage(WM_COMMAND, ID_CRUISE_RUN);
  // The window may have been destroyed during the run, so its handle is tested again.
  if (frame->m_hWnd != nullptr) ::KillTimer(frame->m_hWnd, kCruiseScheduledAwakeTimer);
  if (!frame->m_cruiseCancelled) PostQuitMessage(0);
  return 0;
}

// ---- The template ----

namespace {

using namespace template_styles;

// Positions are in dialog units within the 134 by 86 template: 4 + 126 leaves a margin of 4 on the
// right, and the buttons span 30 to 104, which leaves 30 on either side. The entries, obtained and
// address texts are replaced while the run goes on.
const AfxDialogItem kProgressItems[] = {
    {WC_STATIC, u"Entries:", IDC_CRUISE_ENTRIES, kVisible, 4, 4, 126, 9},
    {WC_STATIC, u"Obtained pages:", IDC_CRUISE_OBTAINED, kVisible, 4, 15, 126, 9},
    {WC_STATIC, u"Address: ", kStatic, kVisible, 4, 26, 126, 9},
    {WC_STATIC, u"Static", IDC_CRUISE_ADDRESS, kVisible, 4, 36, 126, 18},
    {PROGRESS_CLASS, u"", IDC_CRUISE_PROGRESS, kVisible | WS_BORDER, 4, 56, 126, 9},
    {WC_BUTTON, u"OK", IDOK, kDefault, 30, 70, 32, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 72, 70, 32, 12},
};
const AfxDialogTemplate kTemplates[] = {
    {IDD_CRUISE_PROGRESS, u"Auto-cruising...", WS_POPUP | WS_BORDER, 134, 86,
     kProgressItems, int32_t(sizeof kProgressItems / sizeof kProgressItems[0])},
};

}  // namespace

// The table is static, so the caller must not free it; `count` must not be null.
const AfxDialogTemplate* Shell_CruiseTemplates(int32_t* count) {
  *count = int32_t(sizeof kTemplates / sizeof kTemplates[0]);
  return kTemplates;
}
