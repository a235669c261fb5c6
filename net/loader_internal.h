// What the loader's own files share: small helpers over atoms, buffers and
// request words, and the record operations that jobs, requests and groups
// each need (making and freeing jobs, handles and responses, entering a job
// in the queue). Only net/load_*.cc include it.
#pragma once

#include <cstdint>

#include "net/load_jobs.h"
#include "net/load_requests.h"

namespace loader_internal {

inline void ReleaseAtom(StrAtom atom) {
  if (atom) Str_AtomRelease(atom);
}
inline void FreeBuf(MemHandle buf) {
  if (buf) Mem_FreeBuffer(buf);
}

template <typename T>
T Word(const LoadRequest* r, int32_t i) {
  return reinterpret_cast<T>(r->words[i]);
}
inline void SetWord(LoadRequest* r, int32_t i, intptr_t value) { r->words[i] = value; }

// Responses (net/load_requests.cc). A new response has one reference, no
// body, unknown lengths and an unresolved type; null when out of memory.
ResponseInfo* NewResponse(uint32_t flags);
void ReleaseResponse(ResponseInfo* r);  // frees at the last reference; null is ignored
void FreeDrmInfo(LoadHandle h);         // the handle's DRM record, if any

// Handles and jobs (net/load_jobs.cc).
LoadHandle NewHandle();  // as Load_InitHandle leaves it, or null
// A handle for a request: its flags, a reference of its referer and a
// %-escaped copy of its fragment with the charset; 0 when out of memory.
LoadHandle HandleFromRequest(LoadRequest* request);
// A job with one reference, a fresh response and the request's flags above
// the status bits; null when out of memory.
LoadJob* NewJob(LoaderContext* c, int32_t method, StrAtom url, StrAtom referer, uint32_t flags);
void FreeJob(LoadJob* job);       // releases what the job owns and frees it
void CloseHandler(LoadJob* job);  // the handler's close, once
void UnindexJob(LoadJob* job);    // takes the job out of the queue index

}  // namespace loader_internal
