#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "html/wml/tests/wml_deck_harness.h"
#include "html/wml/wml_card.h"
#include "html/wml/wml_substitute.h"
#include "html/wml/wml_vocab.h"
#include "markup/dom_builder.h"
#include "markup/tokenizer.h"

namespace {

// A deck built into a tree that stays for the test.
struct Card : ::testing::Test {
  MarkupTokenizerClass tokenizer{};
  SaxTokenSource source{};
  DomTree tree{};
  WmlDeck deck;
  WmlContext* context = Wml_NewContext(nullptr);
  std::vector<std::string> invalid;

  void Build(const std::string& body) {
    Xml_TokenizerInitXml(&tokenizer);
    Xml_InitTokenSource(&source, &tokenizer.base);
    ASSERT_TRUE(Doc_InitTree(&tree, nullptr));
    ASSERT_EQ(Wml_DeckBegin(&deck, &tree, nullptr, &source, 0, 0, nullptr, "http://a/", ""), 1);
    std::string text = "<wml>" + body + "</wml>";
    ASSERT_EQ(Wml_DeckFeed(&deck, text.data(), int32_t(text.size()), 1), WML_FEED_DONE);
    Wml_DeckEnd(&deck);
  }
  ~Card() override {
    Doc_TermTree(&tree);
    Strm_TermFilterClass(&tokenizer.base);
    Wml_FreeContext(context);
  }
  void Set(const char* name, const char* value) {
    Wml_SetVar(context, name, int32_t(strlen(name)), value, int32_t(strlen(value)), 0);
  }
  std::string Get(const char* name) {
    StrBuf b = Wml_GetVar(context, name, int32_t(strlen(name)));
    std::string out(static_cast<const char*>(Mem_LockBuffer(b)), size_t(Str_BufLength(b)));
    Mem_UnlockBuffer(b);
    Mem_FreeBuffer(b);
    return out;
  }
  // The first element of a kind, in document order.
  CellRef Find(int32_t kind, CellRef from = 0) {
    if (from == 0) from = tree.store.root;
    for (CellRef c = Coll_TreeLinks(&tree.store, from)->first_child; c != 0;
         c = Coll_TreeLinks(&tree.store, c)->next) {
      if (Wml_NodeKind(&tree, c) == kind) return c;
      if (CellRef found = Find(kind, c)) return found;
    }
    return 0;
  }
  int Check() {
    return Wml_CheckCardReferences(
        context, &tree, Find(WML_EL_CARD),
        [](void* user, const char* text, int32_t n) {
          static_cast<Card*>(user)->invalid.emplace_back(text, size_t(n));
        },
        this);
  }
  std::string Dump() { return wmltest::DumpTree(&tree); }
};

TEST_F(Card, AttributesAndTextFromTheDeckAsWritten) {
  Build("<card title=\"T $(q)\"><p>Hi $(q) <a href=\"/s?$q\">x</a>"
        "<![CDATA[$(q)]]></p></card>");
  Set("q", "a b");
  ASSERT_EQ(Check(), 1);
  EXPECT_EQ(Dump(),
            "wml\n  card title=\"T a b\"\n    p\n      \"Hi a b \"\n"
            "      a href=\"/s?a%20b\"\n        \"x\"\n      <CDSELCT>\n        \"$(q)\"\n");
  Set("q", "c");
  ASSERT_EQ(Check(), 1);  // the second entry starts from the deck as written
  EXPECT_EQ(Dump(),
            "wml\n  card title=\"T c\"\n    p\n      \"Hi c \"\n"
            "      a href=\"/s?c\"\n        \"x\"\n      <CDSELCT>\n        \"$(q)\"\n");
}

TEST_F(Card, MalformedReferences) {
  Build("<card title=\"$1 $(q)\"><p>ok $(q)</p><p>cost $5</p><p>$(q)</p></card>");
  Set("q", "v");
  EXPECT_EQ(Check(), 0);
  ASSERT_EQ(invalid.size(), 1u);
  EXPECT_EQ(invalid[0], "cost $5");
  // The attribute stays as written; the walk stopped at the bad text.
  EXPECT_EQ(Dump(),
            "wml\n  card title=\"$1 $(q)\"\n    p\n      \"ok v\"\n    p\n      \"cost $5\"\n"
            "    p\n      \"$(q)\"\n");
}

TEST_F(Card, ControlsAndSetvars) {
  Build("<card><p><select name=\"s\" iname=\"i\"><option value=\"a\">A</option>"
        "<optgroup><option value=\"\">B</option><option value=\"c\">C</option></optgroup>"
        "</select><select name=\"m\" iname=\"mi\" multiple=\"true\"><option value=\"x\">X</option>"
        "<option value=\"\">Y</option><option value=\"z\">Z</option></select>"
        "<input name=\"pw\" type=\"password\"/></p>"
        "<do type=\"accept\"><go href=\"/\"><setvar name=\"v\" value=\"1\"/>"
        "<setvar name=\"v\" value=\"$(s)2\"/></go></do></card>");
  CellRef single = Find(WML_EL_SELECT);
  CellRef multi = Coll_TreeLinks(&tree.store, single)->next;
  ASSERT_EQ(Wml_StoreSelectVars(context, &tree, single, {1, 3}), 1);  // single: the first only
  EXPECT_EQ(Get("s"), "a");
  EXPECT_EQ(Get("i"), "1");
  ASSERT_EQ(Wml_StoreSelectVars(context, &tree, multi, {1, 2, 3}), 1);
  EXPECT_EQ(Get("m"), "x;z");  // empty values skipped
  EXPECT_EQ(Get("mi"), "1;2;3");
  ASSERT_EQ(Wml_StoreSelectVars(context, &tree, single, {3}), 1);  // through the group
  EXPECT_EQ(Get("s"), "c");
  // Two setvar of one name: the later wins, pending until the next card.
  ASSERT_EQ(Wml_StoreSetvars(context, &tree, Find(WML_EL_DO)), 1);
  EXPECT_EQ(Get("v"), "");
  ASSERT_EQ(Wml_ApplyPending(context), 1);
  EXPECT_EQ(Get("v"), "c2");
  // A password input's value stays with its deck's origin.
  Wml_EnterDeckOrigin(context, "http://a", 8);
  ASSERT_EQ(Wml_StoreInputVar(context, &tree, Find(WML_EL_INPUT), "secret", 6), 1);
  EXPECT_EQ(Get("pw"), "secret");
  Wml_EnterDeckOrigin(context, "http://b", 8);
  EXPECT_EQ(Get("pw"), "");
  EXPECT_EQ(Get("v"), "c2");
}

// A card nesting its elements 100,000 deep: the deck builds, and the walks
// that substitute its references and collect its soft keys reach the
// innermost element without exhausting the machine stack.
struct DeepCase {
  const char* name;
  const char* open;   // one level
  const char* close;
  const char* inner;  // what the innermost element holds
  const char* key;    // the label of the one soft key found, or null for none
};
struct DeepCard : Card, ::testing::WithParamInterface<DeepCase> {};

TEST_P(DeepCard, BuildsSubstitutesAndFindsItsKeys) {
  constexpr int kDepth = 100000;
  const DeepCase& c = GetParam();
  std::string body = "<card><p>";
  body.reserve(size_t(kDepth) * (std::strlen(c.open) + std::strlen(c.close)) + 128);
  for (int i = 0; i < kDepth; ++i) body += c.open;
  body += c.inner;
  for (int i = 0; i < kDepth; ++i) body += c.close;
  body += "</p></card>";
  Build(body);
  const CellRef card = Find(WML_EL_CARD);
  ASSERT_NE(card, 0u);
  CellRef innermost = card;
  int depth = 0;
  while (CellRef first = Coll_TreeLinks(&tree.store, innermost)->first_child) {
    innermost = first;
    ++depth;
  }
  EXPECT_GE(depth, kDepth);
  Set("q", "home");
  ASSERT_EQ(Check(), 1);
  const std::vector<WmlSoftKey> keys = Wml_CollectSoftKeys(&tree, card, 0);
  if (c.key != nullptr) {
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].label, c.key);
  } else {
    EXPECT_TRUE(keys.empty());
    ASSERT_EQ(Doc_NodeType(&tree, innermost)->kind, uint32_t{DOM_KIND_TEXT});
    const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(&tree, innermost));
    EXPECT_EQ(std::string(Doc_TextBase(&tree) + text->offset, size_t(text->length)), "at home");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, DeepCard,
    ::testing::Values(DeepCase{"bold", "<b>", "</b>", "at $(q)", nullptr},
                      DeepCase{"fieldsets", "<fieldset>", "</fieldset>",
                               "<do type=\"accept\" label=\"Go\"><go href=\"/$(q)\"/></do>", "Go"}),
    [](const ::testing::TestParamInfo<DeepCase>& info) { return std::string(info.param.name); });

}  // namespace
