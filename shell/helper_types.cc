// The content types the shell hands to other applications (see helper_types.h).
#include "shell/helper_types.h"

#include <cstring>

#include "engine/content_dispatch.h"
#include "engine/instance.h"
#include "net/mime.h"
#include "style/paint/host_content.h"

const char* const kShellHandoverTypes[6] = {"video/x-ms-wmv", "audio/x-ms-wma", "video/x-ms-asf",
                                            "video/x-ms-asx", "audio/x-ms-wax", "video/x-ms-wvx"};

int Shell_AddHandoverTypes(EngineInstance* engine) {
  if (engine == nullptr) return 1;
  for (const char* name : kShellHandoverTypes) {
    // A known type keeps its id; the registry keeps the name's address.
    int32_t id = Mime_LookupType(&engine->content_types, name, int32_t(std::strlen(name)),
                                 MIME_BY_NAME);
    if (id < 0) id = Mime_RegisterType(&engine->content_types, name, nullptr, -1, 0, 0);
    if (id < 0) return 0;
    const CellRef entry = DocType_EntryForType(&engine->doc_types, id);
    ContentHandlerEntry bound = {};
    if (entry != 0 && DocType_ReadEntry(&engine->doc_types, entry, &bound) &&
        bound.kind == CONTENT_ENTRY_DOCUMENT)
      continue;  // shown by a document handler of its own
    if (!Eng_AddHandoverType(engine, id)) return 0;
  }
  return 1;
}
