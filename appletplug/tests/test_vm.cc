// A stand-in for the outside Java VM, for tests only: it runs no Java. It
// owns the status objects, takes the records out of the plug-in's queue,
// answers the destroy message, sends each started applet's window a status
// line (1002) and, for a "vmopen" parameter, a page to open (1001), and logs
// what it got, one line a record, to the host file APPLET_TEST_VM_LOG.
//
// APPLET_TEST_VM_MODE: "ready" (the default), "never-ready" (stays at 1),
// "busy" (reports 3 for ever), "flap" (signals changes while at 1),
// "no-answer" (never answers a sent message), "no-drain" (never takes a
// record out). It ends when the named event TESTVM_STOP is set, when the
// process that started it is gone, or after 60 s.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "appletplug/vm_link.h"
#include "device/handover.h"
#include "device/kernel.h"
#include "device/process.h"

namespace {

constexpr int kLifetimeSeconds = 60;
constexpr uint32_t kPollMs = 20;

std::string g_log;

// Opening, appending and closing for each line means a test can read what was logged so far while
// this program still runs. An empty g_log turns logging off.
void Log(const std::string& line) {
  if (g_log.empty()) return;
  if (FILE* f = std::fopen(g_log.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

uint32_t Get32(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void Put32(uint8_t* at, uint32_t value) {
  for (int b = 0; b < 4; ++b) at[b] = uint8_t(value >> (8 * b));
}

struct Record {
  uint32_t type, kind, zero, stored;
  std::vector<uint8_t> payload;
};

// A string of the start block at an offset, bounded by the block.
std::string StringAt(const std::vector<uint8_t>& block, uint32_t offset) {
  // Offset 0 marks a string the writer left out, since real strings start after the block's head;
  // it is logged as "-", as is an offset outside the block.
  if (offset == 0 || offset >= block.size()) return "-";
  const auto* begin = reinterpret_cast<const char*>(block.data() + offset);
  const size_t room = block.size() - offset;
  // strnlen stops at the end of the block, so a string without its NUL is cut there.
  return std::string(begin, strnlen(begin, room));
}

void SendText(uint32_t window_id, uintptr_t tag, const std::string& bytes) {
  intptr_t answer = 0;
  const bool sent = Dev_SendCopyData(Applet_WindowReceiverName(window_id).c_str(), tag, bytes.data(),
                                     uint32_t(bytes.size()), 5000, &answer);
  Log("sent " + std::to_string(tag) + (sent ? " delivered" : " undelivered"));
}

// Reads the layout that Applet_WriteStartBlock produces. The head's length is checked first
// because the fixed offsets up to 32 are read without further checks.
void Started(const Record& r) {
  const std::vector<uint8_t>& b = r.payload;
  if (b.size() < kAppletStartHead) {
    Log("start short");
    return;
  }
  const uint32_t window = Get32(&b[4]);
  const uint32_t n = Get32(&b[28]);
  std::string line = "start id=" + std::to_string(Get32(&b[0])) + " size=" +
                     std::to_string(int32_t(Get32(&b[8]))) + "x" +
                     std::to_string(int32_t(Get32(&b[12]))) + " code=" + StringAt(b, Get32(&b[16])) +
                     " codebase=" + StringAt(b, Get32(&b[20])) + " url=" + StringAt(b, Get32(&b[24])) +
                     " table=" + std::to_string(Get32(&b[32])) + " params=";
  std::string open;
  // The count comes from the block, so the second condition also stops at the last table entry
  // that lies wholly inside it: 52 bytes have room for two entries (44 + 8), and a third would end
  // at 56.
  for (uint32_t i = 0; i < n && kAppletStartHead + 4 * (i + 1) <= b.size(); ++i) {
    const std::string param = StringAt(b, Get32(&b[kAppletStartHead + 4 * i]));
    line += (i ? "|" : "") + param;
    // rfind with position 0 is a prefix test; if several parameters match, the last one wins.
    if (param.rfind("vmopen=", 0) == 0) open = param.substr(7);
  }
  Log(line + " stored=" + std::to_string(r.stored));
  SendText(window, APPLET_COPY_STATUS, "Hello from the VM");
  // Appending '\0' as a char keeps the NULs inside the string, and SendText passes the size, so
  // both terminators are delivered.
  if (!open.empty()) SendText(window, APPLET_COPY_OPEN_URL, open + '\0' + "_self" + '\0');
}

}  // namespace

int main() {
  const char* log = std::getenv("APPLET_TEST_VM_LOG");
  g_log = log ? log : "";
  const char* mode_text = std::getenv("APPLET_TEST_VM_MODE");
  const std::string mode = mode_text ? mode_text : "ready";
  Log("vm " + mode + " line=[" + Dev_Utf16ToUtf8(Dev_GetCommandLine()) + "]");

  AppletNames names;
  Applet_BuildNames(&names);
  // The existence of this mutex is what Applet_ReadVmStatus takes as a running VM, so the handle
  // stays open until the end. It is made unowned so that the plug-in can take it.
  DevHandle running = CreateMutexW(0, names.status_mutex);
  DevHandle status_map =
      CreateFileMappingW(INVALID_HANDLE_VALUE, PAGE_READWRITE | SEC_COMMIT, 0, 4, names.status_mapping);
  DevHandle changed = CreateEventW(0, 0, names.status_event);
  AppletQueue queue;
  DevHandle stop = CreateEventW(1, 0, u"TESTVM_STOP");
  if (!running || !status_map || !changed || !stop || Applet_OpenQueue(&names, &queue) != 0) {
    Log("vm objects failed");
    return 2;
  }
  auto* status = static_cast<uint8_t*>(MapViewOfFile(status_map, FILE_MAP_WRITE, 0, 0, 4));
  // The word is written before the event is set, so a waiter that wakes up reads the new value.
  auto set_status = [&](uint32_t value) {
    Put32(status, value);
    SetEvent(changed);
  };
  if (mode == "busy") {
    // No event is set here, so a wait for a status change gets no signal in this mode.
    Put32(status, APPLET_VM_BUSY);
  } else {
    set_status(APPLET_VM_STARTING);
    if (mode != "never-ready" && mode != "flap") set_status(APPLET_VM_READY);
  }

  // When the starting process ends, this one gets a new parent and getppid() changes, which ends
  // the loop below.
  const pid_t parent = getppid();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kLifetimeSeconds);
  while (std::chrono::steady_clock::now() < end && getppid() == parent &&
         WaitForSingleObject(stop, 0) != WAIT_OBJECT_0) {
    if (mode == "flap") SetEvent(changed);
    // This wait also paces the loop: with no data it returns after 20 ms, and the end conditions
    // are tested again.
    if (WaitForSingleObject(queue.data_event, kPollMs) != WAIT_OBJECT_0) continue;
    if (mode == "no-drain") {
      Log("not drained");
      continue;
    }
    std::vector<Record> records;
    if (WaitForSingleObject(queue.queue_mutex, 5000) != WAIT_OBJECT_0) continue;
    auto* page = static_cast<uint8_t*>(MapViewOfFile(queue.mapping, FILE_MAP_WRITE, 0, 0, 4096));
    if (page) {
      const uint32_t count = Get32(page), used = Get32(page + 4);
      uint32_t at = kAppletQueueHead;
      // 4088 is the page less its 8-byte head; a larger used count means the counters cannot be
      // right, and no record is read.
      for (uint32_t i = 0; i < count && used <= 4088; ++i) {
        if (at + kAppletRecordHead > kAppletQueueHead + used) break;
        Record r{Get32(page + at), Get32(page + at + 4), Get32(page + at + 8),
                 Get32(page + at + 12), {}};
        if (at + kAppletRecordHead + r.stored > kAppletQueueBytes) break;
        r.payload.assign(page + at + kAppletRecordHead, page + at + kAppletRecordHead + r.stored);
        // A record takes its payload plus 20 bytes, 4 more than its head. A destroy record with 4
        // bytes of payload at offset 8 puts the next one at 32.
        at += r.stored + kAppletRecordExtra;
        records.push_back(std::move(r));
      }
      if (at != kAppletQueueHead + used) Log("queue used " + std::to_string(used) + " read " +
                                             std::to_string(at - kAppletQueueHead));
      // Zeroing both counters under the mutex empties the queue, and the next record goes to
      // offset 8 again. The payloads were copied out above.
      Put32(page, 0);
      Put32(page + 4, 0);
      UnmapViewOfFile(page);
    }
    ReleaseMutex(queue.queue_mutex);
    // Records are handled after the mutex is released, so the plug-in can append while SendText
    // waits for a window.
    for (const Record& r : records) {
      const uint8_t* p = r.payload.data();
      if (r.type == APPLET_MSG_START && r.kind == APPLET_RECORD_POSTED) {
        // A posted payload of 12 bytes arrives padded to 16, hence the test for at least 12; the
        // destroy message is sent, not padded, and must be exactly 4.
        Started(r);
      } else if (r.type == APPLET_MSG_RESIZE && r.kind == APPLET_RECORD_POSTED && r.stored >= 12) {
        Log("resize id=" + std::to_string(Get32(p)) + " size=" + std::to_string(Get32(p + 4)) + "x" +
            std::to_string(Get32(p + 8)) + " stored=" + std::to_string(r.stored));
      } else if (r.type == APPLET_MSG_DESTROY && r.kind == APPLET_RECORD_SENT && r.stored == 4) {
        Log("destroy id=" + std::to_string(Get32(p)));
        // This wakes Applet_SendMessage; without it the sender waits until its limit and gets -13.
        if (mode != "no-answer") SetEvent(queue.reply_event);
      } else {
        Log("record " + std::to_string(r.type) + " kind " + std::to_string(r.kind));
      }
    }
  }
  Log("vm ends");
  UnmapViewOfFile(status);
  Applet_CloseQueue(&queue);
  for (DevHandle h : {running, status_map, changed, stop}) CloseHandle(h);
  return 0;
}
