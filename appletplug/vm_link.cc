/*
 * Connects the plug-in to a separate VM process through named kernel objects and a shared
 * 4096-byte page. The names are built first; with them a caller probes the VM, waits for its
 * status to change and opens the queue. Posting and sending both take the queue mutex and go
 * through Append, and sending also holds the send mutex until the reply comes. A start block is
 * measured first and then written into memory the caller provides. Starting the VM turns the
 * browser's proxy settings into a command line. The wait limits are the one piece of state kept
 * here between calls.
 */
#include "appletplug/vm_link.h"

#include <cstdio>
#include <cstring>

#include "appletplug/applet_plugin.h"
#include "device/kernel.h"
#include "device/process.h"

namespace {

constexpr uint32_t kPathUnits = 260;
constexpr char16_t kVmProgram[] = u"\\cdc\\bin\\cvm.exe";
constexpr char16_t kVmFallback[] = u"\\Program Files\\cdc\\bin\\cvm";
// The leading blank separates these options from a proxy option placed before them.
constexpr char16_t kVmOptions[] = u" -Xnologo -Xappletmanager:PLUGIN ";

// The slot must have room for kAppletNameUnits units. Longer names are cut to 63 so that the
// terminator fits; "CVM_INST_MUTEX_" with "PLUGIN" takes 21.
void Name(char16_t* slot, const char16_t* prefix) {
  const std::u16string text = std::u16string(prefix) + u"PLUGIN";
  const size_t n = text.size() < size_t(kAppletNameUnits) ? text.size() : kAppletNameUnits - 1;
  std::memcpy(slot, text.data(), n * sizeof(char16_t));
  slot[n] = 0;
}

// Writing byte by byte gives little-endian order on any host and needs no alignment, which matters
// because a sent record may have any length and so shift the records after it.
void Put32(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value), at[1] = uint8_t(value >> 8);
  at[2] = uint8_t(value >> 16), at[3] = uint8_t(value >> 24);
}

// The volatile pointer makes each call read the shared bytes exactly once, so a value that was
// checked is the value that is used.
uint32_t Get32(const volatile uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Clearing the handle makes a second close do nothing.
void Close(DevHandle* handle) {
  if (*handle) CloseHandle(*handle);
  *handle = 0;
}

// A queue wait: 0, -12 abandoned or failed, -13 ran out.
int32_t Take(DevHandle object, uint32_t milliseconds) {
  switch (WaitForSingleObject(object, milliseconds)) {
    case WAIT_OBJECT_0:
      return APPLET_OK;
    case WAIT_TIMEOUT:
      return APPLET_ERR_QUEUE_TIMEOUT;
    default:
      return APPLET_ERR_SYSTEM;
  }
}

// Appends the record under the queue mutex (held by the caller).
int32_t Append(AppletQueue* queue, uint32_t type, uint32_t kind, const void* payload, uint32_t n) {
  void* view = MapViewOfFile(queue->mapping, FILE_MAP_WRITE, 0, 0, kAppletQueueBytes);
  if (!view) return APPLET_ERR_SYSTEM;
  const int32_t written =
      Applet_WriteQueueRecord(static_cast<uint8_t*>(view), type, kind, payload, n);
  if (written == APPLET_OK) {
    // A reply that came after an earlier send had given up may still be standing in this event. It
    // must be cleared before the data event is set, because the VM may answer at once and a later
    // reset would wipe out the real reply.
    if (kind == APPLET_RECORD_SENT) ResetEvent(queue->reply_event);
    SetEvent(queue->data_event);
  }
  UnmapViewOfFile(view);
  return written;
}

size_t Length(const char* text) {
  return text ? std::strlen(text) : 0;
}

// Appends a string at *at and records its offset; absent strings take no room.
uint32_t PutString(uint8_t* block, uint32_t* at, const char* text) {
  // Strings start after the 44-byte head, so 0 cannot be a real offset and can mean "absent".
  if (!text) return 0;
  const uint32_t offset = *at;
  const size_t n = std::strlen(text) + 1;
  std::memcpy(block + offset, text, n);
  *at += uint32_t(n);
  return offset;
}

using CopyFn = char* (*)(NPP);
using NumberFn = int32_t (*)(NPP);

// A browser copy taken over (released with NPN_MemFree): false without memory.
bool TakeCopy(NPNetscapeFuncs* browser, char* copy, std::string* out) {
  // No copy is not an error: the output stays as it was.
  if (!copy) return true;
  bool ok = true;
  // The exception is caught here so that the browser's copy is released below in either case.
  try {
    out->assign(copy);
  } catch (...) {
    ok = false;
  }
  if (browser && browser->memfree) browser->memfree(copy);
  return ok;
}

}  // namespace

// The two processes find each other's objects through these strings alone; changing a prefix on
// one side would give each side an object of its own, and neither would see the other.
void Applet_BuildNames(AppletNames* names) {
  Name(names->status_mutex, u"CVM_INST_MUTEX_");
  Name(names->status_mapping, u"CVM_INST_MMAP_");
  Name(names->status_event, u"CVM_INST_EVENT_");
  Name(names->queue_mapping, u"CVMPI_MMAP_");
  Name(names->data_event, u"CVMPI_EVENT_");
  Name(names->ok_event, u"CVMPI_OKEVT_");
  Name(names->queue_mutex, u"CVMPI_MUTEX_");
  Name(names->send_mutex, u"CVMPI_SENDEVT_");
  Name(names->reply_event, u"CVMPI_SENDMTX_");
}

// One object for the whole process: a change made through the reference applies to later calls.
AppletWaitLimits& Applet_WaitLimits() {
  static AppletWaitLimits limits;
  return limits;
}

int32_t Applet_OpenQueue(const AppletNames* names, AppletQueue* queue) {
  *queue = AppletQueue{};
  // In the order the VM expects them to appear.
  queue->mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, PAGE_READWRITE | SEC_COMMIT, 0,
                                      kAppletQueueBytes, names->queue_mapping);
  // Each step runs only if the one before gave a handle, so a reply_event at the end proves that
  // all six exist.
  if (queue->mapping) queue->data_event = CreateEventW(0, 0, names->data_event);
  if (queue->data_event) queue->ok_event = CreateEventW(0, 0, names->ok_event);
  if (queue->ok_event) queue->queue_mutex = CreateMutexW(0, names->queue_mutex);
  if (queue->queue_mutex) queue->send_mutex = CreateMutexW(0, names->send_mutex);
  // Unlike the other two events this one is manual-reset: it stays set until ResetEvent, which
  // Append and Applet_SendMessage call.
  if (queue->send_mutex) queue->reply_event = CreateEventW(1, 0, names->reply_event);
  if (queue->reply_event) return APPLET_OK;
  Applet_CloseQueue(queue);
  return APPLET_ERR_SYSTEM;
}

// Accepts a partly opened queue, since Close skips zero handles, and leaves all six at zero.
void Applet_CloseQueue(AppletQueue* queue) {
  for (DevHandle* h : {&queue->queue_mutex, &queue->data_event, &queue->mapping, &queue->ok_event,
                       &queue->reply_event, &queue->send_mutex})
    Close(h);
}

int32_t Applet_ReadVmStatus(const AppletNames* names) {
  // Asks for ownership at creation. If the mutex already existed, that request is ignored and this
  // is just one more handle to it.
  DevHandle mutex = CreateMutexW(1, names->status_mutex);
  if (!mutex) return APPLET_ERR_SYSTEM;
  // The last error tells "made" from "opened", so no other system call may come between
  // CreateMutexW and this test.
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    // Made here: no VM holds it. Closing the one handle removes it again.
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return APPLET_ERR_NO_VM;
  }
  int32_t status = APPLET_ERR_SYSTEM;
  DevHandle mapping =
      CreateFileMappingW(INVALID_HANDLE_VALUE, PAGE_READWRITE | SEC_COMMIT, 0, 4, names->status_mapping);
  if (mapping) {
    if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 4)) {
      status = int32_t(Get32(static_cast<const volatile uint8_t*>(view)));
      UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
  }
  ReleaseMutex(mutex);  // a mutex only opened is not owned: nothing to release
  CloseHandle(mutex);
  return status;
}

// The result says that the status changed, not what it became; the caller has to read the word
// again. The event is auto-reset, so a signal given earlier and not yet consumed ends the wait at
// once.
int32_t Applet_WaitVmStatus(const AppletNames* names, uint32_t milliseconds) {
  DevHandle event = CreateEventW(0, 0, names->status_event);
  if (!event) return APPLET_ERR_SYSTEM;
  const uint32_t waited = WaitForSingleObject(event, milliseconds);
  CloseHandle(event);
  return waited == WAIT_TIMEOUT || waited == WAIT_FAILED ? APPLET_ERR_SYSTEM : APPLET_OK;
}

int32_t Applet_PostMessage(AppletQueue* queue, uint32_t type, const void* payload, uint32_t n) {
  const int32_t taken = Take(queue->queue_mutex, Applet_WaitLimits().queue);
  if (taken != APPLET_OK) return taken;
  const int32_t written = Append(queue, type, APPLET_RECORD_POSTED, payload, n);
  ReleaseMutex(queue->queue_mutex);
  return written;
}

// The send mutex is taken before the queue mutex and held until the reply, so one reply event
// serves one sender at a time. Each of the three waits has the full limit, so with 30000 ms a call
// can last about 90 s.
int32_t Applet_SendMessage(AppletQueue* queue, uint32_t type, const void* payload, uint32_t n) {
  const uint32_t limit = Applet_WaitLimits().queue;
  int32_t result = Take(queue->send_mutex, limit);
  if (result != APPLET_OK) return result;
  result = Take(queue->queue_mutex, limit);
  if (result == APPLET_OK) {
    result = Append(queue, type, APPLET_RECORD_SENT, payload, n);
    // The queue mutex must be free before the reply is awaited, because the VM needs it to take
    // the record out.
    ReleaseMutex(queue->queue_mutex);
    if (result == APPLET_OK) {
      result = Take(queue->reply_event, limit);
      if (result == APPLET_OK) ResetEvent(queue->reply_event);
    }
  }
  ReleaseMutex(queue->send_mutex);
  return result;
}

// Setting the low three bits and adding 1 always moves up: 12 becomes 16, 16 becomes 24 and 0
// becomes 8.
uint32_t Applet_StoredLength(uint32_t kind, uint32_t n) {
  return kind == APPLET_RECORD_POSTED ? (n | 7u) + 1 : n;
}

int32_t Applet_WriteQueueRecord(uint8_t* page, uint32_t type, uint32_t kind, const void* payload,
                                uint32_t n) {
  // The VM shares the page: read each counter once and trust neither.
  const volatile uint8_t* shared = page;
  const uint32_t count = Get32(shared);
  const uint32_t used = Get32(shared + 4);
  constexpr uint32_t kRoom = kAppletQueueBytes - kAppletQueueHead;
  // 4088 / 20 gives 204, more records than could ever lie in the page, even empty ones.
  constexpr uint32_t kMaxRecords = kRoom / kAppletRecordExtra;
  // Bounding n here keeps the rounding in Applet_StoredLength from wrapping, and bounding used
  // keeps kRoom - used from going below zero.
  if (used > kRoom || count >= kMaxRecords || n > kRoom) return APPLET_ERR_SYSTEM;
  const uint32_t stored = Applet_StoredLength(kind, n);
  // In an empty queue a posted payload can have at most 4063 bytes: stored as 4064 it takes 4084
  // of the 4088, while 4064 would be stored as 4072 and need 4092. A sent one can have 4068.
  if (uint64_t(stored) + kAppletRecordExtra > kRoom - used) return APPLET_ERR_SYSTEM;
  uint8_t* record = page + kAppletQueueHead + used;
  Put32(record, type);
  Put32(record + 4, kind);
  Put32(record + 8, 0);
  Put32(record + 12, stored);
  // Only n bytes are copied; the padding and the 4 bytes after the payload keep what the page held
  // before. With n at 0 the payload may be null.
  if (n) std::memcpy(record + kAppletRecordHead, payload, n);
  // The counters move last, once the record's bytes are in place.
  Put32(page, count + 1);
  Put32(page + 4, used + stored + kAppletRecordExtra);
  return APPLET_OK;
}

// Must count exactly what Applet_WriteStartBlock writes. With code "A.class", no codebase, the URL
// "u" and one parameter "a=b" it is 44 + 4 + 8 + 2 + 4 = 62. A null code, codebase or URL adds
// nothing, but a null parameter adds 1 for its NUL.
uint32_t Applet_StartBlockSize(const AppletInstance* r) {
  uint64_t size = kAppletStartHead + 4ull * uint32_t(r->param_count);
  for (const char* s : {r->code, r->codebase, r->document_url})
    if (s) size += Length(s) + 1;
  for (int32_t i = 0; i < r->param_count; ++i) size += Length(r->params[i]) + 1;
  // A total beyond 32 bits is held at the maximum, so it cannot wrap to a small size.
  return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(size);
}

// The block must have the size Applet_StartBlockSize gives; nothing is checked here. Strings
// follow the offset table in the order of the PutString calls, each of which advances at: in the
// example of 62 bytes the code is at 48, the URL at 56 and the parameter at 58.
void Applet_WriteStartBlock(const AppletInstance* r, uint8_t* block) {
  const uint32_t n = uint32_t(r->param_count);
  uint32_t at = kAppletStartHead + 4 * n;
  Put32(block, r->applet_id);
  Put32(block + 4, r->window_id);
  Put32(block + 8, uint32_t(r->width));
  Put32(block + 12, uint32_t(r->height));
  Put32(block + 16, PutString(block, &at, r->code));
  Put32(block + 20, PutString(block, &at, r->codebase));
  Put32(block + 24, PutString(block, &at, r->document_url));
  Put32(block + 28, n);
  Put32(block + 32, kAppletStartHead);
  Put32(block + 36, 0);
  Put32(block + 40, 0);
  for (uint32_t i = 0; i < n; ++i) {
    // A null parameter is written as an empty string, so its table entry still points to a string.
    const char* param = r->params[i] ? r->params[i] : "";
    Put32(block + kAppletStartHead + 4 * i, PutString(block, &at, param));
  }
}

int32_t Applet_ReadProxyInfo(const intptr_t* services, NPNetscapeFuncs* browser, NPP instance,
                             AppletProxyInfo* info) {
  *info = AppletProxyInfo{};
  auto number = [&](int32_t word) {
    auto fn = reinterpret_cast<NumberFn>(services[word]);
    return fn ? fn(instance) : 0;
  };
  // Only the low byte of the answer counts, so 0x100 reads as no proxy. In that case the other
  // services are not called and the strings stay empty.
  info->use_proxy = number(PLUGIN_SERVICE_USE_PROXY) & 0xFF;
  if (!info->use_proxy) return APPLET_OK;
  for (auto [word, out] : {std::pair<int32_t, std::string*>{PLUGIN_SERVICE_PROXY_HOST, &info->host},
                           {PLUGIN_SERVICE_NO_PROXY_HOSTS, &info->no_proxy}}) {
    auto fn = reinterpret_cast<CopyFn>(services[word]);
    if (fn && !TakeCopy(browser, fn(instance), out)) {
      std::fprintf(stderr, "ERROR : memory full .\n");
      return APPLET_ERR_NO_MEMORY;
    }
  }
  const int32_t port = number(PLUGIN_SERVICE_HTTP_PROXY_PORT);
  // Port 0 leaves the string empty, and the command line then has no port option.
  if (port != 0) info->port = std::to_string(port);
  return APPLET_OK;
}

bool Applet_IsSafeProxyValue(const std::string& value) {
  if (value.empty() || value[0] == '-') return false;
  // As unsigned char, bytes from 0x80 up match none of the ranges; what passes is ASCII and can be
  // widened unit by unit.
  for (unsigned char c : value) {
    const bool name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    const bool separator = c == ':' || c == '|' || c == ',' || c == ';' || c == '*' || c == '[' ||
                           c == ']' || c == '%';
    if (!name && !separator) return false;
  }
  return true;
}

// The check comes before the option's name is added, so name and value are dropped together. Host
// "proxy" and port "8080" give " -Dhttp.proxyHost=proxy -Dhttp.proxyPort=8080", followed by the
// fixed options.
std::u16string Applet_VmCommandLine(const AppletProxyInfo& info) {
  std::u16string line;
  auto option = [&](const char16_t* name, const std::string& value) {
    if (!Applet_IsSafeProxyValue(value)) return;
    line += name;
    for (unsigned char c : value) line += char16_t(c);
  };
  option(u" -Dhttp.proxyHost=", info.host);
  option(u" -Dhttp.nonProxyHosts=", info.no_proxy);
  option(u" -Dhttp.proxyPort=", info.port);
  return line + kVmOptions;
}

std::u16string Applet_VmProgramPath() {
  char16_t path[kPathUnits] = {};
  const uint32_t n = GetModuleFileNameW(nullptr, path, kPathUnits);
  // A length that fills the buffer means the path was cut, so the folder taken from it would be
  // wrong.
  if (n == 0 || n >= kPathUnits) return kVmFallback;
  std::u16string folder(path, n);
  const size_t cut = folder.find_last_of(u"\\/");
  // "C:\app\b.exe" is cut to "C:\app"; the separator goes too, because kVmProgram starts with one.
  folder.resize(cut == std::u16string::npos ? 0 : cut);
  for (char16_t& c : folder)
    if (c == u'/') c = u'\\';
  return folder + kVmProgram;
}

// Success means that the process was created, not that the VM takes applets; that shows in its
// status word.
int32_t Applet_StartVm(const intptr_t* services, NPNetscapeFuncs* browser, NPP instance,
                       uint32_t* process_id) {
  AppletProxyInfo info;
  const int32_t read = Applet_ReadProxyInfo(services, browser, instance, &info);
  if (read != APPLET_OK) return read;
  const std::u16string program = Applet_VmProgramPath();
  const std::u16string line = Applet_VmCommandLine(info);
  DevProcessInformation process{};
  if (!CreateProcessW(program.c_str(), line.c_str(), CREATE_NEW_CONSOLE, &process))
    return APPLET_ERR_NOT_STARTED;
  // Closing the two handles does not end the process, and its id stays valid in the structure.
  CloseHandle(process.process);
  CloseHandle(process.thread);
  if (process_id) *process_id = process.process_id;
  return APPLET_OK;
}

std::u16string Applet_WindowReceiverName(uint32_t window_id) {
  std::u16string name = u"CVMPI_WINDOW_";
  for (char c : std::to_string(window_id)) name += char16_t(c);
  return name + u"_PLUGIN";
}
