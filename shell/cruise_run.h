// Auto-Cruise in the program: a run (the progress dialog drives the crawl
// over the engine's offscreen view and saves each page below the save
// folder), the switch to and from offline browsing, and regular runs (the
// schedule in the profile, the wake-up registered with the device at exit
// that starts qz3Launcher, and the run a scheduled start makes).
//
// Does not: crawl or save by itself (offline/cruise does), or show the
// settings sheet.
#pragma once

#include <cstdint>

#include "device/framework/afxwin.h"
#include "device/framework/resources.h"
#include "device/notify.h"
#include "offline/cruise/cruise_schedule.h"
#include "offline/cruise/cruise_session.h"
#include "shell/dialogs/common/dialog_bases.h"

class CAutoCruiseManager;
struct EngineInstance;

enum : uint32_t {
  IDD_CRUISE_PROGRESS = 202,
  IDC_CRUISE_OBTAINED = 1192,
  IDC_CRUISE_ENTRIES = 1193,
  IDC_CRUISE_PROGRESS = 1194,
  IDC_CRUISE_ADDRESS = 1196,
  WM_CRUISE_STEP = 0x402,            // WM_USER + 2: one run of the step loop
  kCruiseStartTimer = 8,             // 10 ms: starts the step loop
  kCruiseAwakeTimer = 9,             // 10 s: keeps the device awake
  kCruiseScheduledAwakeTimer = 1234,  // 1 s on the main window while a scheduled run starts
};

// The states of a run.
enum : int32_t {
  CRUISE_RUN_LOADING = 1,
  CRUISE_RUN_NEXT = 2,
  CRUISE_RUN_LOADED = 4,
  CRUISE_RUN_FINISHED = 5,
  CRUISE_RUN_CANCELLED = 7,
  CRUISE_RUN_STOPPED = 8,
};

inline constexpr char16_t kCruiseCaption[] = u"Auto-Cruise";
inline constexpr char16_t kCruiseNoEntries[] = u"No items are specified for Auto-Cruise.";
inline constexpr char16_t kCruiseNoPage[] = u"Cannot load page.\n";
inline constexpr char16_t kCruiseCompleted[] = u"Auto-Cruise completed.";
inline constexpr char16_t kCruiseCancelQuestion[] = u"Cancel Auto-cruising?";
inline constexpr char16_t kCruiseNoCrawler[] = u"Auto-Cruise cannot start: not enough memory.";
inline constexpr char16_t kCruiseLauncher[] = u"\"\\Program Files\\Larkspan33\\qz3Launcher.exe\"";
inline constexpr char16_t kCruiseRunAtTime[] = u"AppRunAtTime";

// The progress dialog: made with the crawler, it steps the crawl from a
// loop of its own that also serves the window's messages.
class CAutoCruiseProgressDialog : public CBrowserFloatingDialog {
 public:
  CAutoCruiseProgressDialog(CAutoCruiseManager* manager, EngineInstance* engine,
                            CWnd* parent = nullptr);
  ~CAutoCruiseProgressDialog() override;  // ends the crawler
  BOOL OnInitDialog() override;
  void OnCancel() override;  // asks; a yes cancels at the next step
  CruiseSession* Session() { return &session_; }
  int CrawlerMade() const { return crawler_made_; }
  int32_t State() const { return state_; }
  int32_t Obtained() const { return obtained_; }

 protected:
  void OnTimer(UINT_PTR id);
  LRESULT OnStep(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void Stop(bool finished);
  void Pass();
  CAutoCruiseManager* manager_;
  EngineInstance* engine_;
  CruiseSession session_;
  CProgressCtrl bar_;
  DevHandle idle_ = 0;  // waited on (never set) while the crawl waits for the network
  int crawler_made_ = 0;
  int busy_ = 0;
  int looping_ = 0;
  int32_t state_ = CRUISE_RUN_NEXT;
  int32_t obtained_ = 0;
  int32_t counter_ = 0;
};

// One run: the message alone without an enabled entry; else connects,
// shows the progress dialog until the crawl ends and writes the page
// store's index. The engine browses as before afterwards. 0.
int Cruise_RunNow(int scheduled);
// Offline browsing on (nonzero) or off: the engine's cache mode and fetch
// mode, the page collector's mode and the saved pages' index. 1.
int Cruise_ApplyEngineSettings(int offline);

// The next scheduled start registered (the launcher's earlier wake-ups
// replaced), or the launcher's wake-ups cleared: at exit, and whenever the
// settings sheet may have changed the schedule. 0, also when the
// registration failed (nothing is reported).
int Cruise_ScheduleNextRun();
// The two wake-ups (the second 5 s later, without the dialog): 1, or 0
// when the first could not be registered.
int Cruise_SetWakeup(const char16_t* application, const char16_t* arguments,
                     const DevSystemTime& time);
// Clears the wake-ups of that program and command line (letter case
// ignored). 1, or 0 when they could not be listed.
int Cruise_ClearWakeups(const char16_t* application, const char16_t* arguments);
// A scheduled start: waits, runs Auto-Cruise as scheduled and ends the
// program unless the user cancelled the run. 0.
int Cruise_RunScheduled();

// While the browser runs, the device's scheduler hands it the scheduled
// runs that fall due (its start of qz3Launcher "AppRunAtTime"), which the
// main window then makes itself: installed with the main window (null
// takes the scheduler back to starting programs). Other starts go on as
// before.
void Cruise_ServeDueRuns(HWND main_window);
// A scheduled run that fell due while the browser runs: made at once in
// the open window, which stays open afterwards, and the next start
// registered. 0.
int Cruise_RunDue();

// The progress dialog's template.
const AfxDialogTemplate* Shell_CruiseTemplates(int32_t* count);
