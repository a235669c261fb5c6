// The link between the applet plug-in and the outside Java VM program
// ("<install>\cdc\bin\cvm.exe"): named kernel objects, the VM's status word,
// the 4096-byte message queue the plug-in appends to, the start block of an
// applet, and starting the program with its command line.
//
// Does not: run Java, take records out of the queue (the VM does), or wait
// for the VM process itself (only for its status event). No VM ships with
// the browser; without one an applet's area says so.
//
// Every byte that crosses to the VM is little-endian and 32-bit: the queue
// counters, record heads, start block and payloads. The "instance" word of a
// payload is the applet's 32-bit id, and the start block's window word the
// 32-bit id whose data-copy receiver stands for the applet's window
// (Applet_WindowReceiverName).
#pragma once

#include <cstdint>
#include <string>

#include "device/device.h"
#include "plugins/npapi.h"

struct AppletInstance;

// Results inside the plug-in.
enum : int32_t {
  APPLET_OK = 0,
  APPLET_ERR_NOT_STARTED = -1,   // VM process not created; "code" without a value
  APPLET_ERR_NO_MEMORY = -2,
  APPLET_ERR_NO_CODE = -10,      // no "code" parameter
  APPLET_ERR_NO_VM = -11,        // no VM runs
  APPLET_ERR_SYSTEM = -12,       // an object not made or mapped, an abandoned wait, a status
                                 // wait that ran out, a record that does not fit the queue
  APPLET_ERR_QUEUE_TIMEOUT = -13,  // a queue wait ran out
};

// The VM's status word.
enum : int32_t {
  APPLET_VM_STARTING = 1,
  APPLET_VM_READY = 2,    // takes applets
  APPLET_VM_BUSY = 3,     // look again after a short wait
};

// Message types of the queue, and their record kinds.
enum : uint32_t {
  APPLET_MSG_START = 502,    // posted: the start block
  APPLET_MSG_DESTROY = 504,  // sent: {applet id}
  APPLET_MSG_RESIZE = 505,   // posted: {applet id, width, height}
  APPLET_RECORD_POSTED = 1,  // no answer awaited
  APPLET_RECORD_SENT = 2,    // the sender waits for the reply event
};

// Data-copy tags the VM sends to an applet's window.
enum : uintptr_t {
  APPLET_COPY_OPEN_URL = 1001,  // URL NUL target NUL
  APPLET_COPY_STATUS = 1002,    // status text in the device's ANSI code page
};

constexpr uint32_t kAppletQueueBytes = 4096;
constexpr uint32_t kAppletQueueHead = 8;     // count, used
constexpr uint32_t kAppletRecordHead = 16;   // type, kind, 0, stored length
constexpr uint32_t kAppletRecordExtra = 20;  // queue bytes a record takes beyond its payload
constexpr uint32_t kAppletStartHead = 44;    // start block words before the offset table
constexpr int kAppletNameUnits = 64;

// The object names, each a prefix and "PLUGIN".
struct AppletNames {
  char16_t status_mutex[kAppletNameUnits];    // CVM_INST_MUTEX_: a VM runs
  char16_t status_mapping[kAppletNameUnits];  // CVM_INST_MMAP_: the status word
  char16_t status_event[kAppletNameUnits];    // CVM_INST_EVENT_: the status changed
  char16_t queue_mapping[kAppletNameUnits];   // CVMPI_MMAP_: the queue
  char16_t data_event[kAppletNameUnits];      // CVMPI_EVENT_: a record was written
  char16_t ok_event[kAppletNameUnits];        // CVMPI_OKEVT_: held only
  char16_t queue_mutex[kAppletNameUnits];     // CVMPI_MUTEX_: guards the queue
  char16_t send_mutex[kAppletNameUnits];      // CVMPI_SENDEVT_ (a mutex): one send at a time
  char16_t reply_event[kAppletNameUnits];     // CVMPI_SENDMTX_ (an event): a send was handled
};
void Applet_BuildNames(AppletNames* names);

// The six queue handles, in this order.
struct AppletQueue {
  DevHandle queue_mutex;
  DevHandle data_event;
  DevHandle mapping;
  DevHandle ok_event;
  DevHandle reply_event;
  DevHandle send_mutex;
};

// Wait limits in milliseconds; tests shorten them.
struct AppletWaitLimits {
  uint32_t queue = 30000;     // each queue mutex, send mutex and reply wait
  uint32_t start = 20000;     // a status change after a start, and the whole bring-up
  uint32_t busy = 1000;       // a status change while the VM reports 3
  uint32_t pump = 100;        // how often a window takes the VM's data-copy messages
};
AppletWaitLimits& Applet_WaitLimits();

// Opens or makes the six queue objects in order: 0, or -12 at the first that
// cannot be made (those made before it are closed at once).
int32_t Applet_OpenQueue(const AppletNames* names, AppletQueue* queue);
void Applet_CloseQueue(AppletQueue* queue);

// The status word, -11 when no VM runs (leaving no mutex behind), -12 on a
// system failure.
int32_t Applet_ReadVmStatus(const AppletNames* names);
// 0 when the status event came within the time, -12 otherwise.
int32_t Applet_WaitVmStatus(const AppletNames* names, uint32_t milliseconds);

// Appends a record and sets the data event: 0, -12 or -13. Sending waits
// for the VM's reply as well.
int32_t Applet_PostMessage(AppletQueue* queue, uint32_t type, const void* payload, uint32_t n);
int32_t Applet_SendMessage(AppletQueue* queue, uint32_t type, const void* payload, uint32_t n);

// The stored payload length of a record: a posted one is padded to the next
// multiple of 8 strictly above n, a sent one keeps n.
uint32_t Applet_StoredLength(uint32_t kind, uint32_t n);
// Writes one record into a mapped queue page (kAppletQueueBytes) whose
// counters the other side may have set to anything: 0, or -12 when the
// counters are out of bounds or the record does not fit (nothing written).
int32_t Applet_WriteQueueRecord(uint8_t* page, uint32_t type, uint32_t kind, const void* payload,
                                uint32_t n);

// Bytes of the applet's start block, and the block itself.
uint32_t Applet_StartBlockSize(const AppletInstance* record);
void Applet_WriteStartBlock(const AppletInstance* record, uint8_t* block);

// The proxy settings the VM is started with.
struct AppletProxyInfo {
  int use_proxy = 0;
  std::string host;        // empty: none
  std::string no_proxy;    // empty: none
  std::string port;        // decimal; empty: none
};
// Reads them through the services table: 0, or -2 without memory.
int32_t Applet_ReadProxyInfo(const intptr_t* services, NPNetscapeFuncs* browser, NPP instance,
                             AppletProxyInfo* info);
// Whether a proxy value may stand in the command line: host names and list
// separators only, no blank, quote, control byte or leading "-".
bool Applet_IsSafeProxyValue(const std::string& value);
// The VM's command line; a value that is not safe is left out with its option.
std::u16string Applet_VmCommandLine(const AppletProxyInfo& info);
// "<folder of the running program>\cdc\bin\cvm.exe".
std::u16string Applet_VmProgramPath();

// Starts the VM program: 0 (its process id in *process_id), -1 not
// created, -2 without memory.
int32_t Applet_StartVm(const intptr_t* services, NPNetscapeFuncs* browser, NPP instance,
                       uint32_t* process_id);

// The name of the data-copy receiver that stands for window id.
std::u16string Applet_WindowReceiverName(uint32_t window_id);
