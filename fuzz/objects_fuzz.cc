// Embedded objects and META elements through the whole build: markup made
// from the input's tokens (OBJECT, EMBED, APPLET, IFRAME, PARAM and META
// with their attributes and values, and raw bytes between them) is loaded
// into a frame of the headless screen and built. Nothing may crash or
// loop; afterwards every OBJECT, EMBED and APPLET of the document gets its
// plug-in argument list, whose counting and writing passes must agree
// (the builder answers 0 when they do not).
//
// An input whose first byte has its top bit set runs with a stand-in
// plug-in host that shows every typed object, EMBED and APPLET, so that the
// plug-in boxes and their instances are built too.
//
// Input: one byte per token (its low 5 bits pick it; a token of value 31
// takes the next byte as a raw character).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bindings/script_host.h"
#include "bindings/tests/page_run.h"
#include "fuzz/headless_page_support.h"
#include "html/frame_documents.h"
#include "html/object_params.h"
#include "markup/dom_tree.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "net/load_jobs.h"
#include "plugins/object_plugins.h"
#include "style/layout/box_services.h"

namespace {

constexpr size_t kMaxInput = 2048;

const char* const kTokens[] = {
    "<object",        " data=",        "x.png",         " type=",      "text/html",
    "image/png",      ">",             "<param name=",  " value=",     "</object>",
    "<embed src=",    "<applet code=", "</applet>",     "<meta http-equiv=", "Expires",
    "Cache-Control",  "Set-Cookie",    "refresh",       " content=",   "'",
    "\"",             "max-age=5",     "0",             "<iframe src=", "</iframe>",
    " hidden",        "&amp;",         " classid=",     "<meta name=robots content=", "text ",
    " width=20",
};
static_assert(sizeof kTokens / sizeof kTokens[0] == 31);

void Require(bool ok, const char* what, const std::string& page) {
  if (ok) return;
  std::fprintf(stderr, "objects_fuzz: %s\n%s\n", what, page.c_str());
  std::abort();
}

HeadlessPage* g_page = nullptr;

// Every object with a type or class id has a plug-in; instances are made,
// and their arguments read through; no stream starts.
intptr_t FindAny(void*, const char* type, int32_t, const char* class_id, int32_t, const char*,
                 int32_t, intptr_t*) {
  return type != nullptr || class_id != nullptr ? 1 : 0;
}
int32_t NoStream(void*, PageObject*, StrAtom, const char*, int32_t, int32_t, intptr_t,
                 LoadHandle* load) {
  *load = nullptr;
  return -8;
}
int MakeInstance(void*, PageObject*, intptr_t, const ObjectParamList* arguments, int32_t,
                 int32_t, intptr_t* window) {
  size_t bytes = 0;
  for (int32_t i = 0; arguments != nullptr && i < arguments->count; ++i)
    bytes += std::string(arguments->names[i]).size() +
             (arguments->values[i] ? std::string(arguments->values[i]).size() : 0);
  *window = 0;
  return bytes < (size_t{1} << 30) ? 1 : -1;
}
const PluginObjectHost kHost = {nullptr, FindAny, NoStream, nullptr, MakeInstance, nullptr, nullptr,
                                 nullptr};

void InstallScriptHost() {
  Bind_InstallScriptHost();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_page = HeadlessPageStart("/tmp/larkspan-objectsfuzz-XXXXXX", 240, 320, InstallScriptHost);
  // The page's box services with instances from whichever host is in.
  static LayoutServices services;
  if (const LayoutServices* installed = Lay_BoxServices()) services = *installed;
  Plg_FillObjectBoxServices(&services);
  Lay_InstallBoxServices(&services);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HeadlessPage* p = g_page;
  if (size > kMaxInput) return 0;
  HeadlessPageDropMessages(p);
  Plg_InstallObjectHost(size > 0 && (data[0] & 0x80) ? &kHost : nullptr);
  std::string page = "<html><head>";
  for (size_t i = 0; i < size; ++i) {
    const uint8_t token = data[i] & 31;
    if (token == 31) {
      if (++i < size) page += char(data[i]);
      continue;
    }
    page += kTokens[token];
  }
  page += "</body></html>";
  pagerun::LoadPage(&p->engine, p->frame, page);
  DomTree* dom = Html_FrameDocumentTree(p->frame);
  if (dom == nullptr) return 0;
  const TreeStore* store = &dom->store;
  int64_t visited = 0;
  for (CellRef n = store->root; n != 0;) {
    Require(++visited < 1000000, "the tree does not end", page);
    if (Doc_NodeType(dom, n)->kind == DOM_KIND_ELEMENT) {
      const int32_t tag = Doc_HtmlTagOf(dom, n);
      if (tag == HTML_TAG_OBJECT || tag == HTML_TAG_EMBED || tag == HTML_TAG_APPLET) {
        ObjectParamList list;
        const char* url = tag == HTML_TAG_OBJECT ? "data" : tag == HTML_TAG_EMBED ? "src" : nullptr;
        Require(Html_BuildObjectParams(dom, n, url, nullptr, tag != HTML_TAG_EMBED, &list) == 1,
                "the argument list's passes disagree", page);
        Html_FreeObjectParams(&list);
      }
    }
    if (CellRef child = Coll_TreeLinks(store, n)->first_child) {
      n = child;
      continue;
    }
    while (n != 0 && Coll_TreeLinks(store, n)->next == 0) n = Coll_TreeLinks(store, n)->parent;
    if (n != 0) n = Coll_TreeLinks(store, n)->next;
  }
  return 0;
}
