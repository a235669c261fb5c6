/*
 * Runs a page's applets in an outside Java VM for a browser that loads the library through NPAPI.
 * Applet_Initialize opens the message queue, Applet_New turns the element's arguments into a
 * record, and the first Applet_SetWindow makes a child window, brings the VM up and posts the
 * start; later calls post resizes, and Applet_Destroy sends the end. The other way, the VM's
 * data-copy messages reach a window through its receiver, which a timer pumps, and become status
 * text or opened pages. The record list, queue and VM process id are globals without a lock, so
 * the entries must share one thread.
 */
#include "appletplug/applet_plugin.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "appletplug/vm_link.h"
#include "device/framework/controls.h"
#include "device/handover.h"
#include "device/process.h"
#include "device/ui/gdi.h"
#include "device/ui/font.h"

namespace {

constexpr char16_t kClassName[] = u"PluginClass";
constexpr char16_t kTitle[] = u"Applet...";
constexpr uint32_t kClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
constexpr uint32_t kWindowStyle = 0x50000000;  // WS_CHILD | WS_VISIBLE
constexpr uintptr_t kPumpTimer = 1;
constexpr COLORREF kShadow = 0x333333;
constexpr COLORREF kText = 0xFFFFFF;
constexpr int32_t kPaintEdge = 3000;

// Window texts shown in the applet's area.
constexpr char16_t kOutOfMemory[] = u"Error : out of memory.";
constexpr char16_t kPostFailed[] = u"Error : while post message.";
constexpr char16_t kNoVm[] = u"Failed to startup jvm.";
constexpr char16_t kWaitFailed[] = u"Error : wait for status.";
constexpr char16_t kStatusFailed[] = u"Error : status failed.";

// What a child window holds as its user data.
struct WindowData {
  char16_t status[kAppletStatusUnits];  // the status line, NUL-terminated
  DevCopyDataReceiver* receiver;        // where the VM's data-copy messages arrive
  uint32_t id;                          // the receiver's id
};

NPNetscapeFuncs* g_browser = nullptr;
AppletInstance* g_instances = nullptr;
AppletNames g_names;
AppletQueue g_queue;
// A class name is registered once for the library's windows; Applet_Shutdown clears the flag only
// when unregistering worked.
bool g_class_registered = false;
uint32_t g_next_applet_id = 1;
uint32_t g_next_window_id = 1;
// Stays 0 when BringUp finds a VM already ready, since it is set only after Applet_StartVm
// succeeds; a sender is then recognised by its program path.
uint32_t g_vm_process = 0;

void Diagnostic(const char* line) {
  std::fprintf(stderr, "%s\n", line);
}

// Asks the browser for its table of service functions. A missing browser, a missing getvalue and a
// refused query all give null, so callers have one result to test.
const intptr_t* Services(NPP instance) {
  const intptr_t* services = nullptr;
  if (!g_browser || !g_browser->getvalue ||
      g_browser->getvalue(instance, NPN_VARIABLE_SERVICES, &services) != NPERR_NO_ERROR)
    return nullptr;
  return services;
}

// The copy comes from malloc because FreeRecord releases it with free; null means out of memory.
char* CopyText(const char* text) {
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

// Walks the links rather than the records, so the head needs no case of its own: with A then B in
// the list, removing A writes B into g_instances. A record that is not listed changes nothing.
void Unlink(AppletInstance* record) {
  for (AppletInstance** at = &g_instances; *at; at = &(*at)->next)
    if (*at == record) {
      *at = record->next;
      return;
    }
}

// Works on a half-built record too: calloc left the unset pointers null, which free accepts, and
// param_count covers only strings already stored. Unlink the record first, or the list keeps a
// dangling pointer.
void FreeRecord(AppletInstance* record) {
  std::free(record->code);
  std::free(record->codebase);
  std::free(record->document_url);
  for (int32_t i = 0; i < record->param_count; ++i) std::free(record->params[i]);
  std::free(record->params);
  std::free(record);
}

// Gives the applet up: with pdata null, later entries find no record. A child window already made
// stays and can go on showing its error. The record is gone on return, so callers must not touch
// it again.
NPError Fail(NPP instance, AppletInstance* record) {
  Unlink(record);
  FreeRecord(record);
  instance->pdata = nullptr;
  return NPERR_GENERIC_ERROR;
}

// A keyword matches only a name of its length, without regard to ASCII case.
bool IsKeyword(const char* name, const char* keyword) {
  // Only the name is folded, so the keyword must be given in lower case. "CODE" matches "code",
  // while "codebase" fails on its length, 8 against 4.
  const size_t n = std::strlen(keyword);
  if (!name || std::strlen(name) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != keyword[i]) return false;
  }
  return true;
}

// "name=value" on the heap; nothing after "=" for a null value.
char* Pair(const char* name, const char* value) {
  const std::string text = std::string(name ? name : "") + "=" + (value ? value : "");
  return CopyText(text.c_str());
}

WindowData* DataOf(HWND window) {
  // Null before Applet_MakeWindow has stored the data and after WM_DESTROY has cleared it, so
  // callers must test for it.
  return window ? reinterpret_cast<WindowData*>(GetWindowLongW(window, GWL_USERDATA)) : nullptr;
}

AppletInstance* RecordOfWindow(HWND window) {
  for (AppletInstance* r = g_instances; r; r = r->next)
    if (r->window == window) return r;
  return nullptr;
}

void Paint(HWND window) {
  HDC dc = GetDC(window);
  if (!dc) return;
  // Drawing is clipped to the window, so a fixed square covers any area up to 3000 pixels a side
  // without asking for its size.
  const RECT all = {0, 0, kPaintEdge, kPaintEdge};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  const int32_t mode = SetBkMode(dc, TRANSPARENT);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const int32_t h = metrics.tmHeight;
  const WindowData* data = DataOf(window);
  const COLORREF colour = SetTextColor(dc, kShadow);
  // With a text height of 16, the title is drawn at y 6 and then 5, the status line at 22 and then
  // 21. The shadow has to come first, or it would cover the text.
  for (int32_t pass = 0; pass < 2; ++pass) {
    // The shadow one pixel right and down, then the text.
    const int32_t x = pass == 0 ? 11 : 10, y = pass == 0 ? 6 : 5;
    if (pass == 1) SetTextColor(dc, kText);
    ExtTextOutW(dc, x, y, 0, nullptr, kTitle, uint32_t(std::char_traits<char16_t>::length(kTitle)),
                nullptr);
    if (data)
      ExtTextOutW(dc, x, h + y, 0, nullptr, data->status,
                  uint32_t(std::char_traits<char16_t>::length(data->status)), nullptr);
  }
  SetTextColor(dc, colour);
  SetBkMode(dc, mode);
  ReleaseDC(window, dc);
}

void OpenUrl(HWND window, const COPYDATASTRUCT* copy) {
  std::string url, target;
  if (!Applet_ParseOpenRequest(copy->lpData, copy->cbData, &url, &target) ||
      !Applet_MayOpenUrl(url.c_str()))
    return;
  // The record supplies the browser instance on whose behalf the page opens. Once the applet is
  // unlinked no record is found and the request is dropped.
  AppletInstance* record = RecordOfWindow(window);
  if (record && g_browser && g_browser->geturl)
    g_browser->geturl(record->instance, url.c_str(), target.c_str());
}

void SetStatusFromAnsi(HWND window, const COPYDATASTRUCT* copy) {
  WindowData* data = DataOf(window);
  if (!data || !copy->lpData) return;
  char16_t text[kAppletStatusUnits];
  const int32_t n = Applet_AnsiToStatus(static_cast<const uint8_t*>(copy->lpData), copy->cbData, text);
  // An empty text leaves the line already shown in place.
  if (n <= 0) return;
  std::memcpy(data->status, text, size_t(n) * sizeof(char16_t));
  // At most kAppletStatusUnits - 1 units were converted, so the terminator lands at index 2047 of
  // 2048 at the latest.
  data->status[n] = 0;
  InvalidateRect(window, nullptr, 0);
}

// Cuts the text after 2047 units. Unlike SetStatusFromAnsi it lets an empty text clear the line
// and asks for no repaint, which ShowError does for itself.
void SetStatus(HWND window, const char16_t* text) {
  WindowData* data = DataOf(window);
  if (!data || !text) return;
  int32_t n = 0;
  while (n < kAppletStatusUnits - 1 && text[n]) ++n;
  std::memcpy(data->status, text, size_t(n) * sizeof(char16_t));
  data->status[n] = 0;
}

LRESULT WindowProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      if (WindowData* data = DataOf(window)) {
        // The timer stops before its receiver closes, so no tick pumps a closed one. The user data
        // is cleared before the memory is freed, because messages can still follow WM_DESTROY and
        // must then find null.
        KillTimer(window, kPumpTimer);
        Dev_CloseCopyDataReceiver(data->receiver);
        SetWindowLongW(window, GWL_USERDATA, 0);
        std::free(data);
      }
      break;
    case WM_PAINT:
    case APPLET_WM_REPAINT:
      // Paint draws through GetDC, which leaves the update region as it was. DefWindowProcW at the
      // end validates it; returning before that call would make WM_PAINT come again and again.
      Paint(window);
      break;
    case WM_COPYDATA: {
      const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (copy && copy->dwData == APPLET_COPY_OPEN_URL) OpenUrl(window, copy);
      if (copy && copy->dwData == APPLET_COPY_STATUS) SetStatusFromAnsi(window, copy);
      break;
    }
    case APPLET_WM_SET_STATUS:
      SetStatus(window, reinterpret_cast<const char16_t*>(wparam));
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

intptr_t OnCopyData(void* context, uintptr_t tag, const void* data, uint32_t size,
                    uint32_t sender) {
  return Applet_OnWindowCopyData(static_cast<HWND>(context), tag, data, size, sender);
}

void PumpCopyData(HWND window, uint32_t, uintptr_t, uint32_t) {
  if (WindowData* data = DataOf(window)) Dev_PumpCopyData(data->receiver, 0);
}

}  // namespace

HWND Applet_MakeWindow(HWND parent, int32_t width, int32_t height) {
  if (!g_class_registered) {
    WNDCLASSW wc{};
    wc.style = kClassStyle;
    wc.lpfnWndProc = WindowProc;
    wc.lpszClassName = kClassName;
    if (!RegisterClassW(&wc)) return nullptr;
    g_class_registered = true;
  }
  // Allocated before the window, so a shortage leaves no window to undo. Zeroed memory gives an
  // empty status line and a null receiver, which the loop below relies on.
  auto* data = static_cast<WindowData*>(std::calloc(1, sizeof(WindowData)));
  if (!data) return nullptr;
  HWND window = CreateWindowExW(0, kClassName, u"", kWindowStyle, 0, 0, width, height, parent, 0,
                                nullptr, nullptr);
  if (!window) {
    std::free(data);
    return nullptr;
  }
  // Messages sent during CreateWindowExW found no data, which the handlers allow for. From here on
  // WM_DESTROY frees it.
  SetWindowLongW(window, GWL_USERDATA, reinterpret_cast<intptr_t>(data));
  // A receiver name another live window (of any process) holds is skipped.
  for (int tries = 0; tries < 64 && !data->receiver; ++tries) {
    const uint32_t id = g_next_window_id++;
    // The counter reaches 0 after 0xFFFFFFFF, and 0 means a window without a receiver, so the id
    // is passed over and the try is spent.
    if (id == 0) continue;
    data->receiver = Dev_PublishCopyDataReceiver(Applet_WindowReceiverName(id).c_str(), OnCopyData,
                                                 window);
    if (data->receiver) data->id = id;
  }
  // Without the timer nothing would pump the receiver, so it is closed and the id goes back to 0.
  // The window is still returned: it can show the grey area and an error, but takes no requests
  // from the VM.
  if (data->receiver && !SetTimer(window, kPumpTimer, Applet_WaitLimits().pump, PumpCopyData)) {
    Dev_CloseCopyDataReceiver(data->receiver);
    data->receiver = nullptr;
    data->id = 0;
  }
  return window;
}

namespace {

// Shows an error text in the applet's area.
void ShowError(HWND window, const char16_t* text) {
  if (!window) return;
  // The send returns after SetStatus has copied the text, so the repaint asked for next shows the
  // new line.
  SendMessageW(window, APPLET_WM_SET_STATUS, reinterpret_cast<WPARAM>(text), 0);
  InvalidateRect(window, nullptr, 1);
}

// Posts the start block: 0, or the window text of the failure.
const char16_t* PostStart(AppletInstance* record) {
  const uint32_t size = Applet_StartBlockSize(record);
  // A block of kAppletQueueBytes or more is not allocated at all. It leaves posted at
  // APPLET_ERR_SYSTEM and so ends as kPostFailed, not as out of memory.
  auto* block = size < kAppletQueueBytes ? static_cast<uint8_t*>(std::calloc(1, size)) : nullptr;
  if (!block && size < kAppletQueueBytes) {
    Diagnostic("ERROR : memory full : SetWindow : startup");
    return kOutOfMemory;
  }
  int32_t posted = APPLET_ERR_SYSTEM;
  if (block) {
    Applet_WriteStartBlock(record, block);
    posted = Applet_PostMessage(&g_queue, APPLET_MSG_START, block, size);
    std::free(block);
  }
  return posted == APPLET_OK ? nullptr : kPostFailed;
}

// Brings the VM up and posts the start: null when posted, else the window
// text. The whole bring-up ends within the start limit.
const char16_t* BringUp(AppletInstance* record, const intptr_t* services) {
  // Measured on the clock the kernel waits run on.
  using Clock = std::chrono::steady_clock;
  const AppletWaitLimits& limits = Applet_WaitLimits();
  // One deadline is shared by the waits below. With a limit of 30000 ms and 12000 ms spent, left()
  // gives 18000; past the end it gives 0, where a plain cast of the negative rest would give a
  // huge wait.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(limits.start);
  auto left = [&]() -> uint32_t {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return rest.count() <= 0 ? 0 : uint32_t(rest.count());
  };
  // Each turn reads the status afresh. A ready VM gets the start even when the time has just run
  // out, because that test comes first. A VM that is already starting skips Applet_StartVm, so a
  // second one is not launched beside it.
  for (;;) {
    const int32_t status = Applet_ReadVmStatus(&g_names);
    if (status == APPLET_VM_READY) return PostStart(record);
    if (left() == 0) return kWaitFailed;
    if (status == APPLET_VM_BUSY) {
      // The result can be ignored: the next turn reads the status again, and the deadline ends the
      // loop. The wait is capped at limits.busy, so the status is looked at again at least that
      // often.
      Applet_WaitVmStatus(&g_names, std::min(limits.busy, left()));
      continue;
    }
    if (status != APPLET_VM_STARTING) {
      uint32_t process = 0;
      if (Applet_StartVm(services, g_browser, record->instance, &process) != APPLET_OK)
        return kNoVm;
      g_vm_process = process;
    }
    if (Applet_WaitVmStatus(&g_names, left()) != APPLET_OK) return kWaitFailed;
    // A zero or negative status after the wait ends the bring-up. A positive one goes back to the
    // top, where ready posts the start and busy waits again.
    if (Applet_ReadVmStatus(&g_names) <= 0) return kStatusFailed;
  }
}

// Windows-1252 bytes 0x80-0x9F; the rest are their Latin-1 values.
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

int32_t Applet_AnsiToStatus(const uint8_t* text, uint32_t size, char16_t* out) {
  int32_t n = 0;
  // Byte 0x80 takes table entry 0, the euro sign U+20AC, while 0x41 stays U+0041. No terminator is
  // written, so the caller adds it. A zero byte is copied like the others, and Paint then stops at
  // it.
  for (uint32_t i = 0; i < size && n < kAppletStatusUnits - 1; ++i) {
    const uint8_t c = text[i];
    out[n++] = c >= 0x80 && c < 0xA0 ? k1252High[c - 0x80] : char16_t(c);
  }
  return n;
}

bool Applet_ParseOpenRequest(const void* data, uint32_t size, std::string* url,
                             std::string* target) {
  const auto* bytes = static_cast<const char*>(data);
  const void* first = bytes ? std::memchr(bytes, 0, size) : nullptr;
  if (!first) return false;
  const uint32_t target_at = uint32_t(static_cast<const char*>(first) - bytes) + 1;
  if (!std::memchr(bytes + target_at, 0, size - target_at)) return false;
  url->assign(bytes);
  target->assign(bytes + target_at);
  return true;
}

bool Applet_MayOpenUrl(const char* url) {
  // As a URL parser reads the scheme: leading blanks and control bytes
  // skipped, tabs and line breaks inside it dropped, case folded.
  while (*url && static_cast<unsigned char>(*url) <= 0x20) ++url;
  std::string scheme;
  // " Java\tScript:x" yields "javascript" and stops at the colon, so it is refused. The limit of
  // 16 characters bounds the copy and still exceeds the 10 of the scheme looked for. An address
  // without a colon has no scheme and passes.
  for (; *url && *url != ':' && scheme.size() < 16; ++url) {
    char c = *url;
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    scheme += c;
  }
  return !(*url == ':' && scheme == "javascript");
}

intptr_t Applet_OnWindowCopyData(HWND window, uintptr_t tag, const void* data, uint32_t size,
                                 uint32_t sender) {
  // Only the VM may reach the window, and only with the two requests it
  // makes: the process this library started, or one running the VM program
  // (started by an earlier load of the library).
  const bool vm = sender != 0 && (sender == g_vm_process ||
                                  Dev_IsProcessOfProgram(sender, Applet_VmProgramPath().c_str()));
  // The sender != 0 test matters because g_vm_process is itself 0 until a VM has been started, and
  // a sender of 0 would match it.
  if (!vm || !IsWindow(window)) return 0;
  if (tag != APPLET_COPY_OPEN_URL && tag != APPLET_COPY_STATUS) return 0;
  COPYDATASTRUCT copy{tag, size, const_cast<void*>(data)};
  // The send is synchronous, so the structure on this stack and the data it points to outlast
  // their use in WindowProc.
  return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
}

uint32_t& Applet_VmProcessId() {
  return g_vm_process;
}

AppletInstance* Applet_FirstInstance() {
  return g_instances;
}

const char16_t* Applet_WindowStatus(HWND window) {
  if (!window || !IsWindow(window)) return nullptr;
  char16_t name[32] = {};
  GetClassNameW(window, name, 32);
  // The class is checked before the user data is read, since in another class's window that value
  // need not be a WindowData pointer. The text returned lives only until the window is destroyed.
  if (std::u16string(name) != kClassName) return nullptr;
  const WindowData* data = DataOf(window);
  return data ? data->status : nullptr;
}

HWND Applet_WindowOfId(uint32_t window_id) {
  for (AppletInstance* r = g_instances; r; r = r->next)
    if (r->window && r->window_id == window_id) return r->window;
  return nullptr;
}

NPError Applet_New(NPMIMEType, NPP instance, uint16_t, int16_t argc, char* argn[], char* argv[],
                   NPSavedData*) {
  if (!instance) return NPERR_GENERIC_ERROR;
  const intptr_t* services = Services(instance);
  if (!services) {
    instance->pdata = nullptr;
    return NPERR_GENERIC_ERROR;
  }
  auto* record = static_cast<AppletInstance*>(std::calloc(1, sizeof(AppletInstance)));
  if (!record) {
    instance->pdata = nullptr;
    return NPERR_GENERIC_ERROR;
  }
  record->instance = instance;
  // Listed before it is filled, so each failure below can go through Fail, which unlinks and frees
  // whatever has been built.
  record->next = g_instances;
  g_instances = record;

  using CopyFn = char* (*)(NPP);
  auto copy_url = reinterpret_cast<CopyFn>(services[PLUGIN_SERVICE_DOCUMENT_URL]);
  char* url = copy_url ? copy_url(instance) : nullptr;
  if (!url) {
    Diagnostic("ERROR : pInstance->documentUrl == nil.");
    return Fail(instance, record);
  }
  // The browser's string goes back through its own memfree, so the record keeps a copy that
  // FreeRecord can release.
  record->document_url = CopyText(url);
  if (g_browser->memfree) g_browser->memfree(url);
  if (!record->document_url) {
    Diagnostic("ERROR : memory full .");
    return Fail(instance, record);
  }

  const int32_t count = argc > 0 ? argc : 0;
  // The extra entry keeps the allocation non-empty for an element without arguments, where a null
  // from calloc could otherwise pass for a memory shortage.
  record->params = static_cast<char**>(std::calloc(size_t(count) + 1, sizeof(char*)));
  if (!record->params) {
    Diagnostic("ERROR : memory full .");
    return Fail(instance, record);
  }
  bool has_code = false;
  // Arguments become "name=value" strings in page order, "code" and "codebase" being also kept
  // apart. A null value gives "name=", but a null "code" fails the applet.
  for (int32_t i = 0; i < count; ++i) {
    const char* name = argn ? argn[i] : nullptr;
    const char* value = argv ? argv[i] : nullptr;
    if (IsKeyword(name, "code")) {
      if (!value) return Fail(instance, record);
      // A repeated "code" replaces the earlier copy, so the last one counts, though both stay in
      // params.
      std::free(record->code);
      record->code = CopyText(value);
      if (!record->code) return Fail(instance, record);
      has_code = true;
    } else if (IsKeyword(name, "codebase")) {
      // An empty "codebase" or "archive" is left out of params altogether, so it neither replaces
      // an earlier value nor reaches the VM as a blank one.
      if (!value || !*value) continue;
      std::free(record->codebase);
      record->codebase = CopyText(value);
      if (!record->codebase) return Fail(instance, record);
    } else if (IsKeyword(name, "archive")) {
      if (!value || !*value) continue;
    }
    char* pair = Pair(name, value);
    if (!pair) {
      Diagnostic("ERROR : memory full .");
      return Fail(instance, record);
    }
    // The index is param_count, not i, so skipped arguments leave no gaps.
    record->params[record->param_count++] = pair;
  }
  if (!has_code) return Fail(instance, record);
  record->applet_id = g_next_applet_id++;
  // When the counter wraps, 0 is drawn once and the next id, 1, is taken instead.
  if (record->applet_id == 0) record->applet_id = g_next_applet_id++;
  record->reserved = 0;
  record->width = -1;
  record->height = -1;
  // Set only after the record is complete; the failing paths above leave pdata null.
  instance->pdata = record;
  return NPERR_NO_ERROR;
}

namespace {

// This library's child window in the plug-in's window, null none.
HWND ChildWindowIn(HWND parent) {
  for (HWND w = parent ? GetWindow(parent, GW_CHILD) : nullptr; w; w = GetWindow(w, GW_HWNDNEXT)) {
    char16_t name[std::size(kClassName)] = {};
    if (GetClassNameW(w, name, int32_t(std::size(name))) > 0 &&
        std::char_traits<char16_t>::compare(name, kClassName, std::size(kClassName)) == 0)
      return w;
  }
  return nullptr;
}

// The applet's area fills the plug-in's window at each size the browser
// gives it: the window is made at the size the element asks for, and the
// page's layout may then give its box another (lengths scaled for a large
// screen, a percentage of the line). An area that shows an error follows
// too, though its applet record is gone.
void FitChildWindow(HWND child, const NPWindow* window) {
  // The browser's sizes are unsigned, so they are capped at INT32_MAX: 0x90000000 would otherwise
  // turn into a negative width.
  if (child)
    MoveWindow(child, 0, 0, int32_t(std::min<uint32_t>(window->width, INT32_MAX)),
               int32_t(std::min<uint32_t>(window->height, INT32_MAX)), 1);
}

}  // namespace

NPError Applet_SetWindow(NPP instance, NPWindow* window) {
  auto* record = instance ? static_cast<AppletInstance*>(instance->pdata) : nullptr;
  if (!window) return NPERR_GENERIC_ERROR;
  if (!record) {
    // After a failed start the record is gone but the error window is not, so it is found by its
    // class and resized. The call still reports an error.
    FitChildWindow(ChildWindowIn(static_cast<HWND>(window->window)), window);
    return NPERR_GENERIC_ERROR;
  }
  const intptr_t* services = Services(instance);
  if (!services) return Fail(instance, record);
  record->width = int32_t(window->width);
  if (record->window) {
    record->height = int32_t(window->height);
    FitChildWindow(record->window, window);
    uint8_t payload[12];
    // Three 32-bit words, low byte first: applet 1 at 240 by 60 becomes 01 00 00 00, F0 00 00 00,
    // 3C 00 00 00.
    const uint32_t words[3] = {record->applet_id, uint32_t(record->width),
                               uint32_t(record->height)};
    for (int i = 0; i < 3; ++i)
      for (int b = 0; b < 4; ++b) payload[4 * i + b] = uint8_t(words[i] >> (8 * b));
    if (Applet_PostMessage(&g_queue, APPLET_MSG_RESIZE, payload, sizeof payload) == APPLET_OK)
      return NPERR_NO_ERROR;
    return Fail(instance, record);
  }
  record->height = int32_t(window->height);
  record->window = Applet_MakeWindow(static_cast<HWND>(window->window), record->width, record->height);
  // Filled in before BringUp, because the start block is written from this record. Without a
  // window or a receiver the id stays 0.
  if (const WindowData* data = DataOf(record->window)) record->window_id = data->id;
  const char16_t* error = BringUp(record, services);
  if (!error) return NPERR_NO_ERROR;
  // The error goes to the window first, because Fail frees the record that holds its handle.
  ShowError(record->window, error);
  return Fail(instance, record);
}

NPError Applet_Destroy(NPP instance, NPSavedData**) {
  auto* record = instance ? static_cast<AppletInstance*>(instance->pdata) : nullptr;
  if (!record) return NPERR_GENERIC_ERROR;
  Unlink(record);
  if (!Services(instance)) return NPERR_GENERIC_ERROR;
  if (record->window) {
    SetFocus(record->window);
    ShowWindow(record->window, SW_HIDE);
  }
  NPError result = NPERR_NO_ERROR;
  // Only a ready VM is told to end the applet. In other states no message is sent and the result
  // stays NPERR_NO_ERROR.
  if (Applet_ReadVmStatus(&g_names) == APPLET_VM_READY) {
    uint8_t payload[4];
    for (int b = 0; b < 4; ++b) payload[b] = uint8_t(record->applet_id >> (8 * b));
    if (Applet_SendMessage(&g_queue, APPLET_MSG_DESTROY, payload, sizeof payload) != APPLET_OK)
      result = NPERR_GENERIC_ERROR;
  }
  record->window = nullptr;
  FreeRecord(record);
  instance->pdata = nullptr;
  return result;
}

// The stream entries: the plug-in reads no stream.
namespace {
NPError NewStream(NPP, NPMIMEType, NPStream*, uint8_t, uint16_t*) {
  return NPERR_NO_ERROR;
}
NPError DestroyStream(NPP, NPStream*, NPReason) {
  return NPERR_NO_ERROR;
}
void StreamAsFile(NPP, NPStream*, const char*) {}
int32_t WriteReady(NPP, NPStream*) {
  // Offers a fixed 65536 bytes, and Write reports each block as taken in full without reading it,
  // so a stream sent anyway does not stall.
  return 65536;
}
int32_t Write(NPP, NPStream*, int32_t, int32_t len, void*) {
  return len;
}
int16_t HandleEvent(NPP, void*) {
  return 1;
}
}  // namespace

NPError Applet_GetEntryPoints(NPPluginFuncs* funcs) {
  if (!funcs) return NPERR_GENERIC_ERROR;
  // Saved because the assignment below clears the whole table. A caller that left it at 0 gets the
  // size of the table as built here.
  const uint16_t size = funcs->size;
  *funcs = NPPluginFuncs{};
  funcs->size = size ? size : uint16_t(sizeof(NPPluginFuncs));
  funcs->version = 0;
  funcs->newp = Applet_New;
  funcs->destroy = Applet_Destroy;
  funcs->setwindow = Applet_SetWindow;
  funcs->newstream = NewStream;
  funcs->destroystream = DestroyStream;
  funcs->asfile = StreamAsFile;
  funcs->writeready = WriteReady;
  funcs->write = Write;
  funcs->event = HandleEvent;
  return NPERR_NO_ERROR;
}

NPError Applet_Initialize(NPNetscapeFuncs* browser) {
  g_browser = browser;
  g_instances = nullptr;
  // The names must exist before Applet_OpenQueue, which takes them as input, and before BringUp
  // reads the VM status through them.
  Applet_BuildNames(&g_names);
  return Applet_OpenQueue(&g_names, &g_queue) == APPLET_OK ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
}

// UnregisterClassW fails while a window of the class still exists. The flag then stays true, so
// Applet_MakeWindow goes on using the class and does not try to register the name twice.
NPError Applet_Shutdown() {
  Applet_CloseQueue(&g_queue);
  g_instances = nullptr;
  // The class names this library's window procedure: a later load of the
  // library registers it again.
  if (g_class_registered && UnregisterClassW(kClassName, nullptr)) g_class_registered = false;
  return NPERR_NO_ERROR;
}
