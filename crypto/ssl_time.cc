// The default time callback lives apart because the base clock and the
// certificate code each declare their own (identically laid out) time record.
#include "base/time.h"

struct SslTimeOut {
  int32_t days;  // days since 1970-01-01
  int32_t ms;    // milliseconds into the day
};

int Ssl_DefaultTimeImpl(void* out) {
  TimeValue now;
  if (!Time_Now(&now)) return 0;
  auto* o = static_cast<SslTimeOut*>(out);
  o->days = now.days;
  o->ms = now.milliseconds;
  return 1;
}
