// The CSS module's members under random use: a fixture page (inline styles,
// a screen and a print sheet, a hidden subtree, a float, a table) is loaded
// into a frame of the headless screen with the script host attached, and
// scripts made from the input read, write and call random members of its
// style objects, computed styles, style-sheet list, style sheet and media
// list with random values, the page being formatted between the scripts.
// Nothing may crash or loop; every script must end within its passes; after
// each step every element's render record is an element record of the
// frame's render tree.
//
// Input: steps of three bytes and a value:
//   byte 0   the object (low 4 bits, of kObjects) and the operation
//            (bits 4-5: read, write, call; bit 6: format the page after it)
//   byte 1   the member: a property or method of the module, or a name
//            that is none
//   byte 2   the value's kind (low 2 bits: text, number, null, another
//            object) and, for a text, its length (the bytes that follow)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bindings/css_methods.names.h"
#include "bindings/css_props.names.h"
#include "bindings/script_host.h"
#include "bindings/tests/css_page.h"
#include "engine/viewport.h"
#include "fuzz/headless_page_support.h"
#include "html/frame_documents.h"
#include "markup/render/render_tree.h"

namespace {

constexpr size_t kMaxInput = 4096;
constexpr int32_t kMaxTextLength = 48;
constexpr int32_t kMaxSteps = 64;

// The script of the step being run, shown when a check fails.
std::string g_script;

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "css_bindings_fuzz: %s\n%s", what, g_script.c_str());
  std::abort();
}

const char kPage[] =
    "<html><head><style>p { color: green; margin: 1px 2px } .x { float: right }</style>\n"
    "<style media=print>p { color: gray }</style></head>\n"
    "<body style='padding: 2px'><p id=a style='border: 1px solid red'>a <b id=b>b</b></p>\n"
    "<div id=c style='display: none'><span id=d>d</span></div>\n"
    "<div id=e class=x style='width: 50%; font: bold 12px serif'>e</div>\n"
    "<table id=f><tr><td id=g style='vertical-align: top'>g</td></tr></table>\n"
    "<ul><li id=h style='list-style: square inside'>h</li></ul></body></html>\n";

// The script expressions of the objects a step may use.
const char* const kObjects[] = {
    "styleOf('a')",        "styleOf('b')",        "styleOf('c')",        "styleOf('d')",
    "styleOf('e')",        "styleOf('g')",        "styleOf('h')",        "currentStyleOf('a')",
    "currentStyleOf('c')", "currentStyleOf('d')", "currentStyleOf('e')", "currentStyleOf('g')",
    "styleSheets()",       "styleSheet()",        "mediaList()",         "styleSheets().item(0)",
};
static_assert(sizeof kObjects / sizeof kObjects[0] == 16);

// The script host joins the instance; every new window gets the test
// page's natives.
void InstallScriptHost() {
  Bind_InstallScriptHost();
  Bind_SetEnvironmentObserver(csspage::OnEnvironment);
}

// A member name: the module's properties, then its methods, then names
// that are none of its members.
std::string MemberName(uint8_t byte) {
  static const char* const kOthers[] = {"foo", "cssText", "Color", "item ", "constructor"};
  int32_t at = byte;
  if (at < kCssPropCount) return kCssPropNames + kCssPropRecords[at].name_offset;
  at -= kCssPropCount;
  if (at < kCssMethodCount) return kCssMethodNames + kCssMethodRecords[at].name_offset;
  at -= kCssMethodCount;
  return kOthers[at % 5];
}

// A script value from the input: text (escaped byte by byte), a number,
// null, or one of the objects.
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
      return std::to_string(int32_t(kind) - 128) + "." + std::to_string(kind % 10);
    case 2:
      return (kind & 4) ? "null" : "undefined";
    default:
      return kObjects[(kind >> 2) % 16];
  }
}

// Every element's render record is 0 or an element record of the tree.
void CheckRecords(FrameRecord* frame) {
  DomTree* dom = Html_FrameDocumentTree(frame);
  if (dom == nullptr) return;
  RenderTree* tree = &Frm_GetViewport(frame)->tree;
  csspage::FindElement(dom, [&](CellRef node) {
    const auto record = static_cast<CellRef>(
        static_cast<DomElementPayload*>(Doc_NodePayload(dom, node))->renderRecord);
    Require(record == 0 || Box_Kind(tree, record) == BOX_KIND_ELEMENT,
            "an element links to no element record");
    return false;
  });
}

// The screen, the fonts and the engine are made once, before the first
// input, so that no input pays for them.
HeadlessPage* g_page = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_page = HeadlessPageStart("/tmp/larkspan-cssfuzz-XXXXXX", 240, 320, InstallScriptHost);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HeadlessPage* p = g_page;
  if (size > kMaxInput) return 0;
  HeadlessPageDropMessages(p);  // the last input's
  Require(csspage::LoadPage(&p->engine, p->frame, kPage), "the page was not built");
  std::string script;
  size_t at = 0;
  for (int32_t step = 0; step < kMaxSteps && at + 3 <= size; ++step) {
    const uint8_t op = data[at];
    const std::string object = kObjects[op & 15];
    const std::string member = MemberName(data[at + 1]);
    at += 2;
    const std::string value = Value(data, size, &at);
    std::string statement;
    switch ((op >> 4) & 3) {
      case 0:
        statement = "record(String(o['" + member + "']))";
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
      csspage::Records().clear();
      g_script = script;
      Require(csspage::RunScript(&p->engine, p->frame, script), "a script did not end");
      CheckRecords(p->frame);
      script.clear();
    }
  }
  if (!script.empty()) {
    csspage::Records().clear();
    g_script = script;
    Require(csspage::RunScript(&p->engine, p->frame, script), "a script did not end");
  }
  CheckRecords(p->frame);
  return 0;
}
