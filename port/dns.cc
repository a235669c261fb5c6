// Name lookup through getaddrinfo on a thread of its own, with a bounded
// wait.
#include "port/dns.h"

#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<PortNameLookup> name_lookup{Port_LookUpName};
std::atomic<int32_t> wait_limit_ms{10000};

// Lookups whose answer nobody waits for any more still hold a thread; past
// this many running at once, a query fails at once instead of adding one.
constexpr int32_t kMaxRunning = 8;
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
  char name[1];           // the name, NUL-terminated (allocated longer)
};

void Release(Lookup* record) {
  pthread_mutex_lock(&record->lock);
  bool last = --record->references == 0;
  pthread_mutex_unlock(&record->lock);
  if (!last) return;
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
  pthread_mutex_unlock(&record->lock);
  Release(record);
  running.fetch_sub(1);
  return nullptr;
}

// Runs the lookup on its own thread and waits up to the limit. 0 found.
int LookUpBounded(const char* name, uint32_t* out_address) {
  size_t length = strlen(name);
  auto* record = static_cast<Lookup*>(malloc(sizeof(Lookup) + length));
  if (!record) return -1;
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
  memcpy(record->name, name, length + 1);

  if (running.fetch_add(1) >= kMaxRunning) {
    running.fetch_sub(1);
    record->references = 1;
    Release(record);
    return -1;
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
    return -1;
  }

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

int32_t Port_DnsQuery(const char* name, uint8_t* answer, int32_t* out_length) {
  uint32_t address = 0;
  bool found = name && name[0] && LookUpBounded(name, &address) == 0;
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

int32_t Port_SetDnsWaitLimit(int32_t milliseconds) {
  return wait_limit_ms.exchange(milliseconds < 0 ? 0 : milliseconds);
}

PortNameLookup Port_SetNameLookup(PortNameLookup lookup) {
  return name_lookup.exchange(lookup ? lookup : Port_LookUpName);
}
