// The importer's clock: the engine's time kept apart from the certificate
// code's own time record.
#include "base/time.h"

int Import_Now(int32_t* days, int32_t* ms) {
  TimeValue now;
  if (!Time_Now(&now)) return 0;
  *days = now.days;
  *ms = now.milliseconds;
  return 1;
}
