#include "net/http_retry.h"

#include "net/http_conn.h"

bool Http_IsIdempotent(HttpMethod method) {
  return method != HTTP_METHOD_POST && method != HTTP_METHOD_CONNECT;
}

HttpRetryAction Http_DecideRetry(const HttpRetryState& s, int32_t result, int32_t* out_result) {
  *out_result = result;
  bool may_restart = s.reconnects < HTTP_MAX_RECONNECTS;
  switch (result) {
    case HTTP_CONN_LOST:
      // The manager took the connection away under the request.
      if (!s.response_started && may_restart) return HTTP_RETRY_RECONNECT;
      *out_result = s.response_started ? HTTP_CONN_ERROR : HTTP_ERR_CLOSED;
      return HTTP_RETRY_FAIL;
    case HTTP_ERR_SEND:
      return s.reused_connection && may_restart ? HTTP_RETRY_RECONNECT : HTTP_RETRY_FAIL;
    case 0:
    case HTTP_ERR_CLOSED:
      // A kept-alive connection the server closed before answering: one more
      // try on a new connection, for a request that may be sent twice.
      if (!s.response_started && s.reused_connection && s.reconnects == 0 &&
          Http_IsIdempotent(s.method)) {
        return HTTP_RETRY_RECONNECT;
      }
      if (!s.response_started) *out_result = HTTP_ERR_CLOSED;
      return HTTP_RETRY_FAIL;
    default:
      return HTTP_RETRY_FAIL;  // HTTP_ERR_SSL_VERSION included: no silent fallback
  }
}

int32_t Http_CheckTimeLimit(HttpConnManager* m, int32_t slot, const int32_t timeouts_ms[3],
                            int32_t* out_remaining) {
  *out_remaining = HTTP_NO_DEADLINE;
  int32_t phase = HTTP_PHASE_NONE;
  int32_t elapsed = Http_ConnPhase(m, slot, &phase);
  if (elapsed < 0 || phase < HTTP_PHASE_CONNECT || phase > HTTP_PHASE_SEND) return 0;
  int32_t limit = timeouts_ms[phase];
  if (limit < 0) return 0;
  if (elapsed < limit) {
    *out_remaining = limit - elapsed;
    return 0;
  }
  *out_remaining = 0;
  Http_ConnSetKeepAlive(m, slot, 0, -1, -1);
  static const int32_t kResults[] = {HTTP_ERR_CONNECT_TIMEOUT, HTTP_ERR_RECEIVE_TIMEOUT,
                                     HTTP_ERR_SEND_TIMEOUT};
  return kResults[phase];
}
