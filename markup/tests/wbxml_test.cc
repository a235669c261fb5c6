/*
 * Feeds WBXML bytes to the SAX parser and compares the handler calls, recorded as lines of text,
 * with what is expected. WbxmlParse joins decoder, token source, parser, token callbacks and
 * trace. SaxFeed then pushes the bytes in, the callbacks turn token codes into names through the
 * small tables here, and the trace collects the events. Many inputs are fed again cut in two,
 * since where a buffer ends must not change the result. The deck tests also run the same document
 * through the text XML parser and expect equal events once Comparable has evened out the
 * differences of form.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "markup/tests/sax_trace.h"
#include "markup/wbxml_parser.h"

namespace {

// A test token table: a few WML 1.3 tags and attributes on page 0, one tag
// and one attribute on page 1 for the page switches.
struct TagToken {
  int page;
  // The tag code without its two upper bits. In the stream 0x40 is added for content and 0x80 for
  // attributes, so "wml", 0x3F, appears as 0x7F, 0xBF or 0xFF.
  int index;
  const char* name;
};
// Code 0x05 exists on page 1 only, so finding "x1" proves that the page switch took effect.
const TagToken kTags[] = {
    {0, 0x1C, "a"},      {0, 0x20, "p"},       {0, 0x24, "b"},    {0, 0x26, "br"},
    {0, 0x27, "card"},   {0, 0x28, "do"},      {0, 0x2B, "go"},   {0, 0x2F, "input"},
    {0, 0x35, "option"}, {0, 0x37, "select"},  {0, 0x3F, "wml"},  {1, 0x05, "x1"},
};
struct AttrToken {
  int page;
  // The whole byte as it stands in the stream, as attribute tokens carry no flag bits.
  int token;
  const char* name;
  // The beginning of the value that the token already implies. It is empty when the token stands
  // for the name alone.
  const char* prefix;
};
const AttrToken kAttrStarts[] = {
    {0, 0x21, "name", ""},      {0, 0x36, "title", ""}, {0, 0x37, "type", ""},
    {0, 0x4A, "href", ""},      {0, 0x4B, "href", "http://"},
    {0, 0x38, "type", "accept"}, {0, 0x4D, "value", ""}, {0, 0x55, "id", ""},
    {1, 0x05, "p1attr", ""},
};
struct ValueToken {
  int token;
  const char* text;
};
// Tokens for parts of values have the top bit set, which keeps them apart from the attribute
// starts above, all below 0x80.
const ValueToken kValues[] = {{0x85, ".com/"}, {0x86, ".edu/"}, {0x87, ".net/"}, {0x88, ".org/"}};

const uint8_t* U(const char* text) { return reinterpret_cast<const uint8_t*>(text); }
// The last field is 0 because the text is a literal that nobody may free. AttrExtension passes 1
// there for memory it gives away.
WbxmlText Constant(const char* text) { return WbxmlText{-1, U(text), intptr_t(strlen(text)), 0}; }

struct Table {
  std::vector<std::string> extensions;  // content extensions seen
};

// Decides whether this token table serves the document. A 0 for an unknown public identifier ends
// the parse with a fatal error before any element is reported.
int Select(WbxmlTokenPair*, const uint8_t* id, int32_t length) {
  std::string text(reinterpret_cast<const char*>(id), size_t(length));
  return text == "-//WAPFORUM//DTD WML 1.1//EN" || text == "-//WAPFORUM//DTD WML 1.3//EN";
}
// Gives the name for a tag code on the current page. A 0 means there is no such tag, which is
// fatal even for a tolerant parser.
int ElementName(WbxmlTokenPair*, WbxmlQuery* query) {
  for (const TagToken& tag : kTags) {
    // The value arrives without the flag bits: for the byte 0x85 on page 1 it is 0x05, which finds
    // "x1".
    if (tag.page == query->page && tag.index == query->value) {
      query->text1 = Constant(tag.name);
      return 1;
    }
  }
  return 0;
}
int AttributeStart(WbxmlTokenPair*, WbxmlQuery* query) {
  for (const AttrToken& attr : kAttrStarts) {
    if (attr.page == query->page && attr.token == query->value) {
      query->text1 = Constant(attr.name);
      query->text2 = Constant(attr.prefix);
      return 1;
    }
  }
  return 0;
}
// Supplies one more piece of the attribute value being built. The pieces are joined in stream
// order.
int AttributeValue(WbxmlTokenPair*, WbxmlQuery* query) {
  for (const ValueToken& value : kValues) {
    // The table has no page column, so its entries are held to page 0 here.
    if (query->page == 0 && value.token == query->value) {
      query->text1 = Constant(value.text);
      return 1;
    }
  }
  return 0;
}
// Makes the text that an extension token contributes to an attribute value: the bytes "n" become
// "$(n)".
int AttrExtension(WbxmlTokenPair*, WbxmlQuery* query) {
  // Variables: "$(name)"; an owned copy exercises the freeing.
  std::string text = "$(" + std::string(reinterpret_cast<const char*>(query->ext_bytes),
                                        size_t(query->ext_length)) + ")";
  // A separate array is needed because the local string is gone when the function returns. It has
  // no terminating zero, as the length goes with it.
  auto* bytes = new uint8_t[text.size()];
  memcpy(bytes, text.data(), text.size());
  query->text1 = WbxmlText{-1, bytes, intptr_t(text.size()), 1};
  // Unlike in the name lookups, 0 is no refusal here: the "attribute extension" case finishes with
  // the text in its value.
  return 0;
}
// Reports nothing to the handlers and only notes the token, so extensions in content leave no line
// in the trace.
int ContentExtension(WbxmlTokenPair* pair, SaxParser*, WbxmlQuery* query) {
  // The context is the Table that WbxmlParse handed over together with the functions, so each
  // parser collects its own list.
  static_cast<Table*>(pair->context)
      ->extensions.push_back("ext" + std::to_string(query->ext_number) + " value " +
                             std::to_string(query->value) + " " +
                             std::string(reinterpret_cast<const char*>(query->ext_bytes),
                                         size_t(query->ext_length)));
  return 0;
}

// Filled by position, so the order must follow the members of WbxmlTokenFuncs. A null leaves that
// callback out.
const WbxmlTokenFuncs kFuncs = {nullptr,       Select,           ElementName, AttributeStart,
                                AttributeValue, AttrExtension,   ContentExtension, nullptr,
                                nullptr,       nullptr,          nullptr};

// One complete parser for one document. The parts point to one another, so the object must stay
// where it was built; the tests use a fresh one for each feed.
struct WbxmlParse {
  FilterClass decoder_class{};
  SaxTokenSource source{};
  SaxParser parser{};
  Table table;
  WbxmlTokenPair pair{};
  SaxTrace trace;

  explicit WbxmlParse(int tolerant = 0) {
    // The order matters: the class is filled before the source that uses it, and source and token
    // pair are ready before the parser that takes both.
    Xml_WbxmlConverterInit(&decoder_class);
    Xml_InitWbxmlTokenSource(&source, &decoder_class);
    Xml_SetWbxmlTokenFuncs(&pair, &kFuncs, &table);
    EXPECT_EQ(Xml_InitWbxmlParser(&parser, &source, &pair, nullptr), 1);
    // Attached before any byte is fed, otherwise the first events would be missing from the trace.
    trace.Attach(&parser);
    if (tolerant) {
      // The tolerant mode is a parser feature, set by its full name before the first byte. It lets
      // a stray END pass, but not an unknown tag or public identifier.
      std::string name = std::string(kSaxOwnFeaturePrefix) + "ignore-grammer-error";
      Xml_SetFeature(&parser, name.data(), int32_t(name.size()), 1);
    }
  }
  // The body of a destructor runs before the members are destroyed, so the parser is ended while
  // source, pair and trace still exist.
  ~WbxmlParse() { Xml_TermParser(&parser); }
};

// Takes ints so that bytes above 0x7F can be written without casts. Zero bytes are kept, which a
// plain C string would lose.
std::string Bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(char(b));
  return out;
}

// One input with its expected outcome. A case that ends in an error also lists the events reported
// before it.
struct Case {
  const char* name;
  std::string bytes;
  int tolerant;
  int result;
  const char* trace;  // after setDocumentLocator and startDocument
};

// Header: version 1.3, WML 1.3 (0x0A), UTF-8 (0x6A), then the string table.
const std::string kHead = Bytes({0x03, 0x0A, 0x6A});

// In "text, entity and string table" the table holds "hi" and "x". 0x7F opens wml and 0x67, that
// is 0x40 + 0x27, opens card. The entity 0x81 0x20 is 1 * 128 + 32 = 160, a no-break space, C2 A0
// in UTF-8. 0x83 0x00 then fetches "hi" from offset 0, so the three pieces arrive as one text.
std::vector<Case> Cases() {
  // Numbers hold seven bits a byte, high part first. In the overflow case 0x90 0x80 0x80 0x80 0x00
  // is 16 * 2^28 = 2^32, one more than 32 bits hold, and must be refused, not wrapped to offset 0.
  // In the literal case 0xC4 takes the tag name from offset 0, "z", and 0x04 the attribute name
  // from offset 2, "k". The first 0x01 ends the attributes, the second the element.
  return {
      {"unknown public id refused", Bytes({0x03, 0x01, 0x6A, 0x00, 0x3F}), 0, SAX_FATAL,
       "fatalError xml/vc-RootElementType\n"},
      {"unknown public id refused even tolerant", Bytes({0x03, 0x01, 0x6A, 0x00, 0x3F}), 1,
       SAX_FATAL, "fatalError xml/vc-RootElementType\n"},
      {"empty deck", kHead + Bytes({0x00, 0x3F}), 0, SAX_FINISHED,
       "startElement {}wml wml\nendElement {}wml wml\nendDocument\n"},
      {"text, entity and string table",
       kHead + Bytes({0x05, 'h', 'i', 0, 'x', 0, 0x7F, 0x67, 0x03, 'a', 0, 0x02, 0x81, 0x20, 0x83,
                      0x00, 0x01, 0x01}),
       0, SAX_FINISHED,
       "startElement {}wml wml\nstartElement {}card card\ncharacters a\xC2\xA0hi\n"
       "endElement {}card card\nendElement {}wml wml\nendDocument\n"},
      {"attributes joined in order",
       kHead + Bytes({0x00, 0xBF, 0x4B, 0x03, 'w', 0, 0x85, 0x55, 0x03, 'i', 0, 0x01}), 0,
       SAX_FINISHED,
       "startElement {}wml wml [-href href=http://w.com/] [-id id=i]\nendElement {}wml wml\n"
       "endDocument\n"},
      {"switch page in content and attributes",
       kHead + Bytes({0x00, 0x7F, 0x00, 0x01, 0x85, 0x00, 0x01, 0x05, 0x03, 'v', 0, 0x01, 0x05,
                      0x01}),
       0, SAX_FINISHED,
       "startElement {}wml wml\nstartElement {}x1 x1 [-p1attr p1attr=v]\nendElement {}x1 x1\n"
       "startElement {}x1 x1\nendElement {}x1 x1\nendElement {}wml wml\nendDocument\n"},
      {"EXT_1 is one byte, OPAQUE ignored",
       kHead + Bytes({0x00, 0x7F, 0xC1, 0xC3, 0x02, 'z', 'z', 0x40, 'v', 0, 0x01}), 0,
       SAX_FINISHED, "startElement {}wml wml\nendElement {}wml wml\nendDocument\n"},
      {"attribute extension", kHead + Bytes({0x00, 0xBF, 0x4D, 0x40, 'n', 0, 0x01}), 0,
       SAX_FINISHED,
       "startElement {}wml wml [-value value=$(n)]\nendElement {}wml wml\nendDocument\n"},
      {"unknown tag refused even tolerant", kHead + Bytes({0x00, 0x7F, 0x3E, 0x01}), 1, SAX_FATAL,
       "startElement {}wml wml\nfatalError xml/vc-ElementValid\n"},
      {"unknown attribute refused", kHead + Bytes({0x00, 0xBF, 0x3E, 0x01}), 0, SAX_FATAL,
       "fatalError xml/vc-AttrValType\n"},
      {"literal tag and literal attribute",
       kHead + Bytes({0x04, 'z', 0, 'k', 0, 0xC4, 0x00, 0x04, 0x02, 0x03, '1', 0, 0x01, 0x01}),
       0, SAX_FINISHED,
       "startElement {}z z [-k k=1]\nendElement {}z z\nendDocument\n"},
      {"missing END tokens", kHead + Bytes({0x00, 0x7F, 0x67}), 0, SAX_FATAL,
       "startElement {}wml wml\nstartElement {}card card\nfatalError xml/rule-39\n"},
      {"truncated inside a token", kHead + Bytes({0x00, 0x7F, 0x03, 'a'}), 0, SAX_FATAL,
       "startElement {}wml wml\n"},
      {"END with nothing open", kHead + Bytes({0x00, 0x3F, 0x01}), 0, SAX_FATAL,
       "startElement {}wml wml\nendElement {}wml wml\nfatalError xml/rule-42\n"},
      {"END with nothing open, tolerant", kHead + Bytes({0x00, 0x3F, 0x01}), 1, SAX_FINISHED,
       "startElement {}wml wml\nendElement {}wml wml\nendDocument\n"},
      {"repeated attribute", kHead + Bytes({0x00, 0xBF, 0x55, 0x55, 0x01}), 0, SAX_FATAL,
       "fatalError xml/wfc-UniqueAttSpec\n"},
      {"processing instruction",
       kHead + Bytes({0x00, 0x7F, 0x43, 0x55, 0x03, 'd', 0, 0x01, 0x01}), 0, SAX_FINISHED,
       "startElement {}wml wml\nprocessingInstruction id d\nendElement {}wml wml\nendDocument\n"},
      {"overflowing string-table offset",
       kHead + Bytes({0x00, 0x7F, 0x83, 0x90, 0x80, 0x80, 0x80, 0x00, 0x01}), 0, SAX_FATAL,
       "startElement {}wml wml\n"},
  };
}

// Runs each case in three ways: in one piece, cut in two at each inner byte, and with a budget of
// 0. The result and the events must agree.
TEST(Wbxml, CasesWholeAndSplitAtEveryByte) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Every case has a UTF-8 header, which the owner hears of first.
    std::string expected =
        std::string("setDocumentLocator\nstartDocument\nencodingDeclared 31\n") + c.trace;
    WbxmlParse whole(c.tolerant);
    EXPECT_EQ(SaxFeed(&whole.parser, c.bytes, {}, -1), c.result);
    EXPECT_EQ(whole.trace.Joined(true), expected);
    // Starts at 1 and stops before the size, so both parts hold at least one byte.
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      // Needs a new parser for each cut, since the state of the last run would carry over.
      WbxmlParse split(c.tolerant);
      EXPECT_EQ(SaxFeed(&split.parser, c.bytes, {cut}, -1), c.result) << "cut at " << cut;
      // A cut may fall inside a text and deliver it in more than one call, so the traces are
      // compared with adjoining texts merged.
      EXPECT_EQ(split.trace.TextMerged(), whole.trace.TextMerged()) << "cut at " << cut;
    }
    WbxmlParse stepwise(c.tolerant);
    EXPECT_EQ(SaxFeed(&stepwise.parser, c.bytes, {}, 0), c.result);
    // Here the exact lines are compared, so working in the smallest steps must not split a text or
    // change the order of events.
    EXPECT_EQ(stepwise.trace.Joined(true), expected) << "budget 0";
  }
}

// Texts reach the handlers in the target charset: the document's, or the
// one the owner set; names, strings, the string table and entities are
// converted or encoded into it.
TEST(Wbxml, DocumentCharsetConvertedToTheTarget) {
  // The entity 0x81 0x7C is 128 + 124 = 252, which becomes the one byte FC in Latin-1 and C3 BC in
  // UTF-8. 0x80 0xC0 0x14 is 64 * 128 + 20 = 8212, a dash outside Latin-1, so that parse must fail
  // and not put in a substitute.
  const struct {
    const char* name;
    // In the UTF-16 row the charset 0x87 0x75 is 7 * 128 + 117 = 1013, the registered number of
    // UTF-16 big endian. Its string ends with two zero bytes, and the single zeros inside it
    // belong to characters.
    std::string bytes;
    int32_t target;  // -1: the owner sets none
    int result;
    const char* trace;  // after setDocumentLocator and startDocument
  } rows[] = {
      {"latin-1 deck read as UTF-8",
       Bytes({0x03, 0x0A, 0x04, 0x03, 'z', 0xE9, 0, 0xC4, 0x00, 0x55, 0x03, 0xE9, 0, 0x01, 0x03,
              0xE9, 0, 0x02, 0x81, 0x7C, 0x01}),
       CS_UTF8, SAX_FINISHED,
       "encodingDeclared 4\nstartElement {}z\xC3\xA9 z\xC3\xA9 [-id id=\xC3\xA9]\n"
       "characters \xC3\xA9\xC3\xBC\nendElement {}z\xC3\xA9 z\xC3\xA9\nendDocument\n"},
      {"latin-1 deck kept in latin-1",
       Bytes({0x03, 0x0A, 0x04, 0x00, 0x7F, 0x03, 0xE9, 0, 0x02, 0x81, 0x7C, 0x01}), -1,
       SAX_FINISHED,
       "encodingDeclared 4\nstartElement {}wml wml\ncharacters \xE9\xFC\nendElement {}wml wml\n"
       "endDocument\n"},
      {"an entity latin-1 cannot hold",
       Bytes({0x03, 0x0A, 0x04, 0x00, 0x7F, 0x02, 0x80, 0xC0, 0x14, 0x01}), -1, SAX_FATAL,
       "encodingDeclared 4\nstartElement {}wml wml\nfatalError xml/rule-67\n"},
      {"UTF-16 deck read as UTF-8",
       Bytes({0x03, 0x0A, 0x87, 0x75, 0x00, 0x7F, 0x03, 0x00, 'h', 0x00, 0xE9, 0x00, 0x00, 0x01}),
       CS_UTF8, SAX_FINISHED,
       "encodingDeclared 32\nstartElement {}wml wml\ncharacters h\xC3\xA9\nendElement {}wml wml\n"
       "endDocument\n"},
      {"UTF-8 deck read as latin-1",
       Bytes({0x03, 0x0A, 0x6A, 0x00, 0xFF, 0x55, 0x03, 0xC3, 0xA9, 0, 0x01, 0x03, 0xC3, 0xA9, 0,
              0x02, 0x81, 0x7C, 0x01}),
       CS_ISO_8859_1, SAX_FINISHED,
       "encodingDeclared 31\nstartElement {}wml wml [-id id=\xE9]\ncharacters \xE9\xFC\n"
       "endElement {}wml wml\nendDocument\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Set in the first round, when cut is 0, and compared against in the later ones.
    std::string whole;
    // A cut of 0 stands for the whole input in one piece, so the loop must begin with it.
    for (size_t cut = 0; cut < row.bytes.size(); ++cut) {
      WbxmlParse parse;
      // The target has to be chosen before feeding, because names and string-table texts are
      // converted as they are read.
      if (row.target >= 0) Xml_SetWbxmlTargetCharset(&parse.parser, row.target);
      std::vector<size_t> cuts;
      if (cut > 0) cuts.push_back(cut);
      EXPECT_EQ(SaxFeed(&parse.parser, row.bytes, cuts, -1), row.result) << "cut at " << cut;
      if (cut == 0) {
        EXPECT_EQ(parse.trace.Joined(true), std::string("setDocumentLocator\nstartDocument\n") + row.trace);
        whole = parse.trace.TextMerged();
      } else {
        EXPECT_EQ(parse.trace.TextMerged(), whole) << "cut at " << cut;
      }
    }
  }
}

// Feeds a header with no body, so the document never completes and the result of SaxFeed is left
// aside. The decoder keeps what it read from the header.
TEST(Wbxml, HeaderValues) {
  WbxmlParse parse;
  SaxFeed(&parse.parser, Bytes({0x03, 0x01, 0x6A, 0x00}), {}, -1);
  // The decoder is reached through the parser, so the pointer is used only while parse exists.
  const WbxmlDecoder* decoder = Xml_WbxmlDecoderOf(&parse.parser);
  // The upper half of the version byte holds the major version less one, the lower half the minor:
  // 0x03 is 0 + 1 and 3, version 1.3.
  EXPECT_EQ(decoder->version_major, 1);
  EXPECT_EQ(decoder->version_minor, 3);
  EXPECT_EQ(decoder->charset, CS_UTF8);
  EXPECT_EQ(decoder->public_id, "");
  EXPECT_TRUE(decoder->string_table.empty());
  EXPECT_STREQ(Xml_WbxmlPublicIdText(4), "-//WAPFORUM//DTD WML 1.1//EN");
  // An unknown number gives an empty string, not null, so the result can be used as text without a
  // check.
  EXPECT_STREQ(Xml_WbxmlPublicIdText(99), "");
  EXPECT_EQ(Xml_WbxmlCharsetOfMib(1014), CS_UTF16_LE);
  // A charset number without a mapping gives -1.
  EXPECT_EQ(Xml_WbxmlCharsetOfMib(5), -1);
}

TEST(Wbxml, PublicIdFromTheStringTable) {
  std::string id = "-//WAPFORUM//DTD WML 1.3//EN";
  // A public identifier of 0 means that an offset into the string table follows, here 0. The table
  // comes later in the header, so the name can be resolved only after it is read. Its length is 28
  // + 1 = 29 with the closing zero, which fits one byte.
  std::string bytes = Bytes({0x03, 0x00, 0x00, 0x6A, int(id.size() + 1)}) + id + '\0' +
                      Bytes({0x3F});
  WbxmlParse parse;
  // The header proper takes five bytes, so the cut at 10 falls five characters into the
  // identifier.
  EXPECT_EQ(SaxFeed(&parse.parser, bytes, {10}, -1), SAX_FINISHED);
  EXPECT_EQ(Xml_WbxmlDecoderOf(&parse.parser)->public_id, id);
  // An offset outside the table: no identifier ("xml/rule-75").
  std::string bad = Bytes({0x03, 0x00, 0x05, 0x6A, 0x00, 0x3F});
  // A second parser, not tolerant: the offset 5 points past an empty table, and the parse must
  // stop instead of reading there.
  WbxmlParse strict;
  EXPECT_EQ(SaxFeed(&strict.parser, bad, {}, -1), SAX_FATAL);
  EXPECT_EQ(strict.trace.lines.back(), "fatalError xml/rule-75");
}

TEST(Wbxml, ContentExtensions) {
  WbxmlParse parse;
  // 0xC1 and 0xC2 are extensions without data, and 0x40 carries the inline string "v". The switch
  // to page 2 between them shows that extensions work on a page without tags.
  std::string bytes = kHead + Bytes({0x00, 0x7F, 0xC1, 0x40, 'v', 0, 0x00, 0x02, 0xC2, 0x01});
  EXPECT_EQ(SaxFeed(&parse.parser, bytes, {}, -1), SAX_FINISHED);
  // For a one-byte extension the value is the token itself, 0xC1 = 193. For the one with a string
  // it is -1 and the text holds the data.
  EXPECT_EQ(parse.table.extensions,
            (std::vector<std::string>{"ext1 value 193 ", "ext0 value -1 v", "ext2 value 194 "}));
}

// ---- decks: the same deck as text and as WBXML gives the same events ----

// A WBXML encoder after the published format (version 1.3), over the test
// token table, with strings inline or (-n) in the string table.
const char kEncoder[] = R"PY(
import sys, xml.etree.ElementTree as ET
tags = {%TAGS%}
attrs = [%ATTRS%]
values = [%VALUES%]
use_table = sys.argv[1] == "table"
def uintvar(n):
    out = [n & 0x7F]; n >>= 7
    while n: out.insert(0, 0x80 | (n & 0x7F)); n >>= 7
    return bytes(out)
def string(s):
    data = s.encode("utf-8")
    if use_table:
        if s not in offsets:
            offsets[s] = len(table); table.extend(data + b"\0")
        return b"\x83" + uintvar(offsets[s])
    return b"\x03" + data + b"\0"
def text(s):
    out = bytearray(); run = ""
    for ch in s:
        if ord(ch) > 0x7F:
            if run: out += string(run); run = ""
            out += b"\x02" + uintvar(ord(ch))
        else: run += ch
    if run: out += string(run)
    return bytes(out)
def value(s):
    out = bytearray(); run = ""
    i = 0
    while i < len(s):
        hit = [v for v in values if s.startswith(v[1], i)]
        if hit:
            if run: out += text(run); run = ""
            out.append(hit[0][0]); i += len(hit[0][1])
        else:
            run += s[i]; i += 1
    if run: out += text(run)
    return bytes(out)
def attribute(name, val):
    best = None
    for token, n, prefix in attrs:
        if n == name and val.startswith(prefix) and (best is None or len(prefix) > len(best[2])):
            best = (token, n, prefix)
    if best is None: raise SystemExit("no token for " + name)
    return bytes([best[0]]) + value(val[len(best[2]):])
def element(e):
    out = bytearray()
    code = tags[e.tag]
    has_content = len(e) > 0 or bool(e.text)
    out.append(code | (0x40 if has_content else 0) | (0x80 if e.attrib else 0))
    if e.attrib:
        for k, v in e.attrib.items(): out += attribute(k, v)
        out.append(1)
    if e.text: out += text(e.text)
    for child in e:
        out += element(child)
        if child.tail: out += text(child.tail)
    if has_content: out.append(1)
    return bytes(out)
for path in sys.argv[2:]:
    table = bytearray()
    offsets = {}
    body = element(ET.fromstring(open(path, "rb").read()))
    print((bytes([0x03, 0x0A, 0x6A]) + uintvar(len(table)) + bytes(table) + body).hex())
)PY";

// Writes the test tables into the Python encoder, so that encoder and parser callbacks cannot
// drift apart. Only page 0 goes in, because the encoder writes no page switches.
std::string EncoderScript() {
  std::string tags, attrs, values;
  for (const TagToken& tag : kTags)
    if (tag.page == 0) tags += "\"" + std::string(tag.name) + "\": " + std::to_string(tag.index) + ", ";
  for (const AttrToken& attr : kAttrStarts)
    if (attr.page == 0)
      attrs += "(" + std::to_string(attr.token) + ", \"" + attr.name + "\", \"" + attr.prefix + "\"), ";
  // The comma left after the last entry is valid in Python lists and dictionaries.
  for (const ValueToken& value : kValues)
    values += "(" + std::to_string(value.token) + ", \"" + value.text + "\"), ";
  std::string script = kEncoder;
  // The numbers are the lengths of the markers. A marker missing from the script would make
  // replace throw, as find then returns npos.
  script.replace(script.find("%TAGS%"), 6, tags);
  script.replace(script.find("%ATTRS%"), 7, attrs);
  script.replace(script.find("%VALUES%"), 8, values);
  return script;
}

// Returns what the command wrote to standard output. The exit status is dropped, so a failed
// command shows only by missing output, which the caller has to check.
std::string Command(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // Waits for the command to end and releases the pipe.
  pclose(pipe);
  return out;
}

// Turns two hex digits into one byte, "7f" into 0x7F. A single digit at the end is ignored, and
// stoi throws on a pair that does not start with a hex digit.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Written with page 0 tags and attributes only, as the encoder stops at others. The decks cover a
// character beyond ASCII, an empty element, implied prefixes and a repeated string, which table
// mode stores once.
const char* const kDecks[] = {
    "<wml><card id=\"c1\" title=\"One\"><p>Hello <b>bold</b> world&#160;!</p></card></wml>",
    "<wml><card id=\"c\"><p><a href=\"http://x.com/y\">link</a><br/>"
    "<select name=\"s\"><option value=\"1\">one</option><option value=\"2\">two</option></select>"
    "</p><do type=\"accept\"><go href=\"http://w.org/\"/></do></card>"
    "<card id=\"d\"><p>again</p><p>again</p><p>again</p></card></wml>",
};

// The trace as both forms give it: attributes without a namespace shown
// like those in the empty one, text without white space (the encoders drop
// or keep it differently).
std::string Comparable(const SaxTrace& trace) {
  std::string out;
  std::istringstream lines(trace.TextMerged());
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;  // the rest of a text that held a line end
    if (line.rfind("encodingDeclared ", 0) == 0) continue;  // a WBXML header always tells
    if (line.rfind("text ", 0) == 0) {
      std::string text;
      for (char ch : line.substr(5))
        if (!isspace(static_cast<unsigned char>(ch))) text += ch;
      // A text of white space alone leaves no line at all, so indentation kept by one side and
      // dropped by the other makes no difference.
      if (text.empty()) continue;
      line = "text " + text;
    }
    // Rewrites "[-id id=c1]" as "[{}id id=c1]". The replacement does not contain the text searched
    // for, so the loop comes to an end.
    for (size_t at; (at = line.find(" [-")) != std::string::npos;) line.replace(at, 3, " [{}");
    // Joins a text to the line before it if that is a text too, as happens when something between
    // them was skipped. The search starts at size - 2 to pass over the final line end and find the
    // start of the last line; with no earlier line end, npos + 1 wraps to 0.
    if (!out.empty() && line.rfind("text ", 0) == 0 && out.rfind("\ntext ") != std::string::npos &&
        out.substr(out.rfind('\n', out.size() - 2) + 1).rfind("text ", 0) == 0) {
      // Takes off the line end so that the new text continues the line: "text Hello" and "text
      // bold" become "text Hellobold".
      out.pop_back();
      out += line.substr(5) + "\n";
      continue;
    }
    out += line + "\n";
  }
  return out;
}

// Produces the expected events by parsing the deck as ordinary XML, so they are not written out by
// hand.
std::string XmlTrace(const std::string& deck) {
  MarkupTokenizerClass tokenizer_class{};
  Xml_TokenizerInitXml(&tokenizer_class);
  SaxTokenSource xml_source;
  Xml_InitTokenSource(&xml_source, &tokenizer_class.base);
  SaxParser xml_parser{};
  EXPECT_EQ(Xml_InitParser(&xml_parser, &xml_source, nullptr), 1);
  SaxTrace xml_trace;
  xml_trace.Attach(&xml_parser);
  EXPECT_EQ(SaxFeed(&xml_parser, deck, {}, -1), SAX_FINISHED);
  // The parser is ended here because no wrapper does it. The trace stays readable, as it holds its
  // own lines.
  Xml_TermParser(&xml_parser);
  return Comparable(xml_trace);
}

// Returns void because the ASSERT macros of GoogleTest leave the function by a plain return. A
// failure ends only this check, and the caller goes on.
void CheckWbxml(const std::string& bytes, const std::string& expected, const std::string& what) {
  // No bytes means that the encoder produced nothing, which is reported as such and not as a parse
  // error.
  ASSERT_FALSE(bytes.empty()) << what;
  WbxmlParse parse;
  EXPECT_EQ(SaxFeed(&parse.parser, bytes, {}, -1), SAX_FINISHED) << what;
  EXPECT_EQ(Comparable(parse.trace), expected) << what;
  // Tries the cuts 1, 4, 7 and so on, about a third of the positions, as the decks are longer than
  // the cases above.
  for (size_t cut = 1; cut < bytes.size(); cut += 3) {
    WbxmlParse split;
    // The result needs no check of its own: a parse that stopped early would lack the closing
    // events that the comparison expects.
    SaxFeed(&split.parser, bytes, {cut}, -1);
    EXPECT_EQ(Comparable(split.trace), expected) << what << " cut " << cut;
  }
}

TEST(Wbxml, DecksTraceAsTheirTextForm) {
  auto dir = SaxScratchDir();
  std::string script = (dir / "lark_wbxml_encode.py").string();
  // The stream is a temporary, closed at the end of the statement, so the script is complete on
  // disk before python3 starts.
  std::ofstream(script) << EncoderScript();
  std::vector<std::string> paths;
  std::string arguments;
  for (const char* deck : kDecks) {
    paths.push_back((dir / ("lark_wbxml_deck" + std::to_string(paths.size()) + ".xml")).string());
    std::ofstream(paths.back()) << deck;
    // The paths go to the shell without quotes, so the scratch directory must have a name without
    // spaces.
    arguments += " " + paths.back();
  }
  // The word is passed on as the encoder's first argument. "table" puts the strings into the
  // string table, "inline" leaves them in the body.
  for (const char* mode : {"inline", "table"}) {
    std::istringstream encoded(Command("python3 " + script + " " + mode + arguments + " 2>/dev/null"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(encoded, line);) lines.push_back(line);
    // The encoder prints one line for each deck in the order of the arguments, so the counts must
    // agree before lines and decks are paired by index.
    ASSERT_FALSE(lines.size() != paths.size()) << "the python3 encoder did not run";
    for (size_t i = 0; i < paths.size(); ++i)
      CheckWbxml(FromHex(lines[i]), XmlTrace(kDecks[i]), std::string(mode) + " " + kDecks[i]);
  }
  for (const std::string& path : paths) std::remove(path.c_str());
  std::remove(script.c_str());
}

// The same decks encoded by libwbxml's xml2wbxml, as WML 1.1 and 1.3, with
// and without a string table.
TEST(Wbxml, DecksEncodedByXml2Wbxml) {
  // The test depends on an installed tool and fails, rather than being skipped, where it is
  // missing.
  ASSERT_EQ(std::system("command -v xml2wbxml >/dev/null 2>&1"), 0)
      << "xml2wbxml (libwbxml2-utils) not installed";
  auto dir = SaxScratchDir();
  int index = 0;
  for (const char* deck : kDecks) {
    // Select accepts the public identifiers of both versions, and the one token table serves both.
    for (const char* version : {"1.1", "1.3"}) {
      // The third character of the version picks the DTD's file name: "1.1" gives "wml_1.1.dtd"
      // and "1.3" gives "wml13.dtd".
      std::string doctype = std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML ") +
                            version + "//EN\" \"http://www.wapforum.org/DTD/wml" +
                            (version[2] == '1' ? "_1.1" : "13") + ".dtd\">\n";
      // The counter gives each pair of deck and version its own file names, 0 to 3 for two decks.
      std::string base = (dir / ("lark_xml2wbxml" + std::to_string(index++))).string();
      std::ofstream(base + ".wml") << doctype << deck;
      // The loop below cuts from "startDTD" to the end of the "endDTD" line. The 7 is the length
      // of "endDTD" and its line end.
      std::string expected = XmlTrace(doctype + deck);
      // The text form's DOCTYPE has no counterpart in WBXML.
      for (size_t at; (at = expected.find("startDTD")) != std::string::npos;)
        expected.erase(at, expected.find("endDTD\n") + 7 - at);
      // With -n xml2wbxml builds no string table. The space belongs to the option, so the empty
      // variant leaves the command well formed.
      for (const char* table : {"", "-n "}) {
        std::string command = std::string("xml2wbxml ") + table + "-v " + version + " -o " +
                              base + ".wbxml " + base + ".wml >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // Opened in binary mode so that no byte is translated. An output file with nothing in it
        // leaves the string empty, which CheckWbxml reports.
        std::ifstream in(base + ".wbxml", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        CheckWbxml(bytes.str(), expected, command);
      }
      std::remove((base + ".wml").c_str());
      std::remove((base + ".wbxml").c_str());
    }
  }
}

}  // namespace
