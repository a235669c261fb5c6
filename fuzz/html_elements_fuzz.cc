// The HTML element members under random use: a fixture page (paragraphs,
// a table with sections, a form with its controls, links, a list, an inline
// frame) is loaded into a frame of the headless screen with the script host
// attached, and scripts made from the input read, write and call random
// members of its elements and its document with random arguments (texts,
// numbers, null, the page's nodes), the page being formatted between the
// scripts. Nothing may crash or loop; every script must end within its
// passes; after each step the document's tree links agree with each other
// and every element's render record is an element record of the frame's
// render tree.
//
// Input: steps of two bytes and a value:
//   byte 0   the object (low 4 bits, of kObjects) and the operation
//            (bits 4-5: read, write, call; bit 6: format the page after it)
//   byte 1   the member: a property or method of the DOM module, or a name
//            that is none
//   then     the value: its kind (low 2 bits: text, number, null or
//            undefined, a node of the page) and, for a text, its length
//            (the bytes that follow)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bindings/dom_methods.names.h"
#include "bindings/dom_props.names.h"
#include "bindings/script_host.h"
#include "bindings/tests/page_run.h"
#include "engine/viewport.h"
#include "fuzz/headless_page_support.h"
#include "html/frame_documents.h"
#include "markup/dom_builder.h"
#include "markup/dom_tree.h"
#include "markup/render/render_tree.h"

namespace {

constexpr size_t kMaxInput = 4096;
constexpr int32_t kMaxTextLength = 48;
constexpr int32_t kMaxSteps = 64;

// The script of the step being run, shown when a check fails.
std::string g_script;

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "html_elements_fuzz: %s\n%s", what, g_script.c_str());
  std::abort();
}

const char kPage[] =
    "<html><head><title>t</title></head><body>\n"
    "<p id=a align=left class='x y'>a <b id=b>b</b></p>\n"
    "<table id=c width=100% border=1><thead><tr><th>h</th></tr></thead>"
    "<tbody id=d><tr id=e><td id=f colspan=2>f</td></tr></tbody></table>\n"
    "<form id=g action=x.html><input id=h name=q value=v><input id=i type=checkbox checked>"
    "<select id=j><option>1<option selected>2</select><textarea id=k>t</textarea>"
    "<button id=l>l</button></form>\n"
    "<a id=m href=y.html target=_blank>m</a><font id=n color=red>n</font>\n"
    "<ol id=o start=3><li>o</ol><iframe id=p></iframe><div id=q><i>q</i></div>\n"
    "</body></html>\n";

// The script expressions of the objects a step may use.
const char* const kObjects[] = {
    "$('a')", "$('b')", "$('c')", "$('d')", "$('e')", "$('f')", "$('g')", "$('h')",
    "$('i')", "$('j')", "$('k')", "$('l')", "$('m')", "$('o')", "$('q')", "document",
};
static_assert(sizeof kObjects / sizeof kObjects[0] == 16);

// A member name: the module's properties, then its methods, then names
// that are none of its members.
std::string MemberName(uint8_t byte) {
  static const char* const kOthers[] = {"foo", "InnerHTML", "onDblClick", "item ", "constructor"};
  int32_t at = byte;
  if (at < kDomPropCount) return kDomPropNames + kDomPropRecords[at].name_offset;
  at -= kDomPropCount;
  if (at < kDomMethodCount) return kDomMethodNames + kDomMethodRecords[at].name_offset;
  at -= kDomMethodCount;
  return kOthers[at % 5];
}

// A script value from the input: text (escaped byte by byte), a number,
// null or undefined, or one of the objects.
std::string Value(const uint8_t* data, size_t size, size_t* at) {
  if (*at >= size) return "''";
  const uint8_t kind = data[(*at)++];
  switch (kind & 3) {
    case 0: {
      std::string text = "'";
      int32_t length = (kind >> 2) % (kMaxTextLength + 1);
      for (; length > 0 && *at < size; --length) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", data[(*at)++]);
        text += hex;
      }
      return text + "'";
    }
    case 1:
      return std::to_string(int32_t(kind) - 128);
    case 2:
      return (kind & 4) ? "null" : "undefined";
    default:
      return kObjects[(kind >> 2) % 16];
  }
}

// Every child's parent link names its parent, and every element's render
// record is 0 or an element record of the tree.
void CheckTrees(FrameRecord* frame) {
  DomTree* dom = Html_FrameDocumentTree(frame);
  if (dom == nullptr) return;
  RenderTree* tree = &Frm_GetViewport(frame)->tree;
  const TreeStore* store = &dom->store;
  int64_t visited = 0;
  for (CellRef n = store->root; n != 0;) {
    Require(++visited < 1000000, "the tree does not end");
    if (Doc_NodeKind(dom, n) == DOM_KIND_ELEMENT) {
      const auto record = static_cast<CellRef>(
          static_cast<DomElementPayload*>(Doc_NodePayload(dom, n))->renderRecord);
      Require(record == 0 || Box_Kind(tree, record) == BOX_KIND_ELEMENT,
              "an element links to no element record");
    }
    if (CellRef child = Coll_TreeLinks(store, n)->first_child) {
      Require(Coll_TreeLinks(store, child)->parent == n, "a child names another parent");
      n = child;
      continue;
    }
    while (n != 0 && Coll_TreeLinks(store, n)->next == 0) n = Coll_TreeLinks(store, n)->parent;
    if (n != 0) {
      const CellRef next = Coll_TreeLinks(store, n)->next;
      Require(Coll_TreeLinks(store, next)->parent == Coll_TreeLinks(store, n)->parent,
              "siblings name different parents");
      n = next;
    }
  }
}

void InstallScriptHost() {
  Bind_InstallScriptHost();
}

// The screen, the fonts and the engine are made once, before the first
// input, so that no input pays for them.
HeadlessPage* g_page = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_page = HeadlessPageStart("/tmp/larkspan-htmlfuzz-XXXXXX", 240, 320, InstallScriptHost);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HeadlessPage* p = g_page;
  if (size > kMaxInput) return 0;
  HeadlessPageDropMessages(p);  // the last input's
  Require(pagerun::LoadPage(&p->engine, p->frame, kPage), "the page was not built");
  const std::string prelude = "function $(id) { return document.getElementById(id) }\n";
  std::string script = prelude;
  size_t at = 0;
  for (int32_t step = 0; step < kMaxSteps && at + 2 <= size; ++step) {
    const uint8_t op = data[at];
    const std::string object = kObjects[op & 15];
    const std::string member = MemberName(data[at + 1]);
    at += 2;
    const std::string value = Value(data, size, &at);
    std::string statement;
    switch ((op >> 4) & 3) {
      case 0:
        statement = "var v = o['" + member + "']; String(v)";
        break;
      case 1:
        statement = "o['" + member + "'] = " + value;
        break;
      default:
        statement = "o['" + member + "'](" + value + ", " + value + ")";
        break;
    }
    script += "try { var o = " + object + "; " + statement + " } catch (e) {}\n";
    if (op & 64) {
      g_script = script;
      Require(pagerun::RunScript(&p->engine, p->frame, script), "a script did not end");
      CheckTrees(p->frame);
      script = prelude;
    }
  }
  g_script = script;
  Require(pagerun::RunScript(&p->engine, p->frame, script), "a script did not end");
  CheckTrees(p->frame);
  return 0;
}
