// The content types the shell hands to other applications (see helper_types.h).
#include "shell/helper_types.h"

#include <cstring>
#include <string_view>

#include "base/charset.h"
#include "base/cs_detect.h"
#include "base/strings.h"
#include "engine/content_dispatch.h"
#include "engine/instance.h"
#include "markup/html_attrs.names.h"
#include "markup/html_elements.names.h"
#include "markup/vocabulary.h"
#include "net/content_type.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "style/paint/host_content.h"

// Binds content types in the engine for handing over to other applications, and puts the shell's
// own decisions in front of the engine's for type, charset and frame attributes. Each binding step
// first finds or registers a type id, then adds a hand-over entry for it, leaving certain existing
// entries alone. The type and charset functions answer the cases they know and pass the rest to
// the loader and the detector. The attribute filters keep the lookups they replace in a shared
// table, which has to be filled before a filter is bound.
const char* const kShellHandoverTypes[6] = {"video/x-ms-wmv", "audio/x-ms-wma", "video/x-ms-asf",
                                            "video/x-ms-asx", "audio/x-ms-wax", "video/x-ms-wvx"};

int Shell_AddHandoverTypes(EngineInstance* engine) {
  // No engine counts as success here, while the two functions below report it as failure.
  if (engine == nullptr) return 1;
  for (const char* name : kShellHandoverTypes) {
    // A known type keeps its id; the registry keeps the name's address.
    int32_t id = Mime_LookupType(&engine->content_types, name, int32_t(std::strlen(name)),
                                 MIME_BY_NAME);
    if (id < 0) id = Mime_RegisterType(&engine->content_types, name, nullptr, -1, 0, 0);
    if (id < 0) return 0;
    const CellRef entry = DocType_EntryForType(&engine->doc_types, id);
    ContentHandlerEntry bound = {};
    // Only an entry of the document kind exempts a type. One bound in another way still goes on to
    // the hand-over call.
    if (entry != 0 && DocType_ReadEntry(&engine->doc_types, entry, &bound) &&
        bound.kind == CONTENT_ENTRY_DOCUMENT)
      continue;  // shown by a document handler of its own
    // The first failure ends the work, and the types added before it stay added.
    if (!Eng_AddHandoverType(engine, id)) return 0;
  }
  return 1;
}

int Shell_AddShellContentTypes(EngineInstance* engine) {
  if (engine == nullptr) return 0;
  // Built-in ids: style sheets and scripts; the X bitmap; octet streams and
  // sound; video; VRML, Flash, PDF, zip, Director, tar and gzip.
  static constexpr int32_t kTypes[] = {CONTENT_DEFAULT_TYPE, 21, 20, 84, 62, 53, 50, 55, 52, 79,
                                       48, 51, 54, 67, 66, 86, 46, 44, 65, 47, 45, 64, 63};
  // An id that has an entry of whatever kind is left as it is and counts as done, a wider
  // exemption than the document kind alone.
  auto hand_over = [engine](int32_t id) {
    return DocType_EntryForType(&engine->doc_types, id) != 0 || Eng_AddHandoverType(engine, id);
  };
  for (int32_t id : kTypes)
    if (!hand_over(id)) return 0;
  // The registry keeps the name's address: a static text.
  static constexpr char kBundle[] = "application/x-pkcs-12";
  // The array's size includes the NUL, so one is taken off: 22 bytes give a name of 21 characters.
  int32_t id = Mime_LookupType(&engine->content_types, kBundle, int32_t(sizeof kBundle - 1),
                               MIME_BY_NAME);
  if (id < 0) id = Mime_RegisterType(&engine->content_types, kBundle, nullptr, -1, 0, 0);
  return id >= 0 && hand_over(id);
}

int Shell_AddClipType(EngineInstance* engine) {
  if (engine == nullptr) return 0;
  // Ahead of the engine's own entry of the name: lookups by name or by
  // extension find this id.
  const int32_t id =
      Mime_RegisterType(&engine->content_types, "video/x-ms-wmv", "wmv", kShellClipType, 0, 1);
  // Another id than the one asked for is a failure, because Shell_DecideContentType compares with
  // this constant.
  return id == kShellClipType && Eng_AddHandoverType(engine, id);
}

int32_t Shell_DecideContentType(ContentTypeResolver* resolver, int final) {
  const LoadJob* job = resolver->handle != nullptr ? resolver->handle->job : nullptr;
  const MimeRegistry* types =
      resolver->callbacks != nullptr ? resolver->callbacks->mime_registry : nullptr;
  // The address is looked at before the loader decides, so a clip's extension outweighs what the
  // loader would have chosen. With a part missing, the loader decides alone.
  if (job != nullptr && job->url != nullptr && types != nullptr) {
    const char* url = Str_AtomText(job->url);
    const int32_t length = Str_AtomLength(job->url);
    // The path's last segment, without query or fragment.
    int32_t end = 0;
    while (end < length && url[end] != '?' && url[end] != '#') ++end;
    const std::string_view head(url, size_t(end));
    const size_t authority = head.find("://");
    // A host without a path gives npos, which the test below rejects, so a dot in a host name is
    // not taken for an extension.
    const size_t path = authority == std::string_view::npos ? 0 : head.find('/', authority + 3);
    int32_t dot = end;
    while (dot > 0 && url[dot - 1] != '.' && url[dot - 1] != '/') --dot;
    // For "/v/clip.wmv?x" the end is 11, the path starts at 0 and the backward walk stops at 8,
    // just after the dot; "wmv" is looked up. Requiring the position to exceed the path's start
    // plus one also keeps the index before it within the text.
    if (path != std::string_view::npos && size_t(dot) > path + 1 && url[dot - 1] == '.' &&
        end > dot &&
        Mime_LookupType(types, url + dot, end - dot, MIME_BY_EXTENSION) == kShellClipType)
      return kShellClipType;
  }
  return Load_DecideContentType(resolver, final);
}

int32_t Shell_DetectCharset(ContentTypeResolver* resolver, const uint8_t* bytes, int32_t length,
                            int enough, int32_t* out_confidence) {
  LoadJob* job = resolver->handle != nullptr ? resolver->handle->job : nullptr;
  if (job != nullptr) {
    const int32_t header = Load_GetHeaderCharset(job);
    // A charset named by the header wins over detection and the bytes are not looked at, but only
    // if it can be used here; otherwise detection goes on.
    if (header >= 0 && Cs_CharsetAvailable(header)) {
      *out_confidence = 100;
      return header;
    }
  }
  return Cs_DetectCharsetInGroup(resolver->group, bytes, length, enough, out_confidence);
}

namespace {

// The lookups the filters stand in front of, by slot (plain, restricted).
NsAttrLookupFn g_inner[2] = {nullptr, nullptr};

// Works on name ids, so the spelling does not matter. An absent element or record hides nothing,
// and elements other than frame and frameset keep all their attributes.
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

// A lookup function gets no context argument, so the slot is built into the function itself: each
// instance finds its own inner lookup.
template <int kSlot>
const void* FilteredAttr(intptr_t element, intptr_t source, const char* name,
                         intptr_t length_or_index) {
  NsAttrLookupFn inner = g_inner[kSlot];
  // The inner lookup runs first because the attribute may be asked for by text or index; its
  // record gives the id to test. A hidden attribute is then answered with null, like one not
  // found.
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
    // Without this test a second call would store the filter as its own inner lookup, and every
    // lookup would call itself without end.
    if (bound->attrLookup == kFilters[slot]) continue;  // installed already
    NamespaceBinding filtered = *bound;
    // Set before the binding is added, so the filter has its inner lookup from its first call. The
    // rest of the binding is copied unchanged.
    g_inner[slot] = bound->attrLookup;
    filtered.attrLookup = kFilters[slot];
    if (Doc_AddNamespaceBinding(registry, &filtered) == nullptr) return 0;
  }
  return 1;
}
