// Name lookup for the engine's resolver: the system's answer for a host
// name, rewritten as a DNS response message so that the resolver parses it
// as if it had come from a DNS server. Asked in one call that waits
// (Port_DnsQuery), or started and polled (Port_DnsStart, Port_DnsPoll) so
// that the engine's thread never waits for a slow system resolver.
//
// Does not: send DNS queries itself, answer IPv6 addresses, keep a cache, or
// wait on the system's lookup for longer than the wait limit: a lookup that
// runs out is answered as not found, and the system's answer is dropped
// when it comes.
#pragma once

#include <cstdint>

// Looks name up (IPv4). With an answer buffer (at least 28 bytes), writes
// the response fields: bytes 2-3 flags (0x80 0x00 found, 0x80 0x03 not),
// 6-7 the answer count (1 or 0), 12-23 the record header (compressed name
// C0 C0, type A, class IN, time to live 1200 s, data length 4) and, when
// found, the first address at 24-27. Bytes 0-1, 4-5 and 8-11 keep what the
// caller had there. Answers 0 and stores 28 in *out_length (when given) when
// found; -1 when not (the length is not written).
int32_t Port_DnsQuery(const char* name, uint8_t* answer, int32_t* out_length);

// Poll's answer while the system's lookup still runs.
enum : int32_t { PORT_DNS_RUNNING = -2 };

// Starts looking name up on a thread of its own: a ticket (0 or more) for
// Port_DnsPoll, or -1 (an empty name, no memory, or too many lookups
// running). Every ticket ends with a poll that answers 0 or -1, or with
// Port_DnsCancel.
int32_t Port_DnsStart(const char* name);
// The ticket's answer, written as Port_DnsQuery writes it: 0 found, -1 not
// found or no such ticket (either ends the ticket), PORT_DNS_RUNNING while
// the system's lookup runs; the lookup's end then wakes the thread's
// message loop as a ready socket does (Port_SetSocketWake).
int32_t Port_DnsPoll(int32_t ticket, uint8_t* answer, int32_t* out_length);
// Ends a ticket whose answer is no longer wanted (an ended one is ignored).
void Port_DnsCancel(int32_t ticket);

// The system's lookup: 0 with the first IPv4 address (network byte order)
// of name, or nonzero when there is none. It may block; it runs on a
// thread of its own.
using PortNameLookup = int (*)(const char* name, uint32_t* out_address);
int Port_LookUpName(const char* name, uint32_t* out_address);  // the system's resolver

// The longest a query waits for the lookup, in ms (default 10000). Answers
// the previous limit.
int32_t Port_SetDnsWaitLimit(int32_t milliseconds);
// Replaces the lookup (null: Port_LookUpName) and answers the previous one.
// For tests.
PortNameLookup Port_SetNameLookup(PortNameLookup lookup);
