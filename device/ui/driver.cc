// The test driver over the headless screen and a hand-moved clock.
#include "device/ui/driver.h"

#include <time.h>

#include <cstdio>

#include <map>
#include <utility>

#include "device/device.h"
#include "device/system.h"
#include "device/ui/internal.h"
#include "device/ui/screen.h"

namespace {

struct Driver {
  uint32_t now = 0;                // GetTickCount under the test clock
  uint32_t waited = 0;             // Drv_Wait since the last run
  std::vector<int32_t> answers;    // scripted prompt answers
  size_t next_answer = 0;          // first unused answer
  std::vector<DrvPrompt> prompts;  // every prompt seen
  std::map<uint32_t, std::function<void()>> calls;  // queued, by number
  std::function<void(const DrvPrompt&)> on_prompt;  // runs while a prompt is open
  uint32_t next_call = 1;
  bool follows_work = false;       // Drv_SetClockFollowsWork
  uint32_t thread = 0;             // the driver's thread
  int64_t work_ns = 0;             // its processor time counted so far
};
Driver* g_driver;

int64_t ThreadCpuNs() {
  timespec now = {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Moves the clock by the driver thread's processor time since the last look.
void FollowWork() {
  if (!g_driver->follows_work || GetCurrentThreadId() != g_driver->thread) return;
  const int64_t spent_ms = (ThreadCpuNs() - g_driver->work_ns) / 1000000;
  if (spent_ms <= 0) return;
  g_driver->now += uint32_t(spent_ms);
  g_driver->work_ns += spent_ms * 1000000;
}

// The test clock: calendar time is a fixed day plus the ticks.
constexpr uint64_t kEpochMs = 1767225600000ull;  // 2026-01-01 00:00 UTC
uint64_t ClockNow(void*) {
  FollowWork();
  return kEpochMs + g_driver->now;
}
uint32_t ClockTicks(void*) {
  FollowWork();
  return g_driver->now;
}
void ClockSleep(void*, uint32_t milliseconds) {
  g_driver->now += milliseconds;
}

int Script(void*, const char16_t* kind, const char16_t* caption, const char16_t* text,
           uint32_t type, int32_t* answer) {
  if (g_driver->on_prompt) {
    // What happens while the prompt is open (the window closed under it).
    const auto hook = g_driver->on_prompt;
    hook(DrvPrompt{kind ? kind : u"", caption ? caption : u"", text ? text : u"", type, *answer});
    if (!g_driver) return 1;
  }
  if (g_driver->next_answer < g_driver->answers.size()) {
    *answer = g_driver->answers[g_driver->next_answer++];
  }
  g_driver->prompts.push_back(
      DrvPrompt{kind ? kind : u"", caption ? caption : u"", text ? text : u"", type, *answer});
  return 1;
}

void Queue(int kind, int32_t x, int32_t y, uint32_t key) {
  Ui_PushInput(UiInput{kind, x, y, key, g_driver->now + g_driver->waited});
}

// The earliest of the next timer and the next queued input, if any.
bool NextEvent(uint32_t* when) {
  uint32_t timer, input;
  bool has_timer = Ui_NextTimerDue(GetCurrentThreadId(), &timer);
  bool has_input = Ui_NextInputTime(&input);
  if (!has_timer && !has_input) return false;
  if (has_timer && has_input) {
    *when = int32_t(timer - input) < 0 ? timer : input;
  } else {
    *when = has_timer ? timer : input;
  }
  return true;
}

}  // namespace

void Ui_RunDriverCall(uint32_t number) {
  if (!g_driver) return;
  auto it = g_driver->calls.find(number);
  if (it == g_driver->calls.end()) return;
  std::function<void()> call = std::move(it->second);
  g_driver->calls.erase(it);
  call();
}

int Drv_Start(int32_t width, int32_t height, uint32_t start_ticks) {
  if (g_driver) Drv_Stop();
  g_driver = new Driver();
  g_driver->now = start_ticks;
  DevClock clock = {ClockNow, ClockTicks, ClockSleep, nullptr};
  Dev_SetClock(&clock);
  UiStartOptions options = {width, height, UI_PRESENTER_HEADLESS, 1};
  if (!Ui_Start(&options)) {
    Dev_SetClock(nullptr);
    delete g_driver;
    g_driver = nullptr;
    return 0;
  }
  Ui_SetPromptScript(Script, nullptr);
  return 1;
}

void Drv_Stop() {
  if (!g_driver) return;
  Ui_Stop();
  Ui_SetPromptScript(nullptr, nullptr);
  Dev_SetClock(nullptr);
  delete g_driver;
  g_driver = nullptr;
}

uint32_t Drv_Now() {
  return g_driver ? g_driver->now : 0;
}

void Drv_SetClockFollowsWork(bool on) {
  if (!g_driver) return;
  g_driver->follows_work = on;
  g_driver->thread = GetCurrentThreadId();
  g_driver->work_ns = ThreadCpuNs();
}

int32_t Drv_RunUntilIdle() {
  if (!g_driver) return 0;
  g_driver->waited = 0;
  int32_t count = 0;
  MSG msg;
  // A bound that only a loop that never goes idle reaches.
  while (count < 1000000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    ++count;
  }
  Ui_Present();
  return count;
}

// Real time one Drv_Advance may spend before it gives up on work that keeps
// arming timers at the same moment of the test clock: only a loop that never
// ends reaches it, and the test's own checks then fail instead of hanging.
namespace {
constexpr int64_t kAdvanceBoundNs = 300ll * 1000000000;

int64_t MonotonicNs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}
}  // namespace

void Drv_Advance(uint32_t milliseconds) {
  if (!g_driver) return;
  uint32_t target = g_driver->now + milliseconds;
  const int64_t started = MonotonicNs();
  Drv_RunUntilIdle();
  uint32_t when;
  while (NextEvent(&when) && int32_t(when - target) <= 0) {
    if (MonotonicNs() - started > kAdvanceBoundNs) {
      std::fprintf(stderr, "Drv_Advance: work still due at %u ms after %lld s; giving up\n",
                   unsigned(when), static_cast<long long>(kAdvanceBoundNs / 1000000000));
      break;
    }
    if (int32_t(when - g_driver->now) > 0) g_driver->now = when;
    if (Drv_RunUntilIdle() == 0) {
      uint32_t again;
      if (NextEvent(&again) && again == when) break;  // nothing can run it
    }
  }
  // Work may have moved the clock past the target already.
  if (int32_t(target - g_driver->now) > 0) g_driver->now = target;
  Drv_RunUntilIdle();
}

void Drv_Settle() {
  if (!g_driver) return;
  Drv_RunUntilIdle();
  uint32_t when;
  while (Ui_NextInputTime(&when)) {
    Drv_Advance(int32_t(when - g_driver->now) > 0 ? when - g_driver->now : 0);
  }
}

void Drv_PenDown(int32_t x, int32_t y) {
  Queue(UI_INPUT_PEN_DOWN, x, y, 0);
}
void Drv_PenMove(int32_t x, int32_t y) {
  Queue(UI_INPUT_PEN_MOVE, x, y, 0);
}
void Drv_PenUp(int32_t x, int32_t y) {
  Queue(UI_INPUT_PEN_UP, x, y, 0);
}

void Drv_Tap(int32_t x, int32_t y) {
  Drv_PenDown(x, y);
  Drv_PenUp(x, y);
}

void Drv_KeyDown(uint32_t virtual_key) {
  Queue(UI_INPUT_KEY_DOWN, 0, 0, virtual_key);
}
void Drv_KeyUp(uint32_t virtual_key) {
  Queue(UI_INPUT_KEY_UP, 0, 0, virtual_key);
}

void Drv_Key(uint32_t virtual_key) {
  Drv_KeyDown(virtual_key);
  Drv_KeyUp(virtual_key);
}

void Drv_Type(const char16_t* text) {
  for (size_t i = 0; text && text[i]; ++i) Queue(UI_INPUT_CHAR, 0, 0, text[i]);
}

void Drv_Wait(uint32_t milliseconds) {
  if (g_driver) g_driver->waited += milliseconds;
}

void Drv_Call(std::function<void()> call) {
  if (!g_driver || !call) return;
  const uint32_t number = g_driver->next_call++;
  g_driver->calls.emplace(number, std::move(call));
  Queue(UI_INPUT_CALL, 0, 0, number);
}

int Drv_PassTime(uint32_t until) {
  if (!g_driver) return 0;
  uint32_t target = until, timer;
  // A timer already due is the loop's to run; only a later one stops the clock.
  if (Ui_NextTimerDue(GetCurrentThreadId(), &timer) && int32_t(timer - g_driver->now) > 0 &&
      int32_t(timer - target) < 0)
    target = timer;
  if (int32_t(target - g_driver->now) <= 0) return 0;
  const uint32_t passed = target - g_driver->now;
  g_driver->now = target;
  g_driver->waited = g_driver->waited > passed ? g_driver->waited - passed : 0;
  return 1;
}

int Drv_IsRunning() {
  return g_driver ? 1 : 0;
}

COLORREF Drv_Pixel(int32_t x, int32_t y) {
  return Ui_ScreenPixel(x, y);
}

int Drv_SavePng(const char* host_path) {
  return Ui_SaveScreenPng(host_path);
}

void Drv_AnswerPrompts(const std::vector<int32_t>& answers) {
  if (!g_driver) return;
  g_driver->answers = answers;
  g_driver->next_answer = 0;
}

void Drv_OnPrompt(std::function<void(const DrvPrompt&)> hook) {
  if (g_driver) g_driver->on_prompt = std::move(hook);
}

const std::vector<DrvPrompt>& Drv_Prompts() {
  static const std::vector<DrvPrompt> none;
  return g_driver ? g_driver->prompts : none;
}
