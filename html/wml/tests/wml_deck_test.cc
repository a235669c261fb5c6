/*
 * Tests the deck builder as a whole through BuildDeck: which decks it takes or refuses in strict
 * and tolerant mode, the access check against the referrer, the restart on a declared charset, and
 * the tokens of WBXML input. Trees are compared as dump text. The last groups use one form of a
 * deck to check another: text against WBXML, and whole input against input cut at any place, which
 * must all give the same dump.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "html/wml/tests/wml_deck_harness.h"

namespace {

using wmltest::BuildDeck;
using wmltest::DeckOptions;
using wmltest::DeckRun;

const char kProlog[] =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
    "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n";

// Wraps a body in the common prolog and the wml element. The charset test writes its own XML
// declaration, as it needs an encoding in it.
std::string Deck(const std::string& body) { return std::string(kProlog) + "<wml>" + body + "</wml>"; }

// `options` goes to the deck as it is. In the rows 0 is strict, 1 lets an unknown element pass and
// 2 is the tolerant mode.
struct BuilderCase {
  const char* name;
  std::string body;
  uint32_t options;
  bool ok;
  const char* tree;  // null: not compared
};

TEST(WmlDeck, ContentModel) {
  // Tolerant mode repairs where strict mode refuses: a card inside head closes the head and
  // becomes its sibling, a p inside p closes the first, and stray text in a card is dropped. An
  // unknown attribute also ends the reading of that tag's attributes: of id, foo and title only id
  // stays. Some repairs happen in strict mode too, such as removing an input whose name is missing
  // or blank and a select without options. Blanks around an event type do not count, so " ontimer"
  // repeats "ontimer" and is refused.
  const BuilderCase kCases[] = {
      {"plain", "<card id=\"c\"><p>Hi <b>there</b></p></card>", 0, true,
       "wml\n  card id=\"c\"\n    p\n      \"Hi \"\n      b\n        \"there\"\n"},
      {"card in head strict", "<head><card/></head>", 0, false, nullptr},
      {"card in head tolerant", "<head><card/></head>", 2, true, "wml\n  head\n  card\n"},
      {"second timer", "<card><timer value=\"1\"/><timer value=\"2\"/></card>", 0, false, nullptr},
      {"stray text strict", "<card>text</card>", 0, false, nullptr},
      {"stray text tolerant", "<card>text<p>x</p></card>", 2, true, "wml\n  card\n    p\n      \"x\"\n"},
      {"white space in card", "<card>  \n <p>x</p></card>", 0, true,
       "wml\n  card\n    p\n      \"x\"\n"},
      {"nbsp outside p strict", "<card>&nbsp;</card>", 0, false, nullptr},
      {"nbsp outside p tolerant", "<card>&nbsp;</card>", 2, true, "wml\n  card\n"},
      {"nbsp and shy in p", "<card><p>a&nbsp;b&shy;</p></card>", 0, true,
       "wml\n  card\n    p\n      \"a\"\n      nbsp \" \"\n      \"b\"\n      shy \"-\"\n"},
      {"input without name removed", "<card><p><input/><input name=\" \"/><input name=\"n\"/></p></card>", 0,
       true, "wml\n  card\n    p\n      input name=\"n\"\n"},
      {"empty select removed", "<card><p><select name=\"s\"></select></p></card>", 0, true,
       "wml\n  card\n    p\n"},
      {"optgroup without option strict",
       "<card><p><select><optgroup></optgroup><option>o</option></select></p></card>", 0, false,
       nullptr},
      {"optgroup without option tolerant",
       "<card><p><select><optgroup></optgroup><option>o</option></select></p></card>", 2, true,
       "wml\n  card\n    p\n      select\n        optgroup\n        option\n          \"o\"\n"},
      {"columns 2 x refused", "<card><p><table columns=\"2 x\"><tr><td>a</td></tr></table></p></card>",
       0, false, nullptr},
      {"columns 2", "<card><p><table columns=\" 2 \"><tr><td>a</td></tr></table></p></card>", 0,
       true, nullptr},
      {"unknown element", "<card><p><blink>x</blink></p></card>", 0, false, nullptr},
      {"unknown element ignored", "<card><p><blink>x</blink></p></card>", 1, true, nullptr},
      {"unknown attribute", "<card foo=\"1\"/>", 0, false, nullptr},
      {"unknown attribute tolerant", "<card id=\"a\" foo=\"1\" title=\"t\"/>", 2, true,
       "wml\n  card id=\"a\"\n"},
      {"go outside event", "<card><p><go href=\"x\"/></p></card>", 0, false, nullptr},
      {"two tasks", "<card><do type=\"accept\"><go href=\"a\"/><prev/></do></card>", 0, false,
       nullptr},
      {"task with setvar",
       "<card><do type=\"accept\"><go href=\"a\"><setvar name=\"v\" value=\"1\"/></go></do></card>",
       0, true, nullptr},
      {"same onevent twice",
       "<card><onevent type=\"ontimer\"><noop/></onevent><onevent type=\" ontimer\"><noop/>"
       "</onevent></card>",
       0, false, nullptr},
      {"p in p tolerant", "<card><p>a<p>b</p></p></card>", 2, true,
       "wml\n  card\n    p\n      \"a\"\n    p\n      \"b\"\n"},
      {"p in p strict", "<card><p>a<p>b</p></p></card>", 0, false, nullptr},
      // The end tag of an element an implied end already closed is
      // ignored: it does not close the element that is current now.
      {"pre after p tolerant", "<card><p>a<pre>b</pre></p><p>c</p></card>", 2, true,
       "wml\n  card\n    p\n      \"a\"\n    pre\n      \"b\"\n    p\n      \"c\"\n"},
      {"cdata", "<card><p><![CDATA[$x]]></p></card>", 0, true,
       "wml\n  card\n    p\n      <CDSELCT>\n        \"$x\"\n"},
      {"access outside head", "<card><access/></card>", 0, false, nullptr},
  };
  for (const BuilderCase& c : kCases) {
    SCOPED_TRACE(c.name);
    DeckOptions options;
    options.options = c.options;
    DeckRun run = BuildDeck(Deck(c.body), false, {}, options);
    EXPECT_EQ(run.result, c.ok ? WML_FEED_DONE : WML_FEED_FAILED);
    if (c.ok) {
      EXPECT_TRUE(run.xml_errors.empty());
      EXPECT_EQ(run.abandons, 0);
    } else {
      // A refused deck reports once and abandons once, whatever follows the fault in the text.
      // ASSERT, as the tests of the other values mean little without that one report.
      ASSERT_EQ(run.xml_errors.size(), 1u);
      EXPECT_EQ(run.abandons, 1);
      EXPECT_NE(run.state & WML_DECK_FATAL, 0u);
    }
    // Every refused row has a null tree, so what a failed deck leaves behind is not compared.
    if (c.tree) {
      EXPECT_EQ(run.tree, c.tree);
    }
  }
}

TEST(WmlDeck, ValidationErrorNamesElementOrAttribute) {
  DeckRun run = BuildDeck(Deck("<card>text</card>"), false);
  ASSERT_EQ(run.xml_errors.size(), 1u);
  // Searched for and not compared whole, so only the kind of error is fixed here: stray text
  // blames the element, an unknown name the attribute.
  EXPECT_NE(run.xml_errors[0].find("xml/vc-element"), std::string::npos);
  run = BuildDeck(Deck("<card foo=\"1\"/>"), false);
  ASSERT_EQ(run.xml_errors.size(), 1u);
  EXPECT_NE(run.xml_errors[0].find("xml/vc-attribute"), std::string::npos);
}

TEST(WmlDeck, AccessCheck) {
  struct Case {
    const char* referrer;
    const char* domain;
    const char* path;
    bool passes;
  } const kCases[] = {
      {"http://www.a.example.com/x", "example.com", nullptr, true},
      {"http://example.com/x", "a.example.com", nullptr, false},
      {"http://www.otherexample.com/", "example.com", nullptr, false},
      {"http://h/ab/c/d", nullptr, "/ab", true},
      {"http://h/abc", nullptr, "/ab", false},
      {"", "example.com", nullptr, false},
      {"", nullptr, "/a", false},
      {"", nullptr, nullptr, true},
      {"http://host.example/x", "   ", nullptr, true},
      {"http://h/x", "   ", nullptr, false},  // longer than the host
      {"http://Example.com/", "example.com", nullptr, false},  // case-sensitive
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.referrer) + " " + (c.domain ? c.domain : "-") + " " +
                 (c.path ? c.path : "-"));
    std::string access = "<access";
    // A null leaves the attribute out altogether, which is not the same as writing it empty.
    if (c.domain) access += std::string(" domain=\"") + c.domain + "\"";
    if (c.path) access += std::string(" path=\"") + c.path + "\"";
    access += "/>";
    DeckOptions options;
    options.referrer = c.referrer;
    DeckRun run = BuildDeck(Deck("<head>" + access + "</head><card/>"), false, {}, options);
    EXPECT_EQ(run.result, c.passes ? WML_FEED_DONE : WML_FEED_FAILED);
    // A refusal by the access check goes to the denial hook and not to the error hook, yet it
    // abandons the deck like any other failure.
    EXPECT_EQ(run.denials.size(), c.passes ? 0u : 1u);
    EXPECT_EQ(run.abandons, c.passes ? 0 : 1);
    EXPECT_TRUE(run.xml_errors.empty());
    if (!c.passes) {
      // The first field is the deck URL that BuildDeck sets. The domain comes back as written, its
      // blanks included, and an absent attribute is an empty field.
      EXPECT_EQ(run.denials[0], std::string("http://deck.test/d.wml|") + c.referrer + "|" +
                                    (c.domain ? c.domain : "") + "|" + (c.path ? c.path : ""));
    }
  }
}

TEST(WmlDeck, DeclaredCharsetRestartsOnce) {
  std::string deck =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><wml><card><p>x</p></card></wml>";
  DeckOptions options;
  options.declared_restarts = 5;  // the surroundings would ask every time
  DeckRun run = BuildDeck(deck, false, {}, options);
  // The limit of one is the deck's own: the hook would ask five times and BuildDeck would allow
  // more passes. The single wml in the dump shows that the first pass left nothing in the tree.
  EXPECT_EQ(run.restarts, 1);
  EXPECT_EQ(run.result, WML_FEED_DONE);
  EXPECT_NE(run.state & WML_DECK_RESTARTED, 0u);
  EXPECT_EQ(run.tree, "wml\n  card\n    p\n      \"x\"\n");
}

// Shared by the two comparison tests. They hold entities, queries, post fields, selects, tables
// and kept white space, so that cuts fall inside many kinds of token.
const char* const kDecks[] = {
    "<card id=\"one\" title=\"T t\"><p align=\"center\">Hello &amp; more"
    "<br/><a href=\"#two\">next</a></p>"
    "<do type=\"accept\" label=\"Go\"><go href=\"http://x.test/s?q=1\" method=\"post\">"
    "<postfield name=\"a\" value=\"b\"/><setvar name=\"v\" value=\"w\"/></go></do></card>"
    "<card id=\"two\"><onevent type=\"onenterforward\"><refresh/></onevent>"
    "<p mode=\"nowrap\">Pick <select name=\"s\" multiple=\"true\"><option value=\"1\">one</option>"
    "<option value=\"2\">two</option></select><input name=\"n\" type=\"password\"/></p>"
    "<pre>  keep   this  </pre></card>",
    "<head><meta http-equiv=\"Cache-Control\" content=\"no-cache\"/></head>"
    "<template><do type=\"prev\"><prev/></do></template>"
    "<card><p><table columns=\"2\"><tr><td>a</td><td>b</td></tr></table></p></card>",
};

TEST(WmlDeck, TextAndWbxmlBuildTheSameTree) {
  for (const char* body : kDecks) {
    std::string text = Deck(body);
    DeckRun textual = BuildDeck(text, false);
    ASSERT_EQ(textual.result, WML_FEED_DONE) << body;
    std::string binary = wmltest::ToWbxml(text);
    // Empty means that xml2wbxml is missing or failed, so this test needs the program on the
    // machine.
    ASSERT_FALSE(binary.empty());
    DeckRun built = BuildDeck(binary, true);
    ASSERT_EQ(built.result, WML_FEED_DONE) << body;
    // Attributes are dumped in their stored order, so both sources must also deliver them in the
    // same order.
    EXPECT_EQ(built.tree, textual.tree) << body;
  }
}

TEST(WmlDeck, EveryCutGivesTheSameTree) {
  // A fixed seed, so a failing set of cuts comes back on the next run.
  std::mt19937 random(7);
  for (const char* body : kDecks) {
    std::string text = Deck(body);
    std::string binary = wmltest::ToWbxml(text);
    for (bool is_binary : {false, true}) {
      const std::string& bytes = is_binary ? binary : text;
      DeckRun whole = BuildDeck(bytes, is_binary);
      ASSERT_EQ(whole.result, WML_FEED_DONE);
      // From 1 to one less than the size, so neither piece is empty. Every cut is tried, also
      // those within a tag, an entity or a multi-byte value.
      for (size_t cut = 1; cut < bytes.size(); ++cut) {
        DeckRun split = BuildDeck(bytes, is_binary, {cut});
        ASSERT_EQ(split.tree, whole.tree) << "cut " << cut << (is_binary ? " binary" : " text");
      }
      for (int round = 0; round < 20; ++round) {
        std::vector<size_t> cuts;
        size_t at = 0;
        while (true) {
          // Pieces of 1 to 7 bytes: remainders 2 and 6 give cuts at 3 and 10. The offsets ascend,
          // as BuildDeck needs.
          at += 1 + random() % 7;
          // The end itself is no cut, because BuildDeck adds it as the last one.
          if (at >= bytes.size()) break;
          cuts.push_back(at);
        }
        ASSERT_EQ(BuildDeck(bytes, is_binary, cuts).tree, whole.tree);
      }
    }
  }
}

TEST(WmlDeck, WbxmlTokensDollarsAndEntities) {
  // "$(x)" written in the deck comes as EXT_I_0 x: "$(x:esc)".
  std::string doc = {0x03, 0x04, 0x6A, 0x00, char(0x7F), char(0x67), 0x60, 0x03};
  doc += "a$b";
  // Added as a character of its own, since appending a literal stops at its NUL and would leave
  // the string without its end.
  doc += '\0';
  doc += char(0x40);  // EXT_I_0
  doc += "x";
  doc += '\0';
  doc += char(0x02);  // ENTITY
  doc += char(0x24);  // '$'
  doc += char(0x02);
  // The high bit says that another byte follows, and each byte gives seven bits: 1 * 128 + 0x20 =
  // 0xA0.
  doc += char(0x81);  // U+00A0 as a multi-byte integer
  doc += char(0x20);
  doc += {0x01, 0x01, 0x01};
  DeckRun run = BuildDeck(doc, true);
  ASSERT_EQ(run.result, WML_FEED_DONE) << (run.xml_errors.empty() ? "" : run.xml_errors[0]);
  // A literal dollar is doubled in the tree, whether it came in a string or as an entity, so that
  // it differs from the single one that opens the variable x. U+00A0 stays in the same text as its
  // UTF-8 bytes C2 A0, where &nbsp; in a text deck makes a node of its own.
  EXPECT_EQ(run.tree, "wml\n  card\n    p\n      \"a$$b$(x:esc)$$\xC2\xA0\"\n");
  // An unknown public id is refused.
  std::string other = {0x03, 0x01, 0x6A, 0x00, char(0x7F), 0x01};
  run = BuildDeck(other, true);
  EXPECT_EQ(run.result, WML_FEED_FAILED);
  // The refusal is reported through the error hook like a fault in the content, and once only.
  EXPECT_EQ(run.xml_errors.size(), 1u);
}

}  // namespace
