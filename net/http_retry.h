// What a request does after its connection fails: start again on a new
// connection, or fail with which result. The request machine asks this
// after every failure; a restart always sends the head and any body again
// from their first byte.
//
// Does not: fall back to an older SSL protocol when a server refuses the
// offered version (that fails the request with HTTP_ERR_SSL_VERSION), or
// send a request that is not idempotent a second time once it may have
// reached the server.
#pragma once

#include <cstdint>

#include "net/http_conn.h"
#include "net/http_request_head.h"

// SSL protocol bits of a request; SSL 2.0 is never among the defaults.
enum : uint32_t {
  HTTP_SSL_V2 = 1,
  HTTP_SSL_V3 = 2,
  HTTP_SSL_TLS1 = 4,
  HTTP_SSL_DEFAULT_PROTOCOLS = HTTP_SSL_V3 | HTTP_SSL_TLS1,
};

enum : int32_t { HTTP_MAX_RECONNECTS = 2 };  // automatic restarts of one request

struct HttpRetryState {
  HttpMethod method;
  int32_t reconnects;      // restarts made so far
  bool reused_connection;  // the connection was kept alive from an earlier request
  bool response_started;   // a byte of the response has arrived
};

enum HttpRetryAction : int32_t {
  HTTP_RETRY_FAIL = 0,       // fail with *out_result
  HTTP_RETRY_RECONNECT = 1,  // give up the connection, start again on a new one
};

// result: the failure (HTTP_CONN_LOST, HTTP_ERR_SEND, HTTP_ERR_CLOSED, or 0
// for a peer that closed in order before any response byte, ...).
HttpRetryAction Http_DecideRetry(const HttpRetryState& state, int32_t result, int32_t* out_result);

// True for methods that may be sent twice: GET, HEAD, OPTIONS, TRACE, PUT
// and DELETE.
bool Http_IsIdempotent(HttpMethod method);

// Time limits, per phase of a request's slot: connect, receive, send.
enum : int32_t {
  HTTP_ERR_RECEIVE_TIMEOUT = -187,
  HTTP_ERR_SEND_TIMEOUT = -188,
  HTTP_ERR_CONNECT_TIMEOUT = HTTP_ERR_CONNECT,  // -195, as a refused connect
  HTTP_NO_DEADLINE = 0x7FFFFFFF,
};

// Tests the slot's current phase against its limit (timeouts_ms indexed by
// HTTP_PHASE_*, -1 none). 0 with *out_remaining the ms left (HTTP_NO_DEADLINE
// when no clock runs or the phase has no limit), or the phase's time-out
// result; then the connection is not kept alive and every other request on
// it is marked lost.
int32_t Http_CheckTimeLimit(HttpConnManager* manager, int32_t slot, const int32_t timeouts_ms[3],
                            int32_t* out_remaining);
