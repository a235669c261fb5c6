// The applet plug-in's two doors to outside bytes. First byte even: the
// queue writer over a shared page whose counters and records are the
// input's, then records of the input's types, kinds and sizes: each write
// either appends exactly one record inside the page or leaves the page
// untouched. First byte odd: a data-copy request (tag, sender, bytes) to an
// applet's window: only the VM's 1001 and 1002 act, a page opens only from a
// well-formed request without a javascript: URL, and the status line stays
// within its buffer.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "appletplug/applet_plugin.h"
#include "appletplug/vm_link.h"
#include "device/device.h"
#include "device/ui/driver.h"

namespace {

constexpr uint32_t kVm = 77;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Copied bytewise because a record may start at an offset that is not a multiple of four.
uint32_t Get32(const uint8_t* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  // Little-endian, n at most 4: bytes 34 12 give 0x1234. Input that runs out reads as zeros, so
  // callers test `at` themselves.
  uint32_t Take(size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n && at < size; ++i) v |= uint32_t(data[at++]) << (8 * i);
    return v;
  }
};

int g_opened = 0;
std::string g_last_url;

NPError GetUrl(NPP, const char* url, const char*) {
  ++g_opened;
  g_last_url = url;
  return 0;
}
char* DocumentUrl(NPP) {
  // Comes from malloc to match MemFree, which the plug-in is given; 8 bytes are the seven
  // characters and the terminator.
  char* copy = static_cast<char*>(std::malloc(8));
  std::memcpy(copy, "http://", 8);
  return copy;
}
// The first word is the table's own size in bytes, the second the one service offered; the rest
// are zero.
const intptr_t kServices[16] = {intptr_t(sizeof(intptr_t) * 16),
                                reinterpret_cast<intptr_t>(DocumentUrl)};
NPError GetValue(NPP, int32_t variable, void* value) {
  if (variable != NPN_VARIABLE_SERVICES) return 1;
  *static_cast<const intptr_t**>(value) = kServices;
  return 0;
}
void MemFree(void* p) { std::free(p); }

std::string g_root;
void RemoveRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(g_root, ignored);
}
LRESULT ParentProc(HWND w, uint32_t m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// An applet's window with its record, made once.
HWND Window() {
  // The initialiser runs on the first call only, so later inputs in the same process share this
  // window and whatever status text earlier ones left.
  static HWND window = [] {
    char pattern[] = "/tmp/larkspan-fuzz-XXXXXX";
    Check(mkdtemp(pattern) != nullptr);
    g_root = pattern;
    atexit(RemoveRoot);
    Check(Dev_SetRoot(g_root) == 1);
    Check(Drv_Start(240, 320) == 1);
    static NPNetscapeFuncs funcs{};
    funcs.size = sizeof funcs;
    funcs.geturl = GetUrl;
    funcs.memfree = MemFree;
    funcs.getvalue = GetValue;
    Check(Applet_Initialize(&funcs) == 0);
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = u"FuzzParent";
    RegisterClassW(&wc);
    HWND parent = CreateWindowExW(0, u"FuzzParent", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, 0,
                                  nullptr, nullptr);
    static NPP_t npp{};
    char code[] = "code", value[] = "A";
    char* names[] = {code};
    char* values[] = {value};
    char type[] = "application/x-java";
    Check(Applet_New(type, &npp, NP_EMBED, 1, names, values, nullptr) == 0);
    auto* record = static_cast<AppletInstance*>(npp.pdata);
    record->window = Applet_MakeWindow(parent, 100, 50);
    Check(record->window != nullptr);
    // Makes kVm the process whose requests count, which CopyData relies on when it picks a sender.
    Applet_VmProcessId() = kVm;
    return record->window;
  }();
  return window;
}

void Queue(Input in) {
  std::vector<uint8_t> page(kAppletQueueBytes, 0);
  // The page takes its bytes first, so an input that ends within them reaches no write.
  for (size_t i = 0; i < page.size() && in.at < in.size; ++i) page[i] = in.data[in.at++];
  // Larger than the whole page, so that some lengths cannot fit even when the queue is empty.
  std::vector<uint8_t> payload(kAppletQueueBytes + 64, 0xA5);
  for (int writes = 0; writes < 64 && in.at < in.size; ++writes) {
    const uint32_t type = in.Take(2);
    const uint32_t kind = in.Take(1) & 1 ? APPLET_RECORD_SENT : APPLET_RECORD_POSTED;
    const uint32_t n = in.Take(2) % uint32_t(payload.size());
    const std::vector<uint8_t> before = page;
    // Read before the write, as the checks below compare the new counters with these.
    const uint32_t count = Get32(page.data()), used = Get32(page.data() + 4);
    const int32_t r = Applet_WriteQueueRecord(page.data(), type, kind, payload.data(), n);
    if (r != 0) {
      // A refused write must leave every byte as it was, counters included.
      Check(r == APPLET_ERR_SYSTEM && page == before);
      continue;
    }
    const uint32_t stored = Applet_StoredLength(kind, n);
    Check(used + stored + kAppletRecordExtra <= kAppletQueueBytes - kAppletQueueHead);
    Check(Get32(page.data()) == count + 1);
    Check(Get32(page.data() + 4) == used + stored + kAppletRecordExtra);
    // Records start after the 8 bytes of counters: with 100 bytes used, the new type is at 108 and
    // its stored length at 120.
    Check(Get32(page.data() + 8 + used) == type && Get32(page.data() + 8 + used + 12) == stored);
    Check(std::memcmp(page.data() + 8, before.data() + 8, used) == 0);  // earlier records kept
  }
}

void CopyData(Input in) {
  HWND window = Window();
  // The last three tags must do nothing, even when the VM sends them.
  static const uintptr_t kTags[] = {APPLET_COPY_OPEN_URL, APPLET_COPY_STATUS, 1025, 1026, 0};
  const uintptr_t tag = kTags[in.Take(1) % 5];
  const uint32_t sender = in.Take(1) & 1 ? kVm : kVm + 1;
  const uint8_t* bytes = in.data + in.at;
  const uint32_t size = uint32_t(in.size - in.at);
  // Kept as a copy, since handling the message may change the text behind the returned pointer.
  const std::u16string before = Applet_WindowStatus(window);
  g_opened = 0;
  Applet_OnWindowCopyData(window, tag, size ? bytes : nullptr, size, sender);
  const char16_t* status = Applet_WindowStatus(window);
  // Strictly less, so the terminator fits as well.
  Check(status != nullptr && std::char_traits<char16_t>::length(status) < kAppletStatusUnits);
  const bool acts = sender == kVm;
  // A status request from the VM may or may not change the line, so only its length is checked
  // then.
  if (!acts || tag != APPLET_COPY_STATUS) Check(before == status);
  std::string url, target;
  // The expected outcome comes from the plug-in's own parser and URL test, so this checks that the
  // window obeys them, not that they are right.
  const bool well_formed = Applet_ParseOpenRequest(bytes, size, &url, &target);
  // Exactly one page opens when all four conditions hold, and none otherwise.
  Check(g_opened == (acts && tag == APPLET_COPY_OPEN_URL && well_formed &&
                     Applet_MayOpenUrl(url.c_str()) ? 1 : 0));
  if (g_opened) Check(g_last_url == url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  // Starts at 1 to skip the selecting byte. Bytes 03 00 01 pick CopyData, the open-URL tag and the
  // VM as sender; what follows is the request.
  Input in{data, size, 1};
  if (data[0] & 1)
    CopyData(in);
  else
    Queue(in);
  return 0;
}
