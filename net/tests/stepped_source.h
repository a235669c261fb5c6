// A scheme handler for tests and fuzz targets that serves one body in steps
// the caller gives: the header block (when any) at open, then the bytes
// made available so far; the load finishes once all are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"

struct SteppedSource {
  SchemeHandler base;
  std::string headers;  // the response header block, "" none
  const char* body = nullptr;
  size_t size = 0;
  size_t available = 0;  // bytes of the body given so far
  size_t written = 0;
};

inline intptr_t SteppedOpen(SchemeHandler* h, LoadJob* job, uint32_t) {
  auto* s = reinterpret_cast<SteppedSource*>(h);
  s->written = 0;
  if (!s->headers.empty()) Load_SetHeaderBlock(job, s->headers.data(), int32_t(s->headers.size()));
  return reinterpret_cast<intptr_t>(s);
}
inline void SteppedClose(intptr_t, LoadJob*, SchemeHandler*) {}
inline int32_t SteppedPoll(intptr_t state, LoadJob* job, int32_t* next) {
  auto* s = reinterpret_cast<SteppedSource*>(state);
  *next = 10;
  if (!(job->flags & JOB_WRITE_OPEN) && s->written == 0) Load_BeginBodyWrite(job, -1);
  if (s->available > s->written) {
    const int32_t n = int32_t(s->available - s->written);
    int32_t space = 0;
    char* at = Load_GetBodyWriteSpace(job, n, &space);
    const int32_t made = at ? (space < n ? space : n) : 0;
    if (made > 0) std::memcpy(at, s->body + s->written, size_t(made));
    Load_CommitBodyWrite(job, made);
    s->written += size_t(made);
  }
  if (s->written < s->size) return POLL_WAITING;
  Load_EndBodyWrite(job);
  return POLL_FINISHED;
}
inline void Load_InitSteppedSource(SteppedSource* s) {
  Load_InitHandlerRecord(&s->base, 0, 0);
  s->base.open = SteppedOpen;
  s->base.close = SteppedClose;
  s->base.poll = SteppedPoll;
}
