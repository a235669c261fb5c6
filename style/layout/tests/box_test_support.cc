// Test support for box construction (see box_test_support.h).
#include "style/layout/tests/box_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "markup/dom_builder.h"
#include "markup/dom_tree.h"
#include "markup/media_types.names.h"
#include "markup/render/box_place.h"
#include "markup/render/style_records.h"
#include "style/css_cascade.h"
#include "style/css_dom_access.h"
#include "style/css_keywords.names.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_hooks.h"
#include "style/layout/replaced_boxes.h"
#include "style/layout/tests/stand_in_style.h"

namespace box_test {
namespace {

// The default presentation the tests build on.
const char kDefaultSheet[] =
    "html, body, div, p, ul, ol, dl, dt, dd, h1, h2, blockquote, center, form, pre, address,"
    " object, frameset, frame, hr { display: block } marquee { display: -wap-marquee }"
    " li { display: list-item }"
    " head, title, style, script, param { display: none }"
    " ul { list-style-type: disc } ol { list-style-type: decimal }"
    " table { display: table } caption { display: table-caption }"
    " thead { display: table-header-group } tbody { display: table-row-group }"
    " tfoot { display: table-footer-group } tr { display: table-row }"
    " td, th { display: table-cell }";

// The fixture that is set up now. The service and geometry lambdas capture nothing, so they reach
// the fixture's fake_ through this pointer. SetUp sets it and TearDown clears it, so those lambdas
// may run only between the two, and for one fixture at a time.
BoxTest* g_test = nullptr;

using stand_in_style::ComputeElement;
using stand_in_style::ComputeRoot;

// A code without a name comes back as its decimal number, so a dump still shows it and no string
// is built from a null pointer.
std::string KeywordName(int32_t code) {
  const char* name = Css_KeywordName(code);
  return name ? name : std::to_string(code);
}

// Keeps a text run on one dump line by writing a newline as a backslash and an n. Other
// characters, backslashes included, pass unchanged.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

}  // namespace

// Prepares the declaration store, the hooks, the page operations and the box services before the
// render tree is initialised. The ASSERTs leave SetUp at the first failure, so the later steps can
// rely on the earlier ones.
void BoxTest::SetUp() {
  g_test = this;
  ASSERT_EQ(Css_InitDeclStore(&decls_, nullptr, nullptr), 1);
  Lay_FillBoxHooks(&hooks_);
  hooks_.computeRootStyle = ComputeRoot;
  hooks_.computeElementStyle = ComputeElement;
  Box_InstallLayoutHooks(&hooks_);
  page_ops_.geometry = [](const RenderTree*, LayoutViewGeometry* out) {
    *out = {};
    // Read from fake_ at the time of the call, so a test may change the viewport size after SetUp.
    out->layoutWidth = g_test->fake_.viewportWidth;
    out->layoutHeight = g_test->fake_.viewportHeight;
  };
  Page_InstallLayoutOps(&page_ops_);
  services_.noteFixedContent = [](RenderTree*) { g_test->fake_.fixedNoted++; };
  // Notes the size that was asked for, taken from parameter words 7 and 8, before answering with
  // the result the test chose. An instance is counted only for the result 1, so a refused plugin
  // leaves its asked size but no instance.
  services_.createPluginInstance = [](RenderTree*, CellRef, BoxWord* parameters) {
    g_test->fake_.askedWidth = static_cast<int32_t>(parameters[7]);
    g_test->fake_.askedHeight = static_cast<int32_t>(parameters[8]);
    if (g_test->fake_.createResult == 1) g_test->fake_.instances++;
    return g_test->fake_.createResult;
  };
  // Hands out made-up records in order: 900, 901 and so on. Without a DOM node the answer is 0 and
  // no number is used up.
  services_.marqueeRecord = [](RenderTree*, CellRef, CellRef dom_node) {
    return dom_node ? CellRef{900} + CellRef(g_test->fake_.marquees++) : CellRef{0};
  };
  services_.endMarqueeContent = [](RenderTree*, CellRef record) {
    g_test->fake_.ended.push_back(record);
  };
  services_.marqueeSpeeds = [](RenderTree*, int32_t speeds[3]) {
    speeds[0] = 60;
    speeds[1] = 85;
    speeds[2] = 150;
  };
  Lay_InstallBoxServices(&services_);
  Box_InitLayoutSettings(&settings_);
  RenderFrame frame = {};
  Box_SetupRenderTree(&tree_, &settings_, &frame);
  ASSERT_EQ(Box_InitRenderTree(&tree_), 1);
  // The tree works on the fixture's own store, which is why TearDown ends the tree before it frees
  // the store.
  tree_.declarations = &decls_;
}

// Ends what SetUp began and checks for leaks. The tree goes first, then the blocks the test held;
// after that the store must have no live cells, so a reference that was not given back fails the
// test here. The null installs at the end take out the pointers to this fixture's members.
void BoxTest::TearDown() {
  Box_TermRenderTree(&tree_);
  for (CellRef& ref : held_) Css_ReleaseBlock(&ref, &decls_);
  EXPECT_EQ(decls_.pool.live_cells, 0);
  Css_FreeDeclStore(&decls_);
  Lay_InstallBoxServices(nullptr);
  Page_InstallLayoutOps(nullptr);
  Box_InstallLayoutHooks(nullptr);
  g_test = nullptr;
}

// Starts over within one test, for tests that loop over rows. It runs TearDown, so each round gets
// its own leak check, and it empties services_ and hooks_, so a test's overrides are lost and must
// be set again afterwards. Records and block references from before the call must not be used
// after it.
void BoxTest::Fresh() {
  TearDown();
  tags_.clear();
  order_.clear();
  held_.clear();
  ordinals_.clear();
  fallback_.clear();
  tree_ = {};
  fake_ = {};
  services_ = {};
  hooks_ = {};
  SetUp();
}

// Writes a block of keyword declarations for a test to use as a cascaded style. The reference
// lives in held_ and is released by TearDown, so the caller must not release it. Nothing is
// appended to held_ between the begin and the end of the write, since the writer was given the
// address of its last slot.
CellRef BoxTest::Keywords(std::initializer_list<std::pair<int32_t, int32_t>> declarations) {
  held_.push_back(0);
  DeclWriter writer;
  EXPECT_EQ(Css_BeginDeclWrite(&writer, &decls_, &held_.back(), 0, 0x80), 1);
  for (const auto& d : declarations) Css_SetKeyword(&writer, d.first, 0, d.second);
  EXPECT_EQ(Css_EndDeclWrite(&writer), 1);
  return held_.back();
}

// Parses the HTML, sets up a CSS parser with the default sheet and the optional author sheet, and
// builds boxes for the whole document. Returns an empty string on success, otherwise a short text
// saying what failed. It adds to the tree as it stands, so a test that builds a second page calls
// Fresh first.
std::string BoxTest::Build(const std::string& html, const std::string& css) {
  sink_test::ParseResult parsed = doc_.Parse(html);
  if (parsed.failed) return "the document did not parse";
  CssEnvironment env;
  Css_InitEnvironment(&env, nullptr);
  // The size leaves out the terminating null of the array.
  Css_SetDefaultSheetText(&env, kDefaultSheet, static_cast<int32_t>(sizeof(kDefaultSheet) - 1));
  CssOwner owner = {};
  owner.media_mask = 1u << CSS_MEDIA_SCREEN;
  owner.media_groups = kMediaTypeRecords[CSS_MEDIA_SCREEN].groups;
  CssParser parser;
  if (Css_OpenParser(&parser, &env, &owner) != 1) {
    Css_FreeEnvironment(&env);
    return "no parser";
  }
  if (!css.empty()) {
    CssSheetContext sheet = {};
    sheet.text = css.data();
    sheet.length = static_cast<int32_t>(css.size());
    Css_ParseAuthorSheet(&parser, &sheet);
  }
  failure_.clear();
  DomTree* dom = doc_.tree();
  // Top-level nodes are built with parent record 0, which BuildNode takes as the sign of the root
  // element.
  for (CellRef c = Coll_TreeLinks(&dom->store, dom->store.root)->first_child; c;
       c = Coll_TreeLinks(&dom->store, c)->next) {
    BuildNode(c, 0, &parser);
  }
  // The parser stays open during the whole walk because BuildNode matches each element through it.
  // It is closed before the environment it was opened on is freed.
  Css_CloseParser(&parser);
  Css_FreeEnvironment(&env);
  return failure_;
}

// Builds one DOM node and, by recursion, what is below it: cascade the element, open the box its
// tag calls for, note the record, build the children, close the element. Once failure_ is set,
// further calls return at once, so the walk unwinds without adding more boxes.
void BoxTest::BuildNode(CellRef node, CellRef parent_record, CssParser* parser) {
  if (!failure_.empty()) return;
  DomTree* dom = doc_.tree();
  const DomNodeType* type = Doc_NodeType(dom, node);
  if (type->kind == DOM_KIND_TEXT) {
    // Text outside the root element has no record to go into and is dropped.
    if (!parent_record) return;
    const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(dom, node));
    CellRef record = 0;
    // The DOM text's subkind picks the run. Each kind is given an offset and a length into the
    // document's text, not a copy of the characters.
    int ok = type->subkind == DOM_TEXT_NBSP
                 ? Lay_AddNoBreakSpaceRun(&tree_, parent_record, nullptr, text->offset,
                                          text->length, &record)
             : type->subkind == DOM_TEXT_SOFT_HYPHEN
                 ? Lay_AddSoftHyphenRun(&tree_, parent_record, nullptr, text->offset, text->length,
                                        &record)
                 : Lay_AddTextRun(&tree_, parent_record, nullptr, text->offset, text->length,
                                  &record);
    if (!ok) failure_ = "text run failed";
    return;
  }
  if (type->kind != DOM_KIND_ELEMENT) return;
  std::string tag;
  {
    auto* payload = static_cast<DomElementPayload*>(Doc_NodePayload(dom, node));
    NameRef name = payload->name;
    NameText text{nullptr, 0};
    // The tag is copied before the name's text is released. If no text can be had, the tag stays
    // empty and the element takes the general branch below.
    if (Doc_NameRefGetText(&name, 1, &text)) {
      tag.assign(text.text, size_t(text.length));
      Doc_NameRefReleaseText(&name, 1);
    }
  }
  // The cascaded block: the winners of the element's cascade.
  CssDocument document = Css_DomDocument(dom);
  const CssCascadeList* list = nullptr;
  if (Css_MatchElement(parser, &document, nullptr, Css_DomNode(node), &list) != 1) {
    failure_ = "no cascade for " + tag;
    return;
  }
  // This function owns the reference to the cascaded block until the release after the branches.
  CellRef cascaded = 0;
  DeclWriter writer;
  Css_BeginDeclWrite(&writer, &decls_, &cascaded, 0, 0x80);
  CssCascadeCursor cursor;
  Css_CascadeCursorOpen(parser, list, 0, &cursor);
  while (const DeclarationRecord* r = Css_NextWinningDeclaration(&cursor, 0, -1))
    Css_CopyDeclaration(&writer, r, 0x80);
  Css_CascadeCursorClose(&cursor);
  Css_EndDeclWrite(&writer);
  CellRef record = 0;
  int ok;
  int32_t offset = 0, length = 0;
  // Tells whether the attribute is present and leaves its place in the document's text in offset
  // and length. Both are shared and reset on each call, so a value must be used before the next
  // attribute is asked for. An attribute can be present with a negative offset, so callers that
  // read the value test for offset >= 0 first.
  auto attribute = [&](const char* name) {
    offset = length = 0;
    return Doc_GetAttribute(dom, node, name, static_cast<int32_t>(std::strlen(name)), -1, &offset,
                            &length) != 0;
  };
  CellRef parent_box = parent_record ? Box_GetRef(&tree_, parent_record, ELEM_PRINCIPAL) : 0;
  bool in_frameset = parent_box && Box_Kind(&tree_, parent_box) == LAY_KIND_FRAMESET;
  // The search of the subtree runs for the root element alone, since parent_record is tested
  // first.
  if (!parent_record && Find(node, "frameset")) {
    // A frameset document: its root element shows nothing itself.
    ok = Box_InsertElementRecord(&tree_, tree_.store.root, 0, cascaded, 0, &record);
  } else if (!parent_record) {
    // Here the record itself is the result, and 0 means failure.
    record = Box_BuildRoot(&tree_, cascaded);
    ok = record != 0;
  } else if (tag == "frameset") {
    BoxWord words[FRAMESET_WORDS] = {};
    // Words 2 and 3 hold the place of the rows list, 4 and 5 that of the cols list. An absent
    // attribute leaves its pair zero.
    if (attribute("rows") && offset >= 0) words[2] = offset, words[3] = length;
    if (attribute("cols") && offset >= 0) words[4] = offset, words[5] = length;
    // Presence alone decides the next two words. The attribute's value is not parsed, so a given
    // bordercolor becomes the fixed 0x123456, which is easy to spot among a dump's edges.
    words[6] = attribute("bordercolor") ? 0x123456 : 0;
    words[7] = attribute("frameborder") ? 0 : 1;
    // A frameset whose parent's principal box is itself a frameset is nested in it. Otherwise it
    // is opened as the root frameset, which takes no parent record.
    ok = in_frameset ? Lay_AddFrameset(&tree_, parent_record, nullptr, words, &record)
                     : Lay_AddFramesetRoot(&tree_, words, &record);
  } else if (tag == "frame") {
    BoxWord words[FRAME_WORDS] = {};
    words[9] = attribute("bordercolor") ? 0x123456 : 0;
    words[10] = attribute("frameborder") ? 0 : 1;
    words[11] = attribute("noresize") ? 1 : 0;
    ok = Lay_AddFrame(&tree_, parent_record, nullptr, words, &record);
  } else if (tag == "button") {
    ok = Lay_OpenButtonBox(&tree_, parent_record, nullptr, cascaded, &record);
  } else if (tag == "hr") {
    ok = Lay_OpenRuleBox(&tree_, parent_record, nullptr, cascaded, &record);
  } else if (tag == "img") {
    ok = Lay_AddImageBox(&tree_, parent_record, nullptr, cascaded, 0, &record);
  } else if (tag == "object") {
    BoxWord parameters[PLUGIN_PARAMETER_WORDS] = {};
    ok = Lay_AddObjectBox(&tree_, parent_record, nullptr, 0, cascaded, parameters, &record);
    // Without a box the object's content is its fallback.
    if (ok && Box_GetRef(&tree_, record, ELEM_PRINCIPAL) == 0) fallback_.insert(record);
  } else if (tag == "br") {
    ok = Lay_AddLineBreakBox(&tree_, parent_record, nullptr, CSS_KW_NONE, &record);
  } else if (tag == "table") {
    // align, frame and rules as the table handler reads them; border turns
    // frame and rules on.
    TableAttributes table = {CSS_CODE_VALUE, 0, 0};
    // These remember that the attribute was given, even when its value was unknown and gave 0, so
    // that border does not override it.
    bool framed = false, ruled = false;
    if (attribute("frame") && offset >= 0) {
      framed = true;
      std::string v(Doc_TextBase(dom) + offset, size_t(length));
      // The values are sums of sides: above 8, rhs 16, below 32, lhs 64. So hsides is 8 + 32 = 40,
      // vsides is 16 + 64 = 80, and box or border is 120. An unknown word gives 0.
      table.frame = v == "above" ? 8 : v == "below" ? 32 : v == "hsides" ? 40 : v == "lhs" ? 64
                  : v == "rhs" ? 16 : v == "vsides" ? 80 : v == "box" || v == "border" ? 120 : 0;
    }
    if (attribute("rules") && offset >= 0) {
      ruled = true;
      std::string v(Doc_TextBase(dom) + offset, size_t(length));
      table.rules = v == "groups" ? 1 : v == "rows" ? 2 : v == "cols" ? 4 : v == "all" ? 6 : 0;
    }
    if (attribute("border") && offset >= 0 &&
        std::atoi(std::string(Doc_TextBase(dom) + offset, size_t(length)).c_str()) != 0) {
      // With border=1 and frame=above the frame stays 8 and the rules become 6, which is rows 2
      // plus cols 4. A border of 0, or one that is not a number, changes neither.
      if (!framed) table.frame = 120;
      if (!ruled) table.rules = 6;
    }
    if (attribute("align") && offset >= 0 &&
        std::string(Doc_TextBase(dom) + offset, size_t(length)) == "center")
      table.align = CSS_KW_CENTER;
    ok = Lay_OpenTableBox(&tree_, parent_record, nullptr, cascaded, &table, &record);
  } else if (tag == "caption") {
    ok = Lay_OpenTableCaptionBox(&tree_, parent_record, nullptr, cascaded, &record);
  } else if (tag == "thead" || tag == "tbody" || tag == "tfoot") {
    int32_t order = tag == "thead" ? 2 : tag == "tbody" ? 3 : 4;
    ok = Lay_OpenTableRowGroupBox(&tree_, parent_record, nullptr, cascaded, order, &record);
  } else if (tag == "tr") {
    ok = Lay_OpenTableRowBox(&tree_, parent_record, nullptr, cascaded, &record);
  } else if (tag == "td" || tag == "th") {
    // A missing attribute gives the default, but one that is present and not a number gives 0, as
    // atoi does.
    auto number = [&](const char* name, int32_t otherwise) {
      return attribute(name) && offset >= 0
                 ? std::atoi(std::string(Doc_TextBase(dom) + offset, size_t(length)).c_str())
                 : otherwise;
    };
    // A braced list is evaluated from left to right, so each number is read before the next lookup
    // overwrites offset and length.
    TablePartAttributes cell = {number("rowspan", 1), number("colspan", 1),
                                attribute("nowrap") ? 1 : 0};
    ok = Lay_OpenTableCellBox(&tree_, parent_record, nullptr, cascaded, &cell, &record);
  } else if (tag == "colgroup" || tag == "col") {
    // span, and a relative width from a width ending in '*'.
    TablePartAttributes column = {1, -1, 0};
    if (attribute("span") && offset >= 0)
      column.first = std::atoi(std::string(Doc_TextBase(dom) + offset, size_t(length)).c_str());
    if (attribute("width") && offset >= 0 && length > 0 && Doc_TextBase(dom)[offset + length - 1] == '*')
      column.second = length > 1 ? std::atoi(std::string(Doc_TextBase(dom) + offset, size_t(length - 1)).c_str()) : 1;
    ok = tag == "colgroup"
             ? Lay_OpenTableColumnGroupBox(&tree_, parent_record, nullptr, cascaded, &column, &record)
             : Lay_OpenTableColumnBox(&tree_, parent_record, nullptr, cascaded, &column, &record);
  } else if (tag == "li") {
    // Ordinals as the HTML handler counts them: the value attribute, else
    // one more than the item before.
    int32_t offset = 0, length = 0;
    // One counter for each parent record, so nested lists count apart. The first item gets 1;
    // after an item with value=5 the next one gets 6.
    int32_t& ordinal = ordinals_[parent_record];
    ordinal = Doc_GetAttribute(dom, node, "value", 5, -1, &offset, &length) && offset >= 0
                  ? std::atoi(std::string(Doc_TextBase(dom) + offset, size_t(length)).c_str())
                  : ordinal + 1;
    ok = Lay_OpenElementBoxWithOrdinal(&tree_, parent_record, nullptr, cascaded, ordinal, &record);
  } else {
    ok = Lay_OpenElementBox(&tree_, parent_record, nullptr, node, cascaded, &record);
  }
  // Released before ok is tested, so that a failed build gives the block back too. Otherwise
  // TearDown's count of live cells would not be zero.
  Css_ReleaseBlock(&cascaded, &decls_);
  if (!ok) {
    failure_ = "building " + tag + " failed";
    return;
  }
  // Noted before the children are built, so order_ runs in document order with a parent ahead of
  // its descendants. Record and Dump rely on this.
  tags_[record] = tag;
  order_.push_back(record);
  // An object with a box hides its content (its parameters and fallback).
  if (tag == "object" && !fallback_.count(record)) return;
  for (CellRef c = Coll_TreeLinks(&dom->store, node)->first_child; c;
       c = Coll_TreeLinks(&dom->store, c)->next) {
    BuildNode(c, record, parser);
  }
  // The root element has no parent record and is not closed here.
  if (parent_record && !Lay_CloseElementBox(&tree_, nullptr, record))
    failure_ = "closing " + tag + " failed";
}

// Searches depth first, the node itself included, for an element whose name equals tag exactly.
// The name's text is released before the result is returned.
bool BoxTest::Find(CellRef node, const char* tag) {
  DomTree* dom = doc_.tree();
  if (Doc_NodeType(dom, node)->kind == DOM_KIND_ELEMENT) {
    auto* payload = static_cast<DomElementPayload*>(Doc_NodePayload(dom, node));
    NameRef name = payload->name;
    NameText text{nullptr, 0};
    if (Doc_NameRefGetText(&name, 1, &text)) {
      bool same = std::string(text.text, size_t(text.length)) == tag;
      Doc_NameRefReleaseText(&name, 1);
      if (same) return true;
    }
  }
  for (CellRef c = Coll_TreeLinks(&dom->store, node)->first_child; c;
       c = Coll_TreeLinks(&dom->store, c)->next) {
    if (Find(c, tag)) return true;
  }
  return false;
}

// Gives the first element with this tag in document order, or 0 if none was built. A test that
// wants a later one walks order_ itself.
CellRef BoxTest::Record(const std::string& tag) const {
  for (CellRef r : order_) {
    if (tags_.at(r) == tag) return r;
  }
  return 0;
}

// Fields 2 and 3 of a run are its offset and length in the text of the parsed document, so the run
// can be read only while doc_ still holds that document. The const_cast is there because tree() is
// not a const method.
std::string BoxTest::Text(CellRef run) const {
  int32_t offset = Box_GetI32(&tree_, run, 2);
  int32_t length = Box_GetI32(&tree_, run, 3);
  auto* self = const_cast<BoxTest*>(this);
  return std::string(Doc_TextBase(self->doc_.tree()) + offset, size_t(length));
}

// Writes the two parts that the expected files are compared with: the box tree, then after a "--"
// line the element records in document order, each with its tag and its layout byte. Without a
// root box the first part is empty.
std::string BoxTest::Dump() {
  std::string out = tree_.rootBox ? DumpBox(tree_.rootBox, 0) : "";
  out += "--\n";
  for (CellRef r : order_) {
    int depth = 0;
    // Counts the element records directly above this one and stops at the first parent of another
    // kind. Two such ancestors give an indent of four spaces.
    for (CellRef at = Coll_TreeLinks(&tree_.store, r)->parent;
         at && Box_Kind(&tree_, at) == BOX_KIND_ELEMENT; at = Coll_TreeLinks(&tree_.store, at)->parent)
      ++depth;
    out += std::string(2 * size_t(depth), ' ') + tags_[r] + " " +
           std::to_string(Doc_NodeByte8(&tree_.store, r)) + "\n";
  }
  return out;
}

// Writes one line for the box, indented two spaces per level, then its children in order through
// recursion. The result is compared as plain text, so changing a word or the order of words here
// changes the expected dumps.
std::string BoxTest::DumpBox(CellRef box, int depth) const {
  const RenderTree* t = &tree_;
  // Uses find because the method is const and must not add entries. An element that BuildNode did
  // not note shows as "?".
  auto tag_of = [this](CellRef element) {
    auto it = tags_.find(element);
    return it == tags_.end() ? std::string("?") : it->second;
  };
  // Goes from a flow mark to the element it belongs to, and from there to the tag.
  auto mark_tag = [&](CellRef mark) {
    return mark ? tag_of(Box_GetRef(t, mark, FLOW_ELEMENT)) : std::string("?");
  };
  std::string line;
  bool children = true;
  switch (Box_Kind(t, box)) {
    case BOX_KIND_LAYER:
      line = "layer z=" + std::to_string(Box_GetI32(t, box, LAYER_LEVEL)) + " " +
             tag_of(Box_GetRef(t, box, LAYER_KEY));
      break;
    case BOX_KIND_FLOAT_LAYER:
      line = "float-layer " + tag_of(Box_GetRef(t, box, LAYER_KEY));
      break;
    case BOX_KIND_GROUP: {
      static const char* const kFlows[] = {"document", "float", "absolute", "fixed",
                                           "inline-block", "marquee"};
      int32_t type = Box_GetI32(t, box, GROUP_TYPE);
      // The range test must follow the length of kFlows: six names, types 0 to 5.
      line = std::string("flow ") + (type >= 0 && type <= 5 ? kFlows[type] : "?");
      break;
    }
    case BOX_KIND_BLOCK: {
      uint32_t state = static_cast<uint32_t>(Box_GetI32(t, box, BLOCK_FLAGS));
      line = "block " + std::to_string(Box_GetI32(t, box, BLOCK_CODE)) + " " +
             tag_of(Box_GetRef(t, box, BLOCK_ELEMENT));
      // The flag words are added in a fixed order, whatever order the flags were set in.
      if (state & BLOCK_RELATIVE) line += " relative";
      if (state & BLOCK_HAS_POSITIONED) line += " holds-positioned";
      if (state & BLOCK_CLIPS) line += " clips";
      if (state & BLOCK_REPLACED_SIZED) line += " replaced";
      if (state & BLOCK_BUTTON) line += " button";
      if (state & BLOCK_BESIDE_FLOATS) line += " beside-floats";
      break;
    }
    case BOX_KIND_CONTAINER: {
      uint32_t flags = static_cast<uint32_t>(Box_GetI32(t, box, CONT_FLAGS));
      line = "lines";
      if (flags & CONT_BLOCK_FOLLOWS) line += " closed";
      if (flags & CONT_HOLDS_FLOAT) line += " float";
      break;
    }
    case BOX_KIND_TEXT_RUN: {
      static const char* const kRuns[] = {"text", "nbsp", "shy"};
      uint32_t sub = Box_Type(t, box)->subkind;
      // A subkind beyond the three known ones is shown as plain text.
      line = std::string(kRuns[sub < 3 ? sub : 0]) + " \"" + Escaped(Text(box)) + "\" in " +
             mark_tag(Box_GetRef(t, box, 1));
      children = false;
      break;
    }
    case BOX_KIND_INLINE_OBJECT:
      line = "image " + mark_tag(Box_GetRef(t, box, OBJ_FLOW));
      break;
    case LAY_KIND_PLUGIN:
      line = "object " + mark_tag(Box_GetRef(t, box, OBJ_FLOW));
      break;
    case BOX_KIND_FLOAT_MARK:
      line = std::string("float-mark ") +
             (Box_GetI32(t, box, 3) == FLOAT_SIDE_LEFT ? "left" : "right");
      break;
    case BOX_KIND_POSITIONED_MARK:
      // A mark whose field 2 is null is shown as fixed.
      line = std::string("positioned-mark") + (Box_GetRef(t, box, 2) ? "" : " fixed");
      break;
    case BOX_KIND_LAYER_REF:
      line = "positioned-ref";
      break;
    case BOX_KIND_LINE_BREAK:
      line = "break clear=" + KeywordName(Box_GetI32(t, box, 2));
      break;
    case BOX_KIND_INLINE_BOX:
      line = "inline " + mark_tag(Box_GetRef(t, box, INLINE_FLOW));
      break;
    case BOX_KIND_INLINE_END:
      line = "inline-end " + mark_tag(Box_GetRef(t, box, 1));
      break;
    case BOX_KIND_MARKER:
    case BOX_KIND_IMAGE_MARKER: {
      // One word packs two keywords: the marker type in the low 16 bits and a second keyword in
      // the high 16. Field 7 is the number that is formatted.
      int32_t style = Box_GetI32(t, box, 6);
      char text[LAY_MARKER_TEXT_MAX];
      int32_t length = 0;
      Lay_FormatMarkerText(style & 0xFFFF, Box_GetI32(t, box, 7), text, &length);
      int32_t type = style & 0xFFFF;
      bool bullet = type == CSS_KW_DISC || type == CSS_KW_CIRCLE || type == CSS_KW_SQUARE;
      line = std::string(Box_Kind(t, box) == BOX_KIND_MARKER ? "marker " : "image-marker ") +
             KeywordName(type) + " " + KeywordName(style >> 16);
      // Discs, circles and squares are told by their keyword alone; the other types also show the
      // text made from the number. The text is cut by its length, not read up to a null.
      if (!bullet) line += " \"" + std::string(text, size_t(length)) + "\"";
      break;
    }
    case BOX_KIND_TABLE:
      line = "table";
      break;
    case LAY_KIND_CAPTION:
      line = "caption";
      break;
    case LAY_KIND_ROW_GROUP:
      line = "row-group " + std::to_string(Box_GetI32(t, box, 1));
      break;
    case LAY_KIND_ROW:
      line = "row";
      break;
    case BOX_KIND_CELL:
      line = "cell";
      break;
    case LAY_KIND_COLUMN_GROUP:
      line = "column-group";
      break;
    case LAY_KIND_COLUMN:
      line = "column";
      break;
    case LAY_KIND_INLINE_BLOCK:
      line = "inline-block " + mark_tag(Box_GetRef(t, box, 1));
      break;
    case LAY_KIND_MARQUEE:
      line = "marquee record=" + std::to_string(Box_GetI32(t, box, MARQUEE_RECORD)) + " " +
             KeywordName(Box_GetI32(t, box, MARQUEE_STYLE)) + " " +
             KeywordName(Box_GetI32(t, box, MARQUEE_DIRECTION)) +
             " loop=" + std::to_string(Box_GetI32(t, box, MARQUEE_LOOP)) +
             " amount=" + std::to_string(Box_GetI32(t, box, MARQUEE_SCROLL_AMOUNT)) +
             " speed=" + std::to_string(Box_GetI32(t, box, MARQUEE_SPEED));
      break;
    case LAY_KIND_FRAMESET: {
      line = "frameset";
      DomTree* dom = const_cast<BoxTest*>(this)->doc_.tree();
      int32_t rows = 0, cols = 0;
      const char* text = Doc_TextBase(dom);
      // A grid whose shape cannot be had, or with more than 64 cells, is dumped as the bare word
      // "frameset". A 2 by 3 grid has 2 * 3 = 6 cells and 2 + 3 = 5 edges.
      if (Lay_FrameGridShape(t, box, text, dom->textEnd, &rows, &cols) && rows * cols <= 64) {
        std::vector<uint8_t> cells(size_t(rows * cols));
        std::vector<FrameEdge> edges(size_t(rows + cols));
        Lay_FillFrameGrid(t, box, rows, cols, cells.data(), edges.data());
        line += " " + std::to_string(rows) + "x" + std::to_string(cols) + " cells";
        for (uint8_t cell : cells)
          line += cell == FRAME_CELL_FRAME ? " frame" : cell == FRAME_CELL_FRAMESET ? " set" : " -";
        line += " edges";
        for (const FrameEdge& e : edges) {
          char edge[40];
          // Color as at least six hex digits, then noResize and border. The longest line part is 1
          // + 8 + 1 + 11 + 1 + 11 = 33 characters, which fits the buffer with its null.
          std::snprintf(edge, sizeof(edge), " %06x/%d/%d", e.color, e.noResize, e.border);
          line += edge;
        }
      }
      break;
    }
    case LAY_KIND_FRAME:
      line = "frame";
      break;
    default:
      // A kind without a case here still shows, by its number, and its children are dumped as
      // usual.
      line = "kind " + std::to_string(Box_Kind(t, box));
      break;
  }
  std::string out = std::string(2 * size_t(depth), ' ') + line + "\n";
  if (!children) return out;
  for (CellRef c = Coll_TreeLinks(&t->store, box)->first_child; c;
       c = Coll_TreeLinks(&t->store, c)->next) {
    out += DumpBox(c, depth + 1);
  }
  return out;
}

// Runs the cases named in the folder's index.txt, one name per line; empty lines and lines
// starting with # are skipped. The folder is joined to the file name as it stands, so it must end
// with a separator. The callback fills in the outcome and returns false when the case cannot be
// read, which counts as a failure but does not stop the others.
void RunIndexedCases(const std::string& folder, const char* what,
                     const std::function<bool(const std::string& name, CaseOutcome* out)>& run) {
  std::ifstream index(folder + "index.txt");
  ASSERT_TRUE(index) << "no index in " << folder;
  int passed = 0, failed = 0;
  // With this variable set, even to nothing, the actual dump of each case that could be read is
  // printed, passed or failed.
  bool print = std::getenv("LARK_PRINT_DUMPS") != nullptr;
  std::string name;
  while (std::getline(index, name)) {
    if (name.empty() || name[0] == '#') continue;
    CaseOutcome out;
    if (!run(name, &out)) {
      ADD_FAILURE() << name << ": cannot read the case";
      ++failed;
      continue;
    }
    if (print) std::printf("== %s\n%s", name.c_str(), out.actual.c_str());
    // A reported problem fails the case even when the two texts agree.
    if (out.problem.empty() && out.actual == out.expected) {
      ++passed;
    } else {
      ++failed;
      ADD_FAILURE() << name << ": " << out.problem << "\nexpected:\n" << out.expected << "actual:\n"
                    << out.actual;
    }
  }
  std::printf("%s: %d passed, %d failed\n", what, passed, failed);
  // An index that names no cases would otherwise pass without having tested a thing.
  EXPECT_GT(passed, 0);
}

}  // namespace box_test
