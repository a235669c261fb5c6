// The restart rules after a connection failure.
#include "net/http_retry.h"

#include <gtest/gtest.h>

#include "net/http_conn.h"
#include "port/tests/manual_clock.h"

namespace {

TEST(Retry, Table) {
  struct {
    HttpMethod method;
    int32_t reconnects;
    bool reused;
    bool started;
    int32_t result;
    HttpRetryAction action;
    int32_t reported;
  } const cases[] = {
      // Closed before any byte on a kept-alive connection: one retry when idempotent.
      {HTTP_METHOD_GET, 0, true, false, HTTP_ERR_CLOSED, HTTP_RETRY_RECONNECT, HTTP_ERR_CLOSED},
      {HTTP_METHOD_GET, 0, true, false, 0, HTTP_RETRY_RECONNECT, 0},
      {HTTP_METHOD_HEAD, 0, true, false, 0, HTTP_RETRY_RECONNECT, 0},
      {HTTP_METHOD_GET, 1, true, false, HTTP_ERR_CLOSED, HTTP_RETRY_FAIL, HTTP_ERR_CLOSED},
      {HTTP_METHOD_POST, 0, true, false, HTTP_ERR_CLOSED, HTTP_RETRY_FAIL, HTTP_ERR_CLOSED},
      {HTTP_METHOD_POST, 0, true, false, 0, HTTP_RETRY_FAIL, HTTP_ERR_CLOSED},
      {HTTP_METHOD_GET, 0, false, false, HTTP_ERR_CLOSED, HTTP_RETRY_FAIL, HTTP_ERR_CLOSED},
      {HTTP_METHOD_GET, 0, true, true, HTTP_ERR_CLOSED, HTTP_RETRY_FAIL, HTTP_ERR_CLOSED},
      // A failed send on a reused connection: up to two restarts.
      {HTTP_METHOD_POST, 0, true, false, HTTP_ERR_SEND, HTTP_RETRY_RECONNECT, HTTP_ERR_SEND},
      {HTTP_METHOD_POST, 1, true, false, HTTP_ERR_SEND, HTTP_RETRY_RECONNECT, HTTP_ERR_SEND},
      {HTTP_METHOD_POST, 2, true, false, HTTP_ERR_SEND, HTTP_RETRY_FAIL, HTTP_ERR_SEND},
      {HTTP_METHOD_GET, 0, false, false, HTTP_ERR_SEND, HTTP_RETRY_FAIL, HTTP_ERR_SEND},
      // Lost under the request: restart before the head, fail after it.
      {HTTP_METHOD_GET, 0, true, false, HTTP_CONN_LOST, HTTP_RETRY_RECONNECT, HTTP_CONN_LOST},
      {HTTP_METHOD_GET, 2, true, false, HTTP_CONN_LOST, HTTP_RETRY_FAIL, HTTP_ERR_CLOSED},
      {HTTP_METHOD_GET, 0, true, true, HTTP_CONN_LOST, HTTP_RETRY_FAIL, HTTP_CONN_ERROR},
      // A refused SSL version fails with that error; nothing else restarts.
      {HTTP_METHOD_GET, 0, true, false, HTTP_ERR_SSL_VERSION, HTTP_RETRY_FAIL,
       HTTP_ERR_SSL_VERSION},
      {HTTP_METHOD_GET, 0, true, false, HTTP_ERR_CONNECT, HTTP_RETRY_FAIL, HTTP_ERR_CONNECT},
  };
  int row = 0;
  for (const auto& c : cases) {
    int32_t reported = 1;
    HttpRetryAction action =
        Http_DecideRetry({c.method, c.reconnects, c.reused, c.started}, c.result, &reported);
    EXPECT_EQ(action, c.action) << "row " << row;
    EXPECT_EQ(reported, c.reported) << "row " << row;
    ++row;
  }
}

TEST(Retry, DefaultProtocolsLeaveOutSsl2) {
  EXPECT_EQ(HTTP_SSL_DEFAULT_PROTOCOLS & HTTP_SSL_V2, 0u);
  EXPECT_NE(HTTP_SSL_DEFAULT_PROTOCOLS & HTTP_SSL_TLS1, 0u);
}

// Each phase's limit on the engine clock, the time left, and the other
// request on the same connection marked lost when one runs out.
TEST(TimeLimits, PhasesExpireOnTheEngineClock) {
  const int32_t limits[3] = {1000, 2000, 3000};
  struct {
    uint16_t phase;
    int32_t expired;
  } const cases[] = {{HTTP_PHASE_CONNECT, HTTP_ERR_CONNECT_TIMEOUT},
                     {HTTP_PHASE_RECEIVE, HTTP_ERR_RECEIVE_TIMEOUT},
                     {HTTP_PHASE_SEND, HTTP_ERR_SEND_TIMEOUT}};
  for (const auto& c : cases) {
    ManualClock clock(5000);
    auto* m = new HttpConnManager;
    Http_ConnInit(m);
    int32_t slot = Http_ConnTakeSlot(m);
    int32_t other = Http_ConnTakeSlot(m);
    m->slots[slot].connection = m->slots[other].connection = &m->connections[0];
    m->connections[0].conn_flags = HTTP_CONN_KEEP_ALIVE;
    m->slots[other].receive_position = 1;  // pipelined behind slot
    m->slots[slot].clock = {0, c.phase, clock.ticks, 0};
    int32_t limit = limits[c.phase];
    int32_t remaining = 0;
    EXPECT_EQ(Http_CheckTimeLimit(m, slot, limits, &remaining), 0);
    EXPECT_EQ(remaining, limit);
    clock.ticks += uint32_t(limit - 1);
    EXPECT_EQ(Http_CheckTimeLimit(m, slot, limits, &remaining), 0);
    EXPECT_EQ(remaining, 1);
    EXPECT_FALSE(m->slots[other].slot_flags & HTTP_SLOT_LOST);
    clock.ticks += 1;
    EXPECT_EQ(Http_CheckTimeLimit(m, slot, limits, &remaining), c.expired);
    EXPECT_EQ(remaining, 0);
    EXPECT_TRUE(m->slots[other].slot_flags & HTTP_SLOT_LOST);
    EXPECT_FALSE(m->connections[0].conn_flags & HTTP_CONN_KEEP_ALIVE);
    // No limit for the phase, or no clock: no deadline.
    const int32_t none[3] = {-1, -1, -1};
    EXPECT_EQ(Http_CheckTimeLimit(m, slot, none, &remaining), 0);
    EXPECT_EQ(remaining, HTTP_NO_DEADLINE);
    m->slots[slot].clock.phase = HTTP_PHASE_NONE;
    EXPECT_EQ(Http_CheckTimeLimit(m, slot, limits, &remaining), 0);
    EXPECT_EQ(remaining, HTTP_NO_DEADLINE);
    for (HttpSlot& s : m->slots) s.connection = nullptr;
    delete m;
  }
}

}  // namespace
