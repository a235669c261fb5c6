// The resolver's query machines and the response-message reader.
#include "net/dns_resolver.h"

#include <cstring>

#include "base/mem.h"
#include "port/clock.h"
#include "port/dns.h"

namespace {

enum : int32_t {
  kHeaderBytes = 12,
  kRecordHeaderBytes = 10,  // type, class, time to live, data length
  kQuestionTailBytes = 4,   // type and class after a question's name
  kFlagsMask = 0xF80F,      // response bit, opcode and response code
  kResponseNoError = 0x8000,
  kResponseNoName = 0x8003,
  kCodeNoName = 3,
  kClassIn = 1,
};

uint32_t Read16(const uint8_t* p) {
  return uint32_t(p[0]) << 8 | p[1];
}

uint32_t Read32(const uint8_t* p) {
  return Read16(p) << 16 | Read16(p + 2);
}

// Skips the name at *at: labels ended by a zero byte or a two-byte
// compression pointer (never followed, so pointers cannot loop). 1, or 0
// when the name is malformed or runs past the message.
int SkipName(const uint8_t* message, int32_t length, int32_t* at) {
  int32_t i = *at;
  while (i < length) {
    uint8_t byte = message[i];
    uint8_t top = byte & 0xC0;
    if (top == 0xC0) {
      if (i + 2 > length) return 0;
      *at = i + 2;
      return 1;
    }
    if (top != 0) return 0;  // only one of the two top bits set
    if (byte == 0) {
      *at = i + 1;
      return 1;
    }
    if (byte > length - i - 1) return 0;  // label longer than what is left
    i += 1 + byte;
  }
  return 0;
}

DnsQuery* QueryOf(DnsResolver* resolver, int32_t id) {
  if (!resolver || id < 0 || id >= DNS_QUERY_COUNT) return nullptr;
  return &resolver->queries[id];
}

// Sends a query: a test's lookup answers at once and its answer is kept (0
// when it is there, -1 when the lookup failed: the query stays to be sent);
// the port's lookup is started and the query waits for it (-1 when it
// could not start).
int32_t Send(DnsResolver* resolver, DnsQuery* query) {
  resolver->resolver_socket = 1;
  query->message_id = resolver->next_id++;
  std::memset(resolver->send_buffer, 0, sizeof resolver->send_buffer);
  std::memset(query->answer, 0, sizeof query->answer);
  query->sent_at = Port_GetEngineTicks();
  if (!resolver->query) {
    if (query->ticket < 0) query->ticket = Port_DnsStart(query->name);
    if (query->ticket < 0) return DNS_ERROR;
    query->query_state = DNS_QUERY_WAITING;
    return DNS_OK;
  }
  int32_t length = 0;
  if (resolver->query(query->name, query->answer, &length) != 0) return DNS_ERROR;
  if (length < 0 || length > DNS_MESSAGE_MAX) return DNS_ERROR;
  query->answer_length = length;
  query->query_state = DNS_QUERY_ANSWERED;
  return DNS_OK;
}

// Ends the port's lookup of a query that no longer waits for it.
void DropLookup(DnsQuery* query) {
  if (query->ticket >= 0) Port_DnsCancel(query->ticket);
  query->ticket = -1;
}

// Takes the port lookup's answer when it has come: DNS_OK answered (state
// 4), DNS_ERROR the system found no such name (the query stays to be sent,
// as after a test lookup's failure), DNS_WAITING still running.
int32_t TakeLookup(DnsQuery* query) {
  int32_t length = 0;
  const int32_t result = Port_DnsPoll(query->ticket, query->answer, &length);
  if (result == PORT_DNS_RUNNING) return DNS_WAITING;
  query->ticket = -1;
  if (result != 0 || length < 0 || length > DNS_MESSAGE_MAX) {
    query->query_state = DNS_QUERY_TO_SEND;
    return DNS_ERROR;
  }
  query->answer_length = length;
  query->query_state = DNS_QUERY_ANSWERED;
  return DNS_OK;
}

// An answer whose header is no plain response counts as a failed attempt.
int32_t RetryOrFail(DnsResolver* resolver, DnsQuery* query) {
  query->attempts++;
  int32_t servers = resolver->server_count > 0 ? resolver->server_count : 1;
  if (query->attempts >= servers * resolver->attempts_per_server) {
    query->query_state = DNS_QUERY_FAILED;
    return DNS_FAILED;
  }
  query->query_state = DNS_QUERY_TO_SEND;
  query->record_type = DNS_TYPE_AAAA;
  return DNS_WAITING;
}

}  // namespace

int32_t Http_InitResolver(DnsResolver** out, DnsNotifyFn notify, void* user) {
  auto* resolver = static_cast<DnsResolver*>(Mem_AllocZeroed(sizeof(DnsResolver)));
  *out = resolver;
  if (!resolver) return -1;
  resolver->port = DNS_DEFAULT_PORT;
  resolver->attempts_per_server = DNS_DEFAULT_ATTEMPTS;
  resolver->attempt_time = DNS_DEFAULT_ATTEMPT_TIME;
  resolver->resolver_socket = -1;
  resolver->notify = notify;
  resolver->notify_user = user;
  resolver->mode = 0;
  return 0;
}

void Http_FreeResolver(DnsResolver* resolver) {
  // The platform lookup holds no socket; the mark only records a send.
  if (!resolver) return;
  for (DnsQuery& query : resolver->queries)
    if (query.query_state != DNS_QUERY_FREE) DropLookup(&query);
  Mem_Free(resolver);
}

void Http_SetDnsServers(DnsResolver* resolver, const NetAddress* primary,
                        const NetAddress* secondary) {
  int32_t count = 0;
  if (primary) resolver->servers[count++] = *primary;
  if (secondary) resolver->servers[count++] = *secondary;
  resolver->server_count = count;
  resolver->preferred_server = 0;
}

int32_t Http_SetDnsMode(DnsResolver* resolver, int32_t mode) {
  if (mode != 0 && mode != 1) return -1;
  resolver->mode = mode;
  return 0;
}

void Http_SetDnsPort(DnsResolver* resolver, int32_t port) {
  resolver->port = port;
}

void Http_SetDnsAttempts(DnsResolver* resolver, int32_t attempts) {
  resolver->attempts_per_server = attempts;
}

void Http_SetDnsTimeout(DnsResolver* resolver, int32_t milliseconds) {
  resolver->attempt_time = milliseconds;
}

int32_t Http_StartDnsQuery(DnsResolver* resolver, const char* name, int32_t length) {
  if (!resolver || !name || length <= 0 || length > DNS_NAME_MAX) return DNS_ERROR;
  if (std::memchr(name, 0, size_t(length))) return DNS_ERROR;
  for (int32_t id = 0; id < DNS_QUERY_COUNT; ++id) {
    DnsQuery* query = &resolver->queries[id];
    if (query->query_state != DNS_QUERY_FREE) continue;
    std::memset(query, 0, sizeof *query);
    query->ticket = -1;
    std::memcpy(query->name, name, size_t(length));
    query->query_state = DNS_QUERY_TO_SEND;
    query->record_type = DNS_TYPE_AAAA;
    return id;
  }
  return DNS_BUSY;
}

int32_t Http_PollDnsQuery(DnsResolver* resolver, int32_t id) {
  DnsQuery* query = QueryOf(resolver, id);
  if (!query) return DNS_ERROR;
  // The platform lookup needs no name server: a resolver without configured
  // servers still resolves (the servers only rotate for other senders).
  int32_t servers = resolver->server_count > 0 ? resolver->server_count : 1;
  switch (query->query_state) {
    case DNS_QUERY_FREE:
    case DNS_QUERY_FAILED:
      return DNS_OK;
    case DNS_QUERY_TO_SEND:
      if (resolver->mode == 0) query->record_type = DNS_TYPE_A;
      if (Send(resolver, query) != DNS_OK) return DNS_ERROR;
      return DNS_WAITING;
    case DNS_QUERY_TO_SEND_AAAA:
      query->record_type = DNS_TYPE_AAAA;
      query->query_state = DNS_QUERY_TO_SEND;
      return DNS_WAITING;
    case DNS_QUERY_WAITING: {
      // The system's answer, as soon as it is in: a name it cannot find
      // fails at once.
      if (query->ticket >= 0) {
        const int32_t taken = TakeLookup(query);
        if (taken == DNS_OK) return Http_PollDnsQuery(resolver, id);
        if (taken == DNS_ERROR) return DNS_ERROR;
      }
      uint32_t waited = Port_GetEngineTicks() - query->sent_at;
      int64_t allowed = int64_t(resolver->attempt_time) * (query->attempts + 1);
      if (int64_t(waited) <= allowed) return DNS_WAITING;
      query->attempts++;
      if (query->attempts >= servers * resolver->attempts_per_server) {
        DropLookup(query);
        query->query_state = DNS_QUERY_FAILED;
        return DNS_FAILED;
      }
      // The system's lookup of the name still runs: asking it again would
      // only start a second one, so the next attempt waits on the same.
      query->query_state = DNS_QUERY_TO_SEND;
      query->record_type = DNS_TYPE_AAAA;
      return DNS_WAITING;
    }
    case DNS_QUERY_ANSWERED: {
      if (query->answer_length < kHeaderBytes) return RetryOrFail(resolver, query);
      uint32_t flags = Read16(query->answer + 2) & kFlagsMask;
      if (flags != kResponseNoError && flags != kResponseNoName) {
        return RetryOrFail(resolver, query);
      }
      if (query->record_type == DNS_TYPE_AAAA && Read16(query->answer + 6) == 0) {
        query->record_type = DNS_TYPE_A;
        query->query_state = DNS_QUERY_TO_SEND;
        return DNS_WAITING;
      }
      resolver->preferred_server = (query->attempts + resolver->preferred_server) % servers;
      return DNS_OK;
    }
    default:
      return DNS_ERROR;
  }
}

int32_t Dns_ParseAnswers(const uint8_t* message, int32_t length, NetAddress* addresses,
                         int32_t capacity, uint32_t* ttls) {
  if (!message || length < kHeaderBytes) return DNS_ERROR;
  if ((Read16(message + 2) & 0xF) == kCodeNoName) return DNS_NO_NAME;
  uint32_t questions = Read16(message + 4);
  uint32_t answers = Read16(message + 6);
  if (answers == 0) return DNS_NO_NAME;
  int32_t at = kHeaderBytes;
  for (uint32_t i = 0; i < questions; ++i) {
    if (!SkipName(message, length, &at)) return DNS_ERROR;
    if (length - at < kQuestionTailBytes) return DNS_ERROR;
    at += kQuestionTailBytes;
  }
  int32_t stored = 0;
  for (uint32_t i = 0; i < answers; ++i) {
    if (!SkipName(message, length, &at)) return DNS_ERROR;
    if (length - at < kRecordHeaderBytes) break;
    const uint8_t* record = message + at;
    uint32_t type = Read16(record);
    uint32_t klass = Read16(record + 2);
    uint32_t ttl = Read32(record + 4);
    int32_t data_length = int32_t(Read16(record + 8));
    at += kRecordHeaderBytes;
    if (data_length > length - at) break;
    // Addresses are IPv4 only: the engine asks A records, and its address
    // record holds four bytes. AAAA records are passed over like others.
    if (type == DNS_TYPE_A && klass == kClassIn && data_length == 4 && stored < capacity) {
      uint32_t address;
      std::memcpy(&address, message + at, 4);  // stays in network byte order
      addresses[stored].length = 4;
      addresses[stored].address = address;
      if (ttls) ttls[stored] = ttl;
      stored++;
    }
    at += data_length;
  }
  return stored;
}

int32_t Http_GetDnsAnswers(DnsResolver* resolver, int32_t id, NetAddress* addresses,
                           int32_t capacity, uint32_t* ttls) {
  DnsQuery* query = QueryOf(resolver, id);
  if (!query || query->query_state != DNS_QUERY_ANSWERED) return DNS_ERROR;
  return Dns_ParseAnswers(query->answer, query->answer_length, addresses, capacity, ttls);
}

void Http_FreeDnsQuery(DnsResolver* resolver, int32_t id) {
  DnsQuery* query = QueryOf(resolver, id);
  if (!query) return;
  if (query->query_state != DNS_QUERY_FREE) DropLookup(query);
  query->query_state = DNS_QUERY_FREE;
}
