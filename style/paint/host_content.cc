// Content types the host takes over (see host_content.h).
#include "style/paint/host_content.h"

#include "engine/instance.h"
#include "engine/posters.h"

// The engine comes from the descriptor, so its engine field must be set before this runs. The
// unnamed argument only makes the signature fit the descriptor's slot.
int32_t Paint_PostContentToHost(const HostContentDescriptor* descriptor, intptr_t,
                                intptr_t content) {
  return Eng_PostContentToHost(descriptor->engine, content) ? 0 : -6;
}

int32_t Paint_PostContentToHost2(const HostContentDescriptor* descriptor, intptr_t,
                                 intptr_t content) {
  return Eng_PostContentToHost2(descriptor->engine, content) ? 0 : -6;
}

// Fills the descriptor's filter slot with a function that changes nothing.
intptr_t Paint_IdentityFilter(intptr_t value) {
  return value;
}

int Paint_RegisterHostContentType(HostContentList* list, int32_t content_type, uintptr_t context,
                                  int both_kinds, EngineInstance* engine) {
  // Zeroed first, so any field not set below is 0.
  HostContentDescriptor d = {};
  d.size = sizeof d;
  d.content_type = content_type;
  d.context = context;
  // A null first slot goes with both_kinds 0: the descriptor then has only the second message's
  // function.
  d.first = both_kinds ? Paint_PostContentToHost : nullptr;
  d.second = Paint_PostContentToHost2;
  d.filter = Paint_IdentityFilter;
  d.engine = engine;
  // Appending comes first, so when it fails the type's binding is left as it was.
  if (!HostContent_Append(list, &d)) return 0;
  // The download table's handler posts the same messages; the type's
  // binding goes to the host hand-over entry.
  return Eng_RegisterHostContent(engine, content_type, nullptr, both_kinds);
}

// The null test comes before the engine's list is addressed, so a null engine gives 0, the same
// answer as a failed registration.
int Eng_AddHandoverType(EngineInstance* engine, int32_t content_type) {
  return engine != nullptr &&
         Paint_RegisterHostContentType(&engine->host_content, content_type, 0, 1, engine);
}

int Eng_AddHandoverTypeQuiet(EngineInstance* engine, int32_t content_type) {
  return engine != nullptr &&
         Paint_RegisterHostContentType(&engine->host_content, content_type, 0, 0, engine);
}
