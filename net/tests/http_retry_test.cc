// The restart rules after a connection failure.
#include "net/http_retry.h"

#include <gtest/gtest.h>

#include "net/http_conn.h"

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

}  // namespace
