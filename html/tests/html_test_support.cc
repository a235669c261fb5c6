// Test support for the HTML layout handler (see html_test_support.h).
#include "html/tests/html_test_support.h"

#include <cstdio>

#include "base/tree_store.h"
#include "markup/html_dom.h"
#include "markup/media_types.names.h"
#include "style/css_cascade.h"
#include "style/css_properties.names.h"

namespace html_test {

// Gives handler tests a parsed document, a style environment and a declaration store, and turns
// computed styles into short strings to compare. Load builds the environment, the parser and then
// the layout state; Unload undoes the styling side and runs before every load and at teardown.
// Decls computes a node's block on top of its parent's and keeps the references in held_, which
// Value and Level can then query. The store lasts from SetUp to TearDown, across loads.
void HtmlTest::SetUp() {
  ASSERT_EQ(Css_InitDeclStore(&decls_, nullptr, nullptr), 1);
  Html_InitLayoutHandler(&handler_, nullptr);
}

void HtmlTest::Unload() {
  for (CellRef& ref : held_) Css_ReleaseBlock(&ref, &decls_);
  held_.clear();
  // The parser was opened on the environment, so it closes first. The two flags let Unload run
  // repeatedly, or after a Load that stopped halfway.
  if (parser_open_) Css_CloseParser(&parser_);
  parser_open_ = false;
  if (env_open_) Css_FreeEnvironment(&env_);
  env_open_ = false;
}

void HtmlTest::TearDown() {
  Unload();
  // Counted after Unload has dropped the held blocks and before the store goes, so a live cell
  // here means a reference was not released.
  EXPECT_EQ(decls_.pool.live_cells, 0);
  Css_FreeDeclStore(&decls_);
}

void HtmlTest::Load(const std::string& html, const Sheets& sheets) {
  Unload();
  ASSERT_FALSE(doc_.Parse(html).failed);
  ASSERT_EQ(Css_InitEnvironment(&env_, nullptr), 1);
  // Set at once, because a failing ASSERT below returns from Load early and Unload must still free
  // the environment.
  env_open_ = true;
  if (!sheets.default_sheet.empty())
    Css_SetDefaultSheetText(&env_, sheets.default_sheet.data(),
                            static_cast<int32_t>(sheets.default_sheet.size()));
  if (!sheets.user.empty())
    Css_SetUserSheetText(&env_, sheets.user.data(), static_cast<int32_t>(sheets.user.size()));
  owner_.media_mask = 1u << CSS_MEDIA_SCREEN;
  owner_.media_groups = kMediaTypeRecords[CSS_MEDIA_SCREEN].groups;
  ASSERT_EQ(Css_OpenParser(&parser_, &env_, &owner_), 1);
  parser_open_ = true;
  if (!sheets.author.empty()) {
    CssSheetContext sheet = {};
    sheet.text = sheets.author.data();
    sheet.length = static_cast<int32_t>(sheets.author.size());
    Css_ParseAuthorSheet(&parser_, &sheet);
  }
  Html_StartState(&state_, &handler_, doc_.tree());
  state_.page.decls = &decls_;
  state_.page.parser = &parser_;
  state_.page.margin_width = -1;
  state_.page.margin_height = -1;
  // The two page margins differ, so a result that mixes up the directions shows.
  state_.page.page_margin_h = 4;
  state_.page.page_margin_v = 6;
}

CellRef HtmlTest::Element(const std::string& tag, int nth) {
  DomTree* tree = doc_.tree();
  std::vector<CellRef> stack = {tree->store.root};
  while (!stack.empty()) {
    CellRef node = stack.back();
    stack.pop_back();
    const HtmlElementInfo* info = Doc_HtmlNodeInfo(tree, node);
    if (Doc_HtmlTagOf(tree, node) >= 0 && info) {
      NameText text{nullptr, 0};
      const HtmlElementInfo* named = Doc_HtmlElementInfo(Doc_NodePayload(tree, node), &text);
      (void)named;
      // The count drops only on a tag match: with nth 1, the first match lowers it to 0 and the
      // second is returned. Too few matches give 0.
      if (text.text && std::string(text.text, size_t(text.length)) == tag && nth-- == 0)
        return node;
    }
    std::vector<CellRef> children;
    for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c;
         c = Coll_TreeLinks(&tree->store, c)->next)
      children.push_back(c);
    // Pushed last to first, so the first child is popped next and the walk follows document order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return 0;
}

CellRef HtmlTest::Decls(CellRef node) {
  if (!node) return 0;
  CellRef parent_node = Coll_TreeLinks(&doc_.tree()->store, node)->parent;
  // Ancestors are computed first, up to the topmost HTML element, whose parent block is 0.
  CellRef parent = Doc_HtmlTagOf(doc_.tree(), parent_node) >= 0 ? Decls(parent_node) : 0;
  const CssCascadeList* matched = nullptr;
  EXPECT_GE(Html_MatchStyleRules(&state_, node, &matched), 0);
  // The recursion has already added its slots, so back() stays this node's own slot until the
  // write ends.
  held_.push_back(0);
  DeclWriter writer;
  EXPECT_EQ(Css_BeginDeclWrite(&writer, &decls_, &held_.back(), parent, CSS_LEVEL_HANDLER), 1);
  EXPECT_EQ(Html_ComputeElementCascade(&state_, node, matched, &writer), 1);
  EXPECT_EQ(Css_EndDeclWrite(&writer), 1);
  Html_ReleaseHeldAtoms(&state_);
  return held_.back();
}

namespace {

// An empty block returns null without starting the iterator. Once started, it stays open even if
// the property is absent, and the caller ends it after reading the record.
const DeclarationRecord* Find(DeclStore* store, CellRef* block, DeclIterator* iter,
                              int32_t property) {
  if (!*block || !Css_DeclIterBegin(iter, block, store)) return nullptr;
  return Css_FindDeclaration(iter, property);
}

std::string UnitText(uint8_t flags) {
  switch (flags & CSS_DECL_UNIT_MASK) {
    case CSS_UNIT_PX: return "px";
    case CSS_UNIT_EM: return "em";
    case CSS_UNIT_EX: return "ex";
    case CSS_UNIT_PT: return "pt";
    case CSS_UNIT_PERCENT: return "%";
    default: return "";
  }
}

}  // namespace

// An absent property and an empty block both give an empty string. Otherwise the text shows a
// keyword or a value with its unit, and a locked declaration gets a trailing "!".
std::string HtmlTest::Value(CellRef block, int32_t property) {
  DeclIterator iter = {};
  CellRef ref = block;
  const DeclarationRecord* r = Find(&decls_, &ref, &iter, property);
  if (!r) {
    if (ref) Css_DeclIterEnd(&iter);
    return "";
  }
  std::string out;
  char buf[64];
  // Bit sets skip the keyword branch even when they carry a keyword, so that the switch can show
  // them as "bits:inherit".
  if (r->keyword != CSS_CODE_VALUE && r->kind != CSS_KIND_BITS) {
    const char* name = Css_KeywordName(r->keyword);
    out = name && *name ? name : "kw" + std::to_string(r->keyword);
  } else {
    switch (r->kind) {
      case CSS_KIND_INTEGER:
        out = std::to_string(static_cast<int32_t>(r->value)) + UnitText(r->flags);
        break;
      case CSS_KIND_SCALED:
        // Scaled values count in 256ths: 384 with the em unit prints as "1.5em".
        std::snprintf(buf, sizeof(buf), "%g", static_cast<int32_t>(r->value) / 256.0);
        out = buf + UnitText(r->flags);
        break;
      case CSS_KIND_COLOR:
        std::snprintf(buf, sizeof(buf), "#%06x", r->value);
        out = buf;
        break;
      case CSS_KIND_BITS:
        out = r->keyword == CSS_CODE_VALUE ? "bits:" + std::to_string(r->value) : "bits:inherit";
        break;
      case CSS_KIND_TEXT: {
        StrAtom atom = Css_RecordAtom(r);
        out = "text:" + (atom ? std::string(Str_AtomText(atom), size_t(Str_AtomLength(atom)))
                              : std::string());
        break;
      }
      case CSS_KIND_PAIR:
        out = std::to_string(Css_PairValue(r, 0)) + "," + std::to_string(Css_PairValue(r, 1));
        break;
      default:
        out = "kind" + std::to_string(r->kind);
    }
  }
  if (r->flags & CSS_DECL_LOCKED) out += "!";
  Css_DeclIterEnd(&iter);
  return out;
}

// Gives -1 when nothing is declared. The mask strips the unit and lock bits that share the flags.
int32_t HtmlTest::Level(CellRef block, int32_t property) {
  DeclIterator iter = {};
  CellRef ref = block;
  const DeclarationRecord* r = Find(&decls_, &ref, &iter, property);
  int32_t level = r ? (r->flags & CSS_DECL_LEVEL_MASK) : -1;
  if (ref) Css_DeclIterEnd(&iter);
  return level;
}

}  // namespace html_test
