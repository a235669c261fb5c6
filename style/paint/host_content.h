// Content types the host takes over: a type the host declares is not parsed
// by the engine; a load of it is handed to the host as content messages
// (the first kind when it arrives, when asked for, and the second once it
// is complete). The shell declares, at start-up, the types it hands to
// other applications.
//
// Does not: decide what the host does with the content, or keep the
// content itself (the engine's download table does).
#pragma once

#include <cstdint>

#include "engine/content_dispatch.h"

struct EngineInstance;

// Appends a descriptor of the type (CONTENT_DEFAULT_TYPE: every type
// without a handler of its own) to the list and binds the type to the
// host hand-over entry of the engine's dispatch table, replacing an
// earlier binding; both_kinds 0 asks only for the second message. A type
// registered twice has two descriptors. 1, or 0 out of memory.
int Paint_RegisterHostContentType(HostContentList* list, int32_t content_type, uintptr_t context,
                                  int both_kinds, EngineInstance* engine);
// Post the content message of each kind: 0 posted, -6 not (no memory).
int32_t Paint_PostContentToHost(const HostContentDescriptor* descriptor, intptr_t ignored,
                                intptr_t content);
int32_t Paint_PostContentToHost2(const HostContentDescriptor* descriptor, intptr_t ignored,
                                 intptr_t content);
intptr_t Paint_IdentityFilter(intptr_t value);

// The public entries: the type handed to the host with both messages, or
// (Quiet) with the second only. 1, or 0 out of memory.
int Eng_AddHandoverType(EngineInstance* engine, int32_t content_type);
int Eng_AddHandoverTypeQuiet(EngineInstance* engine, int32_t content_type);
