/*
 * Tests the functions that work on a finished deck tree: choosing a card, bringing tables into
 * shape, and finding soft keys, timers, tasks and event holders. DeckTree::Build parses a deck
 * text in one feed; Find then fetches nodes by kind and position, and the tests hand these to the
 * Wml_ functions together with the same tree. CellRef 0 stands for no node throughout. A DeckTree
 * is built once, so tests that loop over decks make a new one for each row, and tests of plain
 * value functions build nothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "html/wml/tests/wml_deck_harness.h"
#include "html/wml/wml_card.h"
#include "html/wml/wml_vocab.h"
#include "markup/dom_builder.h"
#include "markup/tokenizer.h"

namespace {

// A deck built into a tree that stays for the test (tolerant: the table
// cases hold rows of any length).
struct DeckTree {
  MarkupTokenizerClass tokenizer{};
  SaxTokenSource source{};
  DomTree tree{};
  WmlDeck deck;
  bool built = false;

  // Returns void because the ASSERT macros return from the function they stand in. A failed one
  // leaves only Build and the test body goes on, so a test may still find its nodes missing.
  void Build(const std::string& body) {
    Xml_TokenizerInitXml(&tokenizer);
    Xml_InitTokenSource(&source, &tokenizer.base);
    ASSERT_TRUE(Doc_InitTree(&tree, nullptr));
    // Set as soon as the tree exists, so that the destructor frees it even when a later assertion
    // in here fails.
    built = true;
    ASSERT_EQ(Wml_DeckBegin(&deck, &tree, nullptr, &source, 0, WML_DECK_TOLERANT, nullptr,
                            "http://a/", ""),
              1);
    std::string text = "<wml>" + body + "</wml>";
    ASSERT_EQ(Wml_DeckFeed(&deck, text.data(), int32_t(text.size()), 1), WML_FEED_DONE);
    Wml_DeckEnd(&deck);
  }
  // Also runs for fixtures that never called Build: their tree is left alone, while the tokenizer
  // class is terminated as its zero initialisation left it.
  ~DeckTree() {
    if (built) Doc_TermTree(&tree);
    Strm_TermFilterClass(&tokenizer.base);
  }
  // Gives the nth element of a kind (counted from 0) below `from` in document order, or 0 when
  // there are fewer. `from` 0 means the whole tree, and `from` itself is no candidate. Each call
  // walks the whole subtree again.
  CellRef Find(int32_t kind, CellRef from = 0, int nth = 0) {
    std::vector<CellRef> all;
    Collect(kind, from ? from : tree.store.root, &all);
    return size_t(nth) < all.size() ? all[size_t(nth)] : 0;
  }
  // Depth first, a node ahead of its descendants, which is what gives Find its document order. The
  // walk also goes below a match, so nested elements of one kind all count.
  void Collect(int32_t kind, CellRef from, std::vector<CellRef>* out) {
    for (CellRef c = Coll_TreeLinks(&tree.store, from)->first_child; c != 0;
         c = Coll_TreeLinks(&tree.store, c)->next) {
      if (Doc_NodeType(&tree, c)->kind == DOM_KIND_ELEMENT && Wml_NodeKind(&tree, c) == kind)
        out->push_back(c);
      Collect(kind, c, out);
    }
  }
  // Empty for node 0 and for a node without an id alike, so an expected "" would not tell the two
  // apart.
  std::string Id(CellRef node) {
    const char* value = nullptr;
    int32_t length = 0;
    return node && Wml_GetAttr(&tree, node, WML_ATTR_ID, &value, &length)
               ? std::string(value, size_t(length))
               : "";
  }
  std::string Dump() { return wmltest::DumpTree(&tree); }
};
struct Deck : ::testing::Test, DeckTree {};

TEST_F(Deck, TheFragmentPicksTheCard) {
  Build("<card id=\"a\"><p>a</p></card><card id=\"b\"><p>b</p></card><card><p>c</p></card>");
  // Ids match with their case: "b" finds the second card, but "B" falls back to the first, as do a
  // null, an unknown and an empty fragment. The empty one does not pick the third card, although
  // that has no id.
  const struct {
    const char* wanted;
    const char* id;
  } rows[] = {{nullptr, "a"}, {"b", "b"}, {"B", "a"}, {"nosuch", "a"}, {"", "a"}};
  for (const auto& row : rows) {
    const CellRef card = Wml_SelectCard(&tree, row.wanted,
                                        row.wanted ? int32_t(std::strlen(row.wanted)) : 0);
    EXPECT_EQ(Id(card), row.id) << (row.wanted ? row.wanted : "(none)");
  }
}

TEST_F(Deck, ADeckWithoutCardsSelectsNone) {
  Build("<template><do type=\"prev\"><prev/></do></template>");
  // With no card there is no first one to fall back to, and the template does not stand in for it.
  EXPECT_EQ(Wml_SelectCard(&tree, nullptr, 0), 0u);
}

// Tables are brought into shape once: a row group, a caption from the
// title, `columns` cells a row with their column's align letter.
TEST_F(Deck, TablesTakeTheirBoxedShape) {
  // One cell under three columns gains two empty ones. Four cells under two columns keep "a"
  // alone, and "c" and "d" join "b", each after a text of one space. With align "LCR" each column
  // takes its letter; with the single "L" the second cell has no align, which the piece "td" plus
  // line end shows. In the last row `td align="L"` can only be found if align is placed ahead of
  // the cell's own id.
  const struct {
    const char* table;
    std::vector<std::string> expected;  // pieces the dump holds, in order
  } rows[] = {
      {"<table columns=\"3\"><tr><td>a</td></tr></table>",
       {"tbody", "tr", "td", "\"a\"", "td", "td"}},
      {"<table columns=\"2\"><tr><td>a</td><td>b</td><td>c</td><td>d</td></tr></table>",
       {"td", "\"a\"", "td", "\"b\"", "\" \"", "\"c\"", "\" \"", "\"d\""}},
      {"<table columns=\"3\" align=\"LCR\"><tr><td>a</td><td>b</td><td>c</td></tr></table>",
       {"td align=\"L\"", "td align=\"C\"", "td align=\"R\""}},
      {"<table columns=\"3\" align=\"L\" title=\"T\"><tr><td id=\"x\">a</td><td>b</td>"
       "<td>c</td></tr></table>",
       {"<caption>", "\"T\"", "tbody", "td align=\"L\"", "\"a\"", "td\n", "\"b\""}},
  };
  for (const auto& row : rows) {
    DeckTree deck_case;
    deck_case.Build("<card><p>" + std::string(row.table) + "</p></card>");
    const CellRef table = deck_case.Find(WML_EL_TABLE);
    ASSERT_NE(table, 0u);
    ASSERT_EQ(Wml_PrepareTable(&deck_case.tree, nullptr, table), 1) << row.table;
    // The second call must answer 1 again and change nothing, as a table can be prepared more than
    // once.
    ASSERT_EQ(Wml_PrepareTable(&deck_case.tree, nullptr, table), 1) << row.table;
    const std::string dump = deck_case.Dump();
    // `at` moves past each piece found, so the pieces must come in this order; whatever lies
    // between them is not looked at.
    size_t at = 0;
    for (const std::string& piece : row.expected) {
      const size_t found = dump.find(piece, at);
      ASSERT_NE(found, std::string::npos) << piece << " in\n" << dump;
      at = found + piece.size();
    }
    // Boxed twice: one row group.
    EXPECT_EQ(dump.find("tbody"), dump.rfind("tbody")) << dump;
    // Index 3 is the fourth cell. No row asks for more than three columns, so a fourth would mean
    // that surplus cells were kept.
    EXPECT_EQ(deck_case.Find(WML_EL_TD, 0, 3) == 0, true) << dump;
  }
}

// Every `columns` value the deck builder takes is taken here too (blanks
// around it, many digits), and a huge count pads a row with a bounded
// number of empty cells.
TEST_F(Deck, ColumnsAsTheDeckBuilderReadsThem) {
  // The row has two cells of its own: " 3" adds one, while 200000 and 999999999 both stop at 256
  // cells in all and still count as success.
  const struct {
    const char* columns;
    int result;
    size_t cells;  // td elements after the shaping
  } rows[] = {{" 3", 1, 3}, {"3 ", 1, 3}, {"200000", 1, 256}, {"999999999", 1, 256}};
  for (const auto& row : rows) {
    DeckTree deck_case;
    deck_case.Build("<card><p><table columns=\"" + std::string(row.columns) +
                    "\"><tr><td>a</td><td>b</td></tr></table></p></card>");
    const CellRef table = deck_case.Find(WML_EL_TABLE);
    ASSERT_NE(table, 0u) << row.columns;
    EXPECT_EQ(Wml_PrepareTable(&deck_case.tree, nullptr, table), row.result) << row.columns;
    size_t cells = 0;
    while (deck_case.Find(WML_EL_TD, 0, int32_t(cells)) != 0) ++cells;
    EXPECT_EQ(cells, row.cells) << row.columns;
  }
  // 0 is the answer for a refused text: a zero, a letter after the digits, or ten digits, where
  // the nine of 999999999 above are still taken. Blanks on both sides are skipped.
  EXPECT_EQ(Wml_ParseColumns("0", 1), 0);
  EXPECT_EQ(Wml_ParseColumns("12x", 3), 0);
  EXPECT_EQ(Wml_ParseColumns("1234567890", 10), 0);
  EXPECT_EQ(Wml_ParseColumns("  7  ", 5), 7);
}

TEST_F(Deck, TablesWithoutColumnsAreNotBoxed) {
  Build("<card><p><table columns=\"2\"><tr><td>a</td></tr></table></p></card>");
  const CellRef table = Find(WML_EL_TABLE);
  ASSERT_NE(table, 0u);
  // The deck is built with the attribute, which is then taken out of the tree, so that the
  // function meets a table without it.
  Doc_RemoveElementAttribute(&tree, table, nullptr, WML_ATTR_COLUMNS, VOCAB_WML);
  EXPECT_EQ(Wml_PrepareTable(&tree, nullptr, table), 0);
}

TEST_F(Deck, SoftKeysFromTheCardAndTheTemplate) {
  Build("<template><do type=\"accept\" label=\"T-accept\"><go href=\"#a\"/></do>"
        "<do type=\"help\"><go href=\"#h\"/></do><do type=\"help\" label=\"second\"><prev/></do>"
        "<do type=\"options\"><go href=\"#o\"/></do><do label=\"untyped\"><prev/></do></template>"
        "<card><do type=\"accept\" label=\"Go\"><go href=\"#b\"/></do>"
        "<do type=\"options\"><noop/></do><do type=\"x-Mine\" name=\"m\" optional=\"true\">"
        "<prev/></do><p>text</p></card>");
  // The card's keys come first, then those of the template that the card leaves. A missing label
  // or name is filled from the type: the third key shows "help" for both, and x-Mine, which has a
  // name, only takes its label that way.
  const std::vector<WmlSoftKey> keys =
      Wml_CollectSoftKeys(&tree, Find(WML_EL_CARD), Find(WML_EL_TEMPLATE));
  std::vector<std::string> shown;
  for (const WmlSoftKey& key : keys)
    shown.push_back(key.label + "/" + key.name + "/" + std::to_string(key.type_code) + "/" +
                    std::to_string(key.optional));
  // The card's accept hides the template's; its noop options hides the
  // template's options and shows nothing; the second help is dropped; an
  // untyped do is no key.
  EXPECT_EQ(shown, (std::vector<std::string>{"Go/accept/1/0", "x-Mine/m/8/1", "help/help/3/0"}));
}

TEST_F(Deck, SoftKeyTypeCodes) {
  // The plain names match by exact case, so "Accept" gives 0. The vnd. and x- prefixes match in
  // either case and need nothing after them, but "x" without its hyphen is unknown.
  const struct {
    const char* type;
    int32_t code;
  } rows[] = {{"accept", 1}, {"prev", 2},    {"help", 3},   {"reset", 4}, {"options", 5},
              {"delete", 6}, {"VND.x", 7},   {"vnd.", 7},   {"X-a", 8},   {"Accept", 0},
              {"unknown", 0}, {"x", 0}};
  for (const auto& row : rows)
    EXPECT_EQ(Wml_SoftKeyTypeCode(row.type, int32_t(std::strlen(row.type))), row.code) << row.type;
}

TEST_F(Deck, TimerStartValues) {
  // The variable wins when it is a whole number, blanks around it allowed; "12ab", "-5" and an
  // empty one fall back to the value attribute. "0" is a valid number, so it gives 0 and not 9.
  // The attribute is read more loosely: "8x" gives its leading 8 and "abc" gives 0.
  const struct {
    const char* variable;
    const char* value;
    int32_t tenths;
  } rows[] = {{nullptr, "50", 50}, {"30", "50", 30},   {" 30 ", "50", 30}, {"12ab", "70", 70},
              {"", "70", 70},      {nullptr, "8x", 8}, {nullptr, "abc", 0}, {"-5", "9", 9},
              {"0", "9", 0}};
  for (const auto& row : rows)
    EXPECT_EQ(Wml_TimerStartValue(row.variable,
                                  row.variable ? int32_t(std::strlen(row.variable)) : 0, row.value,
                                  int32_t(std::strlen(row.value))),
              row.tenths)
        << (row.variable ? row.variable : "(none)") << " " << row.value;
}

TEST_F(Deck, TasksAndTheirGoAttributes) {
  Build("<card id=\"c\" onenterforward=\"#f\"><p>"
        "<anchor>x<go href=\"a\" method=\"POST\" sendreferer=\"false\" accept-charset=\"x-bad UTF-8\">"
        "<postfield name=\"n\" value=\"v\"/></go></anchor>"
        "<anchor>y<go href=\"b\" method=\"post\" enctype=\"multipart/form-data\" "
        "cache-control=\"no-cache\"><postfield name=\"n\"/></go></anchor>"
        "<anchor>z<noop/></anchor><a href=\"#c\">w</a></p></card>");
  // One task object serves every call, so Wml_FindTask has to reset it: the second go must not
  // keep the first one's no-referrer flag, and the last lookup must not keep an earlier task.
  WmlTask task;
  Wml_FindTask(&tree, Find(WML_EL_ANCHOR, 0, 0), WML_TRIGGER_LINK, &task);
  EXPECT_EQ(task.type, WML_TASK_GO);
  EXPECT_EQ(task.go_flags, uint32_t{WML_GO_NO_REFERRER});  // a method in capitals sends GET
  // The list is kept as written, the name x-bad included; nothing is filtered at this stage.
  EXPECT_EQ(task.accept_charset, "x-bad UTF-8");
  EXPECT_EQ(Wml_TaskHasPostFields(&tree, task.element), 1);
  Wml_FindTask(&tree, Find(WML_EL_ANCHOR, 0, 1), WML_TRIGGER_LINK, &task);
  EXPECT_EQ(task.go_flags, uint32_t{WML_GO_POST | WML_GO_MULTIPART | WML_GO_NO_CACHE});
  EXPECT_EQ(Wml_TaskHasPostFields(&tree, task.element), 0);  // a field without value
  Wml_FindTask(&tree, Find(WML_EL_ANCHOR, 0, 2), WML_TRIGGER_LINK, &task);
  EXPECT_EQ(task.type, WML_TASK_NOOP);
  Wml_FindTask(&tree, Find(WML_EL_A), WML_TRIGGER_LINK, &task);
  EXPECT_EQ(task.type, WML_TASK_GO);
  // The URL sits in href for a link, but in the event attribute itself when the card holds the
  // task. A card asked for a link task has neither, hence the -1 at the end.
  EXPECT_EQ(Wml_TaskUrlAttribute(&tree, &task), WML_ATTR_HREF);
  Wml_FindTask(&tree, Find(WML_EL_CARD), WML_TRIGGER_ENTER_FORWARD, &task);
  EXPECT_EQ(Wml_TaskUrlAttribute(&tree, &task), WML_ATTR_ONENTERFORWARD);
  Wml_FindTask(&tree, Find(WML_EL_CARD), WML_TRIGGER_LINK, &task);
  EXPECT_EQ(Wml_TaskUrlAttribute(&tree, &task), -1);
}

// An option with an onpick attribute is a go holder itself, also when the
// attribute is empty; without one its onpick event's task is found.
TEST_F(Deck, OptionsWithOnpickAreGoHolders) {
  Build("<card><p><select name=\"s\"><option onpick=\"a\">1</option><option onpick=\"\">2</option>"
        "<option>3<onevent type=\"onpick\"><prev/></onevent></option></select></p></card>");
  struct Case {
    int index;
    int32_t type;
    bool holder;
  } const cases[] = {{0, WML_TASK_GO, true}, {1, WML_TASK_GO, true}, {2, WML_TASK_PREV, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const CellRef option = Find(WML_EL_OPTION, 0, c.index);
    ASSERT_NE(option, 0u);
    WmlTask task;
    Wml_FindTask(&tree, option, WML_TRIGGER_PICK, &task);
    EXPECT_EQ(task.type, c.type);
    // For an onpick attribute the option is the task's element; for the third option the task
    // comes from its onevent child, so the element must be another node.
    EXPECT_EQ(task.element == option, c.holder);
  }
}

// The card's own holders win; the template fills the gaps; only direct
// onevent children count.
TEST_F(Deck, EventHoldersFromTheCardThenTheTemplate) {
  Build("<template ontimer=\"#t\"><onevent type=\"onenterbackward\"><prev/></onevent></template>"
        "<card onenterforward=\"#f\"><onevent type=\"onenterforward\"><prev/></onevent>"
        "<timer value=\"5\"/><p>x</p></card>");
  const CellRef card = Find(WML_EL_CARD), templ = Find(WML_EL_TEMPLATE);
  const WmlEventHolders holders = Wml_CollectEventHolders(&tree, card, templ);
  // The card has both an onenterforward attribute and an onevent child for the same event; the
  // holder is the card itself, so the attribute goes first. An event bound by a child has the
  // onevent element as its holder, as the next line shows.
  EXPECT_EQ(holders.enter_forward, card);
  EXPECT_EQ(holders.enter_backward, Find(WML_EL_ONEVENT, templ));
  EXPECT_EQ(holders.timer, templ);
  // The timer element is the card's, although the ontimer holder came from the template: the two
  // are looked up apart.
  EXPECT_EQ(Wml_CardTimer(&tree, card), Find(WML_EL_TIMER));
}

}  // namespace
