// The content types the shell hands to other applications (see helper_types.h).
#include "shell/helper_types.h"

#include <cstring>

#include "engine/content_dispatch.h"
#include "engine/instance.h"
#include "markup/html_attrs.names.h"
#include "markup/html_elements.names.h"
#include "markup/vocabulary.h"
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

namespace {

// The lookups the filters stand in front of, by slot (plain, restricted).
NsAttrLookupFn g_inner[2] = {nullptr, nullptr};

bool HiddenOn(intptr_t element, const void* record) {
  if (element == 0 || record == nullptr) return false;
  const int32_t attribute = Doc_NameId(record);
  switch (Doc_NameId(reinterpret_cast<const void*>(element))) {
    case HTML_TAG_FRAME:
      return attribute == HTML_ATTR_NORESIZE || attribute == HTML_ATTR_FRAMEBORDER ||
             attribute == HTML_ATTR_SCROLLING;
    case HTML_TAG_FRAMESET:
      return attribute == HTML_ATTR_BORDER || attribute == HTML_ATTR_FRAMEBORDER;
    default:
      return false;
  }
}

template <int kSlot>
const void* FilteredAttr(intptr_t element, intptr_t source, const char* name,
                         intptr_t length_or_index) {
  NsAttrLookupFn inner = g_inner[kSlot];
  const void* record = inner != nullptr ? inner(element, source, name, length_or_index) : nullptr;
  return HiddenOn(element, record) ? nullptr : record;
}

}  // namespace

int Shell_InstallFrameAttributeFilters(VocabularyRegistry* registry) {
  if (registry == nullptr) return 0;
  static constexpr int32_t kNamespaces[2] = {DOC_NS_HTML, DOC_NS_RESTRICTED_HTML};
  static constexpr NsAttrLookupFn kFilters[2] = {FilteredAttr<0>, FilteredAttr<1>};
  for (int slot = 0; slot < 2; ++slot) {
    const NamespaceBinding* bound =
        Doc_FindNamespaceBinding(registry, nullptr, kNamespaces[slot], DOC_FIND_BY_ID);
    if (bound == nullptr) return 0;
    if (bound->attrLookup == kFilters[slot]) continue;  // installed already
    NamespaceBinding filtered = *bound;
    g_inner[slot] = bound->attrLookup;
    filtered.attrLookup = kFilters[slot];
    if (Doc_AddNamespaceBinding(registry, &filtered) == nullptr) return 0;
  }
  return 1;
}
