// Name lookup through getaddrinfo on a thread of its own: waited for with a
// bounded wait, or started and polled so that the engine's thread never
// waits for it.
#include "port/dns.h"

#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "device/watch.h"
#include "port/sockets.h"

namespace {

std::atomic<PortNameLookup> name_lookup{Port_LookUpName};
std::atomic<int32_t> wait_limit_ms{10000};

// Lookups whose answer nobody waits for any more still hold a thread; past
// this many running at once, a query fails at once instead of adding one
// (twice the resolver's eight queries, so that lookups left behind by
// pages gone do not stop the next page's).
constexpr int32_t kMaxRunning = 16;
std::atomic<int32_t> running{0};

// One lookup, shared by the query and the thread; the last to let go frees it.
struct Lookup {
  pthread_mutex_t lock;   // guards the fields below
  pthread_cond_t done;    // signalled when the answer is in
  int32_t references;     // 2 while both hold it
  bool finished;          // the lookup has answered
  int result;             // the lookup's result, 0 found
  uint32_t address;       // first address, network byte order
  PortNameLookup lookup;  // the lookup to run
  int done_fd;            // eventfd made readable when the answer is in; -1 none
  char name[1];           // the name, NUL-terminated (allocated longer)
};

void Release(Lookup* record) {
  pthread_mutex_lock(&record->lock);
  bool last = --record->references == 0;
  pthread_mutex_unlock(&record->lock);
  if (!last) return;
  if (record->done_fd >= 0) close(record->done_fd);
  pthread_cond_destroy(&record->done);
  pthread_mutex_destroy(&record->lock);
  free(record);
}

void* RunLookup(void* argument) {
  auto* record = static_cast<Lookup*>(argument);
  uint32_t address = 0;
  int result = record->lookup(record->name, &address);
  pthread_mutex_lock(&record->lock);
  record->finished = true;
  record->result = result;
  record->address = address;
  pthread_cond_signal(&record->done);
  if (record->done_fd >= 0) {
    const uint64_t one = 1;
    (void)!write(record->done_fd, &one, sizeof one);
  }
  pthread_mutex_unlock(&record->lock);
  Release(record);
  running.fetch_sub(1);
  return nullptr;
}

// Starts the lookup on its own thread: the record, held twice (by the
// caller and the thread), or null when no thread may or can start. With
// `signal`, the record's eventfd becomes readable when the answer is in.
Lookup* StartLookup(const char* name, bool signal) {
  size_t length = strlen(name);
  auto* record = static_cast<Lookup*>(malloc(sizeof(Lookup) + length));
  if (!record) return nullptr;
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_mutex_init(&record->lock, nullptr);
  pthread_cond_init(&record->done, &attributes);
  pthread_condattr_destroy(&attributes);
  record->references = 2;
  record->finished = false;
  record->result = -1;
  record->address = 0;
  record->lookup = name_lookup.load();
  record->done_fd = signal ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
  memcpy(record->name, name, length + 1);

  if (signal && record->done_fd < 0) {
    record->references = 1;
    Release(record);
    return nullptr;
  }
  if (running.fetch_add(1) >= kMaxRunning) {
    running.fetch_sub(1);
    record->references = 1;
    Release(record);
    return nullptr;
  }
  pthread_attr_t thread_attributes;
  pthread_attr_init(&thread_attributes);
  pthread_attr_setdetachstate(&thread_attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int started = pthread_create(&thread, &thread_attributes, RunLookup, record);
  pthread_attr_destroy(&thread_attributes);
  if (started != 0) {
    running.fetch_sub(1);
    record->references = 1;
    Release(record);
    return nullptr;
  }
  return record;
}

// Runs the lookup on its own thread and waits up to the limit. 0 found.
int LookUpBounded(const char* name, uint32_t* out_address) {
  Lookup* record = StartLookup(name, false);
  if (!record) return -1;

  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  int32_t limit = wait_limit_ms.load();
  deadline.tv_sec += limit / 1000;
  deadline.tv_nsec += long(limit % 1000) * 1000000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  pthread_mutex_lock(&record->lock);
  while (!record->finished)
    if (pthread_cond_timedwait(&record->done, &record->lock, &deadline) == ETIMEDOUT) break;
  int result = record->finished ? record->result : -1;
  *out_address = record->address;
  pthread_mutex_unlock(&record->lock);
  Release(record);
  return result;
}

void Put16(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value >> 8);
  at[1] = uint8_t(value);
}

}  // namespace

int Port_LookUpName(const char* name, uint32_t* out_address) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return -1;
  int result = -1;
  for (addrinfo* entry = list; entry; entry = entry->ai_next)
    if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
      *out_address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
      result = 0;
      break;
    }
  freeaddrinfo(list);
  return result;
}

namespace {

// Writes the response message's fields for a lookup's outcome (see
// Port_DnsQuery); 0 found, -1 not.
int32_t WriteAnswer(bool found, uint32_t address, uint8_t* answer, int32_t* out_length) {
  if (answer) {
    answer[2] = 0x80;                  // a response, standard query
    answer[3] = found ? 0x00 : 0x03;   // no error, or name error
    Put16(answer + 6, found ? 1 : 0);  // answer count
    answer[12] = answer[13] = 0xC0;    // a compression marker for the name
    Put16(answer + 14, 1);             // type A
    Put16(answer + 16, 1);             // class IN
    Put16(answer + 18, 0);             // time to live: 1200 s
    Put16(answer + 20, 1200);
    Put16(answer + 22, 4);                        // data length
    if (found) memcpy(answer + 24, &address, 4);  // already in network order
  }
  if (!found) return -1;
  if (out_length) *out_length = 28;
  return 0;
}

// The started lookups: a ticket is its slot in the low byte and the slot's
// use count above it, so that a ticket ended and its slot taken again is
// never mistaken for the new one.
constexpr int32_t kTicketSlots = 32;
constexpr int32_t kSlotBits = 8;
pthread_mutex_t tickets_lock = PTHREAD_MUTEX_INITIALIZER;  // guards the two arrays
Lookup* ticket_lookups[kTicketSlots];                      // null: the slot is free
uint32_t ticket_uses[kTicketSlots];                        // times the slot was taken, 23 bits

int32_t TicketOf(int32_t slot) {
  return int32_t((ticket_uses[slot] & 0x7FFFFF) << kSlotBits) | slot;
}

// The slot of a running ticket, or -1; called with the table locked.
int32_t SlotOf(int32_t ticket) {
  if (ticket < 0) return -1;
  const int32_t slot = ticket & ((1 << kSlotBits) - 1);
  if (slot >= kTicketSlots || !ticket_lookups[slot] || TicketOf(slot) != ticket) return -1;
  return slot;
}

// Takes the lookup of a ticket out of the table (null for a ticket not
// running); the caller then holds the table's reference.
Lookup* TakeTicket(int32_t ticket) {
  pthread_mutex_lock(&tickets_lock);
  const int32_t slot = SlotOf(ticket);
  Lookup* record = slot >= 0 ? ticket_lookups[slot] : nullptr;
  if (slot >= 0) ticket_lookups[slot] = nullptr;
  pthread_mutex_unlock(&tickets_lock);
  return record;
}

// Ends the table's hold on a lookup: its descriptor leaves the waits first.
void EndTicket(Lookup* record) {
  if (record->done_fd >= 0) Dev_ForgetDescriptor(record->done_fd);
  Release(record);
}

}  // namespace

int32_t Port_DnsQuery(const char* name, uint8_t* answer, int32_t* out_length) {
  uint32_t address = 0;
  bool found = name && name[0] && LookUpBounded(name, &address) == 0;
  return WriteAnswer(found, address, answer, out_length);
}

int32_t Port_DnsStart(const char* name) {
  if (!name || !name[0]) return -1;
  Lookup* record = StartLookup(name, true);
  if (!record) return -1;
  pthread_mutex_lock(&tickets_lock);
  int32_t ticket = -1;
  for (int32_t slot = 0; slot < kTicketSlots && ticket < 0; ++slot) {
    if (ticket_lookups[slot]) continue;
    ticket_lookups[slot] = record;
    ++ticket_uses[slot];
    ticket = TicketOf(slot);
  }
  pthread_mutex_unlock(&tickets_lock);
  if (ticket < 0) EndTicket(record);  // every slot taken: the thread runs out alone
  return ticket;
}

int32_t Port_DnsPoll(int32_t ticket, uint8_t* answer, int32_t* out_length) {
  pthread_mutex_lock(&tickets_lock);
  const int32_t slot = SlotOf(ticket);
  Lookup* record = slot >= 0 ? ticket_lookups[slot] : nullptr;
  bool finished = false, found = false;
  uint32_t address = 0;
  if (record) {
    pthread_mutex_lock(&record->lock);
    finished = record->finished;
    found = finished && record->result == 0;
    address = record->address;
    pthread_mutex_unlock(&record->lock);
    if (finished) ticket_lookups[slot] = nullptr;
  }
  pthread_mutex_unlock(&tickets_lock);
  if (!record) return -1;
  if (!finished) {
    // The table's reference keeps the descriptor open until the ticket
    // ends, which only its owner does. The engine sleeps until the answer.
    Port_WatchLikeSocket(record->done_fd);
    return PORT_DNS_RUNNING;
  }
  EndTicket(record);
  return WriteAnswer(found, address, answer, out_length);
}

void Port_DnsCancel(int32_t ticket) {
  if (Lookup* record = TakeTicket(ticket)) EndTicket(record);
}

int32_t Port_SetDnsWaitLimit(int32_t milliseconds) {
  return wait_limit_ms.exchange(milliseconds < 0 ? 0 : milliseconds);
}

PortNameLookup Port_SetNameLookup(PortNameLookup lookup) {
  return name_lookup.exchange(lookup ? lookup : Port_LookUpName);
}
