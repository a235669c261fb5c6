// The HTTP library's name resolver: eight concurrent queries, each a small
// machine polled from the library's service passes, and the reader of the
// DNS response messages (RFC 1035) they receive.
//
// Does not: send datagrams itself. The response message of a query comes
// from the port's name lookup (port/dns.h), which asks the device's own
// resolver, answers IPv4 addresses only and needs no name server; the
// configured servers, port, attempts and per-attempt time are kept for a
// transport that sends its own queries and only bound the retries of an
// answer whose header is not a plain response. Answers are not cached here.
//
// Results: 0 answered; -1 bad argument, failed send or malformed message;
// -2 waiting; -3 no free query; -4 failed after every attempt; -5 no such
// name or no address records.
#pragma once

#include <cstdint>

#include "port/sockets.h"

enum : int32_t {
  DNS_QUERY_COUNT = 8,
  DNS_NAME_MAX = 255,     // bytes of a host name, without the NUL
  DNS_MESSAGE_MAX = 512,  // bytes of a response message
  DNS_DEFAULT_PORT = 53,
  DNS_DEFAULT_ATTEMPTS = 2,
  DNS_DEFAULT_ATTEMPT_TIME = 5000,  // ms
};

enum : int32_t {
  DNS_OK = 0,
  DNS_ERROR = -1,
  DNS_WAITING = -2,
  DNS_BUSY = -3,
  DNS_FAILED = -4,
  DNS_NO_NAME = -5,
};

// Record types asked.
enum : uint32_t { DNS_TYPE_A = 1, DNS_TYPE_AAAA = 28 };

// A query's states (the numbers are those tests and callers see).
enum DnsQueryState : uint32_t {
  DNS_QUERY_FREE = 0,
  DNS_QUERY_TO_SEND = 1,
  DNS_QUERY_TO_SEND_AAAA = 2,
  DNS_QUERY_WAITING = 3,
  DNS_QUERY_ANSWERED = 4,
  DNS_QUERY_FAILED = 5,
};

// What asks names: the port's lookup, or a test's stand-in. Fills answer
// (DNS_MESSAGE_MAX bytes, cleared by the caller) and answers 0 with the
// length, or -1 when the name cannot be looked up.
using DnsQueryFn = int32_t (*)(const char* name, uint8_t* answer, int32_t* out_length);

struct DnsQuery {
  uint32_t query_state;             // DnsQueryState
  char name[DNS_NAME_MAX + 1];      // host name, NUL-terminated
  uint32_t message_id;              // id given when sent
  uint8_t answer[DNS_MESSAGE_MAX];  // the response message
  int32_t answer_length;            // its bytes
  uint32_t sent_at;                 // engine tick of the last send, ms
  int32_t attempts;                 // attempts made
  uint32_t record_type;             // DNS_TYPE_A or DNS_TYPE_AAAA
  int32_t ticket;                   // the port's running lookup while waiting; -1 none
};

// Called when an answer arrives after the poll that sent the query; the
// platform lookup's end wakes the engine instead, so it is kept for other
// senders.
using DnsNotifyFn = void (*)(void* user, int32_t query_id);

struct DnsResolver {
  int32_t port;                 // server port, 53
  int32_t attempts_per_server;  // 2
  int32_t attempt_time;         // ms allowed per attempt, 5000
  DnsQuery queries[DNS_QUERY_COUNT];
  uint32_t next_id;                      // message id of the next query sent
  int32_t resolver_socket;               // -1 until the first send, then 1 (in use)
  uint8_t send_buffer[DNS_MESSAGE_MAX];  // cleared for every query sent
  NetAddress servers[2];                 // configured name servers
  int32_t server_count;                  // 0-2
  int32_t preferred_server;              // rotation index
  int32_t mode;                          // 0 A records only; 1 AAAA first, then A
  DnsNotifyFn notify;                    // completion callback
  void* notify_user;                     // its first argument
  DnsQueryFn query;  // a lookup answering at once (tests); null: the port's, started and polled
};

// Creates the resolver with the defaults and mode 0; 0, or -1 when out of
// memory. Http_FreeResolver frees it (null is fine).
int32_t Http_InitResolver(DnsResolver** out, DnsNotifyFn notify, void* user);
void Http_FreeResolver(DnsResolver* resolver);

void Http_SetDnsServers(DnsResolver* resolver, const NetAddress* primary,
                        const NetAddress* secondary);
int32_t Http_SetDnsMode(DnsResolver* resolver, int32_t mode);  // 0, or -1 for another value
void Http_SetDnsPort(DnsResolver* resolver, int32_t port);
void Http_SetDnsAttempts(DnsResolver* resolver, int32_t attempts);
void Http_SetDnsTimeout(DnsResolver* resolver, int32_t milliseconds);

// The query id (0-7); -1 for an empty name or one over 255 bytes; -3 when
// all eight queries are taken.
int32_t Http_StartDnsQuery(DnsResolver* resolver, const char* name, int32_t length);
// Advances a query: 0 answered (or free/failed), -2 waiting, -4 failed
// after every attempt, -1 on a failed lookup or a bad id.
int32_t Http_PollDnsQuery(DnsResolver* resolver, int32_t id);
// Stores up to capacity addresses (with their time to live in seconds when
// ttls is given) and answers how many; -5 for a missing name or no answer
// records; -1 when the query has no answer or the message is malformed.
int32_t Http_GetDnsAnswers(DnsResolver* resolver, int32_t id, NetAddress* addresses,
                           int32_t capacity, uint32_t* ttls);
void Http_FreeDnsQuery(DnsResolver* resolver, int32_t id);

// The message reader itself, for any response message: as above.
int32_t Dns_ParseAnswers(const uint8_t* message, int32_t length, NetAddress* addresses,
                         int32_t capacity, uint32_t* ttls);
