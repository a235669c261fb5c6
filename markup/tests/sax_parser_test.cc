/*
 * Feeds XML text to the SAX parser and checks the result code and the events its handlers
 * recorded. A Parse ties tokenizer, token source, parser and trace together, SaxFeed pushes the
 * text through it whole or in pieces, and RunSax boils the run down to an Outcome. The first tests
 * compare with traces written by hand; the later ones take python3's xml.sax and xmllint as judges
 * over XML files installed on the machine, using scratch files and child processes. Where the
 * input is cut, blanks may change between ignorable and plain characters, so those runs are
 * compared by merged text and not by exact events.
 */
#include "markup/sax_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "base/cs_names.h"
#include "base/text_build.h"
#include "markup/tests/sax_trace.h"

namespace {

// Bits of the features mask that Parse's constructor tests one by one, so they can be combined;
// each turns on one of the parser's own features by name.
enum : int { kIgnore = 1, kPermit = 2 };

// One parser with all it stands on. Each init call is handed the address of the member set up
// before it, so a Parse is used in the place where it was built and is not copied.
struct Parse {
  MarkupTokenizerClass tokenizer_class{};
  SaxTokenSource source{};
  SaxParser parser{};
  SaxTrace trace;

  explicit Parse(int features = 0, int empty_br = 0) {
    Xml_TokenizerInitXml(&tokenizer_class);
    Xml_InitTokenSource(&source, &tokenizer_class.base);
    // EXPECT and not ASSERT: a gtest ASSERT returns from the function it stands in, which a
    // constructor does not allow.
    EXPECT_EQ(Xml_InitParser(&parser, &source, nullptr), 1);
    trace.empty_element = empty_br;
    trace.Attach(&parser);
    if (features & kIgnore) SetOwn("ignore-grammer-error");
    if (features & kPermit) SetOwn("permit-invalid-reference");
  }
  ~Parse() { Xml_TermParser(&parser); }
  // Turns on a feature under the parser's own prefix. The spelling of the name has to match what
  // the parser knows, odd or not: an unknown name under this prefix answers
  // SAX_FEATURE_UNSUPPORTED, and the expectation here fails.
  void SetOwn(const char* name) {
    std::string full = std::string(kSaxOwnFeaturePrefix) + name;
    EXPECT_EQ(Xml_SetFeature(&parser, full.data(), int32_t(full.size()), 1), SAX_FEATURE_DONE);
  }
};

// What a test compares after a run. The trace keeps the kinds of events and suits uncut input; the
// text drops the difference between characters and ignorable white space, which makes it
// comparable between differently cut runs.
struct Outcome {
  int result;
  std::string trace;  // neighbouring lines of one kind merged
  std::string text;   // characters and ignorable white space merged
};

// The cuts are byte offsets at which the input is divided, none meaning one piece. A budget of 0
// stops a call after one token, while -1 sets no such limit. The parser ends with this function,
// so the strings are taken out of the trace before it returns.
Outcome RunSax(const std::string& xml, const std::vector<size_t>& cuts, int features = 0,
            int32_t budget = -1, int empty_br = 0) {
  Parse parse(features, empty_br);
  int result = SaxFeed(&parse.parser, xml, cuts, budget);
  return {result, parse.trace.Joined(true), parse.trace.TextMerged()};
}

// A row of the table: features is a mask of kIgnore and kPermit, result the final SAX code.
struct Case {
  const char* name;
  const char* xml;
  int features;
  int result;
  const char* trace;  // merged, without setDocumentLocator/startDocument
};

// An element line reads kind, {namespace}local name, qualified name, then the attributes in
// brackets, so p:a with p bound to one is "{one}a p:a". One blank parts the kind from its text:
// "ignorableWhitespace" followed by three blanks stands for two blanks of input. A fatal row ends
// at its fatalError line with no endDocument. The row on xml prefixes shows that declaring xmlfoo
// gives no mapping event, and that an undeclared prefix is marked with a minus, as in -z, without
// an error.
const Case kCases[] = {
    {"empty final input", "", 0, SAX_FINISHED, "endDocument\n"},
    {"truncated document", "<a><b>x</b>", 0, SAX_FATAL,
     "startElement {}a a\nstartElement {}b b\ncharacters x\nendElement {}b b\n"
     "fatalError xml/rule-39\n"},
    {"truncated inside a tag", "<a><b", 0, SAX_FATAL, "startElement {}a a\nfatalError xml/rule-40\n"},
    {"letters before the root", "x<a/>", 0, SAX_FATAL, "fatalError xml/rule-1\n"},
    {"letters before the root, tolerant", "x<a/>", kIgnore, SAX_FINISHED,
     "startElement {}a a\nendElement {}a a\nendDocument\n"},
    {"blanks before the root", "  \n<a/>", 0, SAX_FINISHED,
     "ignorableWhitespace   \n\nstartElement {}a a\nendElement {}a a\nendDocument\n"},
    {"leading and trailing blanks", "<a>  x  </a>", 0, SAX_FINISHED,
     "startElement {}a a\nignorableWhitespace   \ncharacters x\nignorableWhitespace   \n"
     "endElement {}a a\nendDocument\n"},
    {"blank before a child is characters", "<a>x <b/></a>", 0, SAX_FINISHED,
     "startElement {}a a\ncharacters x \nstartElement {}b b\nendElement {}b b\n"
     "endElement {}a a\nendDocument\n"},
    {"end tag mismatch", "<a></b>", 0, SAX_FATAL,
     "startElement {}a a\nfatalError xml/wfc-ElementTypeMatch\n"},
    {"end tag mismatch, tolerant", "<a></b></a>", kIgnore, SAX_FINISHED,
     "startElement {}a a\nendElement {}a a\nendDocument\n"},
    {"unknown reference", "<a>&nbsp;</a>", 0, SAX_FATAL,
     "startElement {}a a\nstartEntity nbsp\nfatalError xml/rule-67\n"},
    {"unknown reference, permitted", "<a>&nbsp;</a>", kPermit, SAX_FINISHED,
     "startElement {}a a\nstartEntity nbsp\ncharacters &nbsp\nendEntity nbsp\n"
     "endElement {}a a\nendDocument\n"},
    {"amp and a numeric reference", "<a>&amp;&#65;</a>", 0, SAX_FINISHED,
     "startElement {}a a\nstartEntity amp\ncharacters &\nendEntity amp\ncharacters A\n"
     "endElement {}a a\nendDocument\n"},
    {"XML declaration", "<?xml version='1.0' standalone='yes'?><a/>", 0, SAX_FINISHED,
     "startElement {}a a\nendElement {}a a\nendDocument\n"},
    {"XML declaration naming another charset", "<?xml version='1.0' encoding='iso-8859-1'?><a/>",
     0, SAX_FINISHED, "encodingDeclared 4\nstartElement {}a a\nendElement {}a a\nendDocument\n"},
    {"XML declaration naming the input's charset", "<?xml version='1.0' encoding='UTF-8'?><a/>",
     0, SAX_FINISHED, "startElement {}a a\nendElement {}a a\nendDocument\n"},
    {"XML declaration without a version", "<?xml encoding='UTF-8'?><a/>", 0, SAX_FATAL,
     "fatalError xml/rule-23\n"},
    {"PI, comment, CDATA and DOCTYPE",
     "<!DOCTYPE a PUBLIC 'p' 's' [<!ENTITY x 'y'>]><?t d?><a><!--c--><![CDATA[<&]]></a>", 0,
     SAX_FINISHED,
     "startDTD a p s\nendDTD\nprocessingInstruction t d\nstartElement {}a a\ncomment c\n"
     "startCDATA\ncharacters <&\nendCDATA\nendElement {}a a\nendDocument\n"},
    {"default namespace on elements, not attributes", "<a xmlns='u' b='1'><c/></a>", 0,
     SAX_FINISHED,
     "startPrefixMapping  u\nstartElement {u}a a [{}b b=1]\nstartElement {u}c c\n"
     "endElement {u}c c\nendElement {u}a a\nendPrefixMapping \nendDocument\n"},
    {"redeclared prefix",
     "<p:a xmlns:p='one'><p:b xmlns:p='two'/><p:c/></p:a>", 0, SAX_FINISHED,
     "startPrefixMapping p one\nstartElement {one}a p:a\nstartPrefixMapping p two\n"
     "startElement {two}b p:b\nendElement {two}b p:b\nendPrefixMapping p\n"
     "startElement {one}c p:c\nendElement {one}c p:c\nendElement {one}a p:a\n"
     "endPrefixMapping p\nendDocument\n"},
    {"UniqueAttSpec under two prefixes", "<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>", kIgnore,
     SAX_FATAL, "startPrefixMapping p u\nstartPrefixMapping q u\nfatalError xml/wfc-UniqueAttSpec\n"},
    {"same local name with and without a prefix", "<a xmlns:p='u' x='1' p:x='2'/>", 0,
     SAX_FINISHED,
     "startPrefixMapping p u\nstartElement {}a a [{}x x=1] [{u}x p:x=2]\nendElement {}a a\n"
     "endPrefixMapping p\nendDocument\n"},
    {"xml prefixes", "<a xmlns:xmlfoo='u' xml:lang='en' q:z='1'/>", 0, SAX_FINISHED,
     "startElement {}a a [{http://www.w3.org/XML/1998/namespace}lang xml:lang=en] [-z q:z=1]\n"
     "endElement {}a a\nendDocument\n"},
    {"attribute value references and line ends", "<a b='x&amp;y\tz&#10;'/>", 0, SAX_FINISHED,
     "startElement {}a a [{}b b=x&y z\n]\nendElement {}a a\nendDocument\n"},
    {"attribute with an unknown reference", "<a b='&q;'/>", 0, SAX_FATAL,
     "fatalError xml/rule-67\n"},
    {"attribute with an unknown reference, tolerant", "<a c='1' b='&q;' d='2'/>", kIgnore,
     SAX_FINISHED, "startElement {}a a [{}c c=1]\nendElement {}a a\nendDocument\n"},
    {"second top-level element passes", "<a/><b/>", 0, SAX_FINISHED,
     "startElement {}a a\nendElement {}a a\nstartElement {}b b\nendElement {}b b\nendDocument\n"},
    {"CR LF kept in text", "<a>x\r\ny</a>", 0, SAX_FINISHED,
     "startElement {}a a\ncharacters x\r\ny\nendElement {}a a\nendDocument\n"},
};

// Puts back the two events that open the trace of each row, even of an empty input or one that
// fails at its first letter.
std::string Expected(const Case& c) {
  return std::string("setDocumentLocator\nstartDocument\n") + c.trace;
}

// Three ways through one row: whole, cut once at each inner offset, and whole again with one token
// per call.
TEST(SaxParser, CasesWholeAndSplitAtEveryByte) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Outcome whole = RunSax(c.xml, {}, c.features);
    EXPECT_EQ(whole.result, c.result);
    EXPECT_EQ(whole.trace, Expected(c));
    std::string xml = c.xml;
    // Offsets run from 1 to size - 1, so neither piece is empty; the empty row has no such offset
    // and skips the loop.
    for (size_t cut = 1; cut < xml.size(); ++cut) {
      Outcome split = RunSax(xml, {cut}, c.features);
      EXPECT_EQ(split.result, c.result) << "cut at " << cut;
      // The full trace is not compared here, because a piece that ends before the end tag turns
      // trailing blanks from ignorable into characters; the merged text stays the same.
      EXPECT_EQ(split.text, whole.text) << "cut at " << cut;
    }
    // The budget limits the tokens per call but not the bytes in view, so unlike a cut it must
    // leave the exact trace unchanged.
    Outcome stepwise = RunSax(xml, {}, c.features, 0);
    EXPECT_EQ(stepwise.trace, Expected(c)) << "budget 0";
  }
}

// With the last argument set, the trace declares br empty and it is ended right after its start.
// In the strict run the later </br> therefore meets the open a and breaks the match; in the
// tolerant run br needs no end tag at all.
TEST(SaxParser, EmptyElementDeclaredByTheOwner) {
  Outcome strict = RunSax("<a><br>x</br></a>", {}, 0, -1, 1);
  EXPECT_EQ(strict.result, SAX_FATAL);
  EXPECT_NE(strict.trace.find("fatalError xml/wfc-ElementTypeMatch"), std::string::npos);
  Outcome tolerant = RunSax("<a><br></a>", {}, kIgnore, -1, 1);
  EXPECT_EQ(tolerant.result, SAX_FINISHED);
  EXPECT_EQ(tolerant.trace,
            "setDocumentLocator\nstartDocument\nstartElement {}a a\nstartElement {}br br\n"
            "endElement {}br br\nendElement {}a a\nendDocument\n");
}

TEST(SaxParser, BudgetZeroRunsOneTokenPerCall) {
  Parse parse;
  // The four tokens are <a>, <b/>, x and </a>. <b/> is a single token although it raises both a
  // start and an end event, so the number of calls follows tokens and not events.
  std::string xml = "<a><b/>x</a>";
  int calls = 0;
  EXPECT_EQ(SaxFeed(&parse.parser, xml, {}, 0, &calls), SAX_FINISHED);
  // start, four tokens, end of document.
  EXPECT_EQ(calls, 6);
}

// A cut at 7 leaves "<a>x  <" in the first piece: the sign that opens a tag is there, but not
// whether it starts a child or ends a. Blanks before a child are characters and blanks before an
// end tag are ignorable, so the choice can't be made in time. Given whole, the same blanks would
// be reported as ignorable.
TEST(SaxParser, LookAheadBeforeTheEndTagArrives) {
  // Cut inside the end tag: it cannot be seen yet, so the blanks go with the text.
  Outcome outcome = RunSax("<a>x  </a>", {7});
  EXPECT_EQ(outcome.trace,
            "setDocumentLocator\nstartDocument\nstartElement {}a a\ncharacters x  \n"
            "endElement {}a a\nendDocument\n");
}

// The trace asks for a pause at each startElement. The first call stops after a; the second stops
// for b, but its last event is b's end, since <b/> is finished as one token before the pause takes
// effect; the third reaches the end.
TEST(SaxParser, PauseAndFinishedParser) {
  Parse parse;
  parse.trace.pause_on_start = 1;
  std::string xml = "<a><b/></a>";
  SaxInputSource input;
  Xml_InitInputSource(&input, reinterpret_cast<uint8_t*>(xml.data()), int32_t(xml.size()), 0, 1);
  EXPECT_EQ(Xml_Parse(&parse.parser, &input, -1), SAX_AGAIN);
  EXPECT_EQ(parse.trace.lines.back(), "startElement {}a a");
  EXPECT_EQ(Xml_Parse(&parse.parser, &input, -1), SAX_AGAIN);
  EXPECT_EQ(parse.trace.lines.back(), "endElement {}b b");
  EXPECT_EQ(Xml_Parse(&parse.parser, &input, -1), SAX_FINISHED);
  // Counted so that a further call on the finished parser is seen to repeat its result without new
  // events, such as a second endDocument.
  size_t events = parse.trace.lines.size();
  EXPECT_EQ(Xml_Parse(&parse.parser, &input, -1), SAX_FINISHED);
  EXPECT_EQ(parse.trace.lines.size(), events);
  Xml_TermInputSource(&input);
}

// The answer a startElement handler gives decides the end of the parse: 0 and 1 let it run on, 3
// and 7 are turned into results of their own, and 9 and -1 come out as an internal error.
TEST(SaxParser, HandlerAnswersEndTheParse) {
  const struct {
    int answer;
    int result;
  } rows[] = {{0, SAX_FINISHED}, {1, SAX_FINISHED}, {3, SAX_NO_MEMORY}, {7, SAX_FATAL},
              {9, SAX_INTERNAL}, {-1, SAX_INTERNAL}};
  for (const auto& row : rows) {
    // A new parser for each row, because one that has ended keeps its result and would not ask the
    // handler again.
    Parse parse;
    parse.trace.start_answer = row.answer;
    EXPECT_EQ(SaxFeed(&parse.parser, "<a/>", {}, -1), row.result) << row.answer;
  }
}

// How names are told apart: an unknown name under the general SAX prefix or under a foreign one is
// unrecognized, while an unknown name under the parser's own prefix is unsupported.
TEST(SaxParser, FeaturesAndProperties) {
  Parse parse;
  SaxParser* p = &parse.parser;
  struct Row {
    std::string name;
    int answer;
  } rows[] = {
      {std::string(kSaxFeaturePrefix) + "validation", SAX_FEATURE_DONE},
      {std::string(kSaxFeaturePrefix) + "no-such", SAX_FEATURE_UNRECOGNIZED},
      {std::string(kSaxOwnFeaturePrefix) + "no-such", SAX_FEATURE_UNSUPPORTED},
      {"urn:other", SAX_FEATURE_UNRECOGNIZED},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Xml_SetFeature(p, row.name.data(), int32_t(row.name.size()), 1), row.answer)
        << row.name;
    // The value pointer may be null when just the answer code is wanted; getting gives the same
    // code as setting for these rows.
    EXPECT_EQ(Xml_GetFeature(p, row.name.data(), int32_t(row.name.size()), nullptr), row.answer);
  }
  std::string prefixes = std::string(kSaxFeaturePrefix) + "namespace-prefixes";
  intptr_t value = 0;
  EXPECT_EQ(Xml_GetFeature(p, prefixes.data(), int32_t(prefixes.size()), &value), 0);
  // Nothing has set this feature on the parser, so 1 is its default.
  EXPECT_EQ(value, 1);
  std::string standalone = std::string(kSaxFeaturePrefix) + "is-standalone";
  // The answer comes from the document's XML declaration, so the document has to be parsed before
  // the feature is read.
  SaxFeed(p, "<?xml version='1.0' standalone='yes'?><a/>", {}, -1);
  EXPECT_EQ(Xml_GetFeature(p, standalone.data(), int32_t(standalone.size()), &value), 0);
  EXPECT_EQ(value, 1);
}

// The error is the end tag </c> against the open b. It stands on the second line, starts at column
// 7 and is four bytes long, so column 11 lies just behind it and not at its start.
TEST(SaxParser, LocatorStandsBehindTheToken) {
  Parse parse;
  SaxFeed(&parse.parser, "<a>\n  <b>\xC3\xA9</c></a>", {}, -1);
  // An ASSERT, since the next lines read through the pointer.
  ASSERT_NE(parse.parser.last_error, nullptr);
  EXPECT_EQ(parse.parser.last_error->locator.line, 2);
  EXPECT_EQ(parse.parser.last_error->locator.column, 11);
}

TEST(SaxParser, InputIdsReachTheLocator) {
  Parse parse;
  std::string xml = "<a>\n</b>";
  SaxInputSource input;
  Xml_InitInputSource(&input, reinterpret_cast<uint8_t*>(xml.data()), int32_t(xml.size()), 31, 1);
  const char pub[] = "-//X//DTD A//EN";
  const char sys[] = "http://h.test/a.xml";
  // Both ids are set before the first Xml_Parse, because setDocumentLocator is the first event and
  // already shows them. The lengths 15 and 19 leave out the terminating zero.
  EXPECT_EQ(Xml_SetInputPublicId(&input, reinterpret_cast<const uint8_t*>(pub), 15), 1);
  EXPECT_EQ(Xml_SetInputSystemId(&input, reinterpret_cast<const uint8_t*>(sys), 19), 1);
  EXPECT_EQ(Xml_Parse(&parse.parser, &input, -1), SAX_FATAL);
  EXPECT_EQ(parse.trace.lines.front(), std::string("setDocumentLocator public=") + pub + " system=" + sys);
  ASSERT_NE(parse.parser.last_error, nullptr);
  // The stored error carries the id of its input as well, not just the position.
  EXPECT_EQ(parse.parser.last_error->locator.system_id, sys);
  EXPECT_EQ(parse.parser.last_error->locator.line, 2);
  // A replaced id is gone; an empty one clears it.
  EXPECT_EQ(Xml_SetInputSystemId(&input, nullptr, 0), 1);
  EXPECT_TRUE(input.system_id.empty());
  Xml_TermInputSource(&input);
  // Terminating the input empties its ids, the public one here, which had not been cleared by
  // hand.
  EXPECT_TRUE(input.public_id.empty());
}

// Input in another charset than UTF-8: texts stay in the input's charset,
// references expand into it, and one it cannot hold is unknown.
TEST(SaxParser, InputCharsetsAndResolveEntity) {
  // The charset numbers are read off the row names: 0 is ASCII, 4 is ISO-8859-1 and 31 is UTF-8.
  // Reference 233 becomes the single byte E9 in charset 4, but has no form in charset 0 and ends
  // in the same error as an unknown name. In the last row the resolver takes the expansion, so no
  // characters event follows, and the numeric reference has no startEntity around it.
  const struct {
    const char* name;
    const char* xml;
    int32_t charset;
    int resolve;
    int result;
    const char* trace;  // merged, after setDocumentLocator and startDocument
  } rows[] = {
      {"latin-1 text, reference and attribute", "<a t='&#233;x'>\xE9&#233;</a>", 4, 0, SAX_FINISHED,
       "startElement {}a a [{}t t=\xE9x]\ncharacters \xE9\xE9\nendElement {}a a\nendDocument\n"},
      {"a reference ASCII cannot hold", "<a>&#233;</a>", 0, 0, SAX_FATAL,
       "startElement {}a a\nfatalError xml/rule-67\n"},
      {"an attribute reference ASCII cannot hold", "<a t='&#233;'/>", 0, 0, SAX_FATAL,
       "fatalError xml/rule-67\n"},
      {"UTF-8 reference", "<a>&#x2014;</a>", 31, 0, SAX_FINISHED,
       "startElement {}a a\ncharacters \xE2\x80\x94\nendElement {}a a\nendDocument\n"},
      {"resolveEntity is handed the expansion", "<a>&lt;&#233;</a>", 4, 1, SAX_FINISHED,
       "startElement {}a a\nstartEntity lt\nresolveEntity lt < in 4\nendEntity lt\n"
       "resolveEntity #233 \xE9 in 4\nendElement {}a a\nendDocument\n"},
  };
  for (const auto& row : rows) {
    std::string xml = row.xml;
    std::string whole;
    // Cut 0 comes first and stands for the uncut run, whose text the later rounds are held
    // against. The last value equals the size and adds no cut either, so it repeats the whole run.
    for (size_t cut = 0; cut <= xml.size(); ++cut) {
      Parse parse;
      if (row.resolve) {
        parse.trace.resolve_entities = 1;
        // The constructor attached the trace before resolve_entities was set, so it is attached
        // again.
        parse.trace.Attach(&parse.parser);
      }
      std::vector<size_t> cuts;
      if (cut > 0 && cut < xml.size()) cuts.push_back(cut);
      EXPECT_EQ(SaxFeed(&parse.parser, xml, cuts, -1, nullptr, row.charset), row.result) << row.name;
      std::string trace = parse.trace.Joined(true);
      // Skips the two opening events: 14 is the length of "startDocument" with its line end.
      trace = trace.substr(trace.find("startDocument\n") + 14);
      if (cut == 0) {
        EXPECT_EQ(trace, row.trace) << row.name;
        whole = parse.trace.TextMerged();
      } else {
        EXPECT_EQ(parse.trace.TextMerged(), whole) << row.name << " cut at " << cut;
      }
    }
  }
}

// The cdata formatter's entity hook knows names beyond the predefined
// ones, in text and in attribute values; the tables start empty.
TEST(SaxParser, CdataFormatterResolvesNames) {
  // The formatter is built on these options, so they are set up before it and released after it.
  TextOptions options;
  Cs_InitTextOptions(&options, nullptr);
  TextConverter formatter;
  Cs_InitTextConverter(&formatter, &options, nullptr);
  // The name comes with its length and is read by that. Returning 0 means the name is unknown and
  // leaves code untouched; for nbsp the code is U+00A0, which the trace shows as the UTF-8 bytes
  // C2 A0.
  formatter.lookup = [](TextConverter*, const char* name, int32_t n, int, uint32_t* code, uint32_t) {
    if (std::string(name, size_t(n)) != "nbsp") return 0;
    *code = 0xA0;
    return 1;
  };
  // Permits invalid references, so that bogus, which the hook refuses, passes as the text &bogus
  // instead of ending the parse.
  Parse parse(kPermit);
  std::string name = std::string(kSaxOwnPropertyPrefix) + "cdata-formatter";
  EXPECT_EQ(Xml_SetProperty(&parse.parser, name.data(), int32_t(name.size()),
                            reinterpret_cast<intptr_t>(&formatter)),
            SAX_FEATURE_DONE);
  intptr_t got = 0;
  EXPECT_EQ(Xml_GetProperty(&parse.parser, name.data(), int32_t(name.size()), &got), 0);
  // The property hands back the very address it was given, so the parser refers to the caller's
  // formatter, which has to live through the feed.
  EXPECT_EQ(got, reinterpret_cast<intptr_t>(&formatter));
  EXPECT_EQ(SaxFeed(&parse.parser, "<a t='x&nbsp;'>&nbsp;&bogus;</a>", {}, -1), SAX_FINISHED);
  EXPECT_EQ(parse.trace.Joined(true),
            "setDocumentLocator\nstartDocument\nstartElement {}a a [{}t t=x\xC2\xA0]\n"
            "startEntity nbsp\ncharacters \xC2\xA0\nendEntity nbsp\nstartEntity bogus\n"
            "characters &bogus\nendEntity bogus\nendElement {}a a\nendDocument\n");
  Cs_TermTextConverter(&formatter);
  Cs_TermTextOptions(&options);

  ContentHandler content;
  // Filled with non-zero bytes first, so that a null pointer afterwards can come from the clearing
  // call alone.
  std::memset(&content, 0xA5, sizeof content);
  Xml_ClearContentFuncs(&content);
  EXPECT_EQ(content.startElement, nullptr);
  EXPECT_EQ(content.setDocumentLocator, nullptr);
  LexicalHandler lexical;
  std::memset(&lexical, 0xA5, sizeof lexical);
  Xml_ClearLexicalFuncs(&lexical);
  EXPECT_EQ(lexical.endEntity, nullptr);
  ErrorHandler errors;
  std::memset(&errors, 0xA5, sizeof errors);
  Xml_ClearErrorFuncs(&errors);
  EXPECT_EQ(errors.fatalError, nullptr);
}

TEST(SaxParser, RandomChunksGiveTheSameEvents) {
  // A fixed seed, so a failing round comes back in the next run with the same cuts and budgets.
  std::mt19937 random(75);
  for (const Case& c : kCases) {
    std::string xml = c.xml;
    // Leaves out inputs too short to be worth cutting, here the empty one.
    if (xml.size() < 3) continue;
    for (int round = 0; round < 20; ++round) {
      std::vector<size_t> cuts;
      // The first cut falls at 1 to 5 and the next ones 1 to 7 bytes further, so pieces are small
      // enough to break names, references and end tags.
      for (size_t at = 1 + random() % 5; at < xml.size(); at += 1 + random() % 7) cuts.push_back(at);
      // The remainder is 0 or 1, which makes the budget -1 or 0: no limit, or one token per call,
      // mixed with the cuts.
      Outcome outcome = RunSax(xml, cuts, c.features, int32_t(random() % 2) - 1);
      EXPECT_EQ(outcome.text, RunSax(xml, {}, c.features).text) << c.name;
    }
  }
}

// ---- conformance against python3's xml.sax over installed XML files ----

const char kPythonTrace[] = R"PY(
import sys, xml.sax, xml.sax.handler
class H(xml.sax.handler.ContentHandler):
    def __init__(s): s.out = []
    def text(s, kind, t):
        if s.out and s.out[-1][0] == kind: s.out[-1][1] += t
        else: s.out.append([kind, t])
    def startElementNS(s, name, q, attrs):
        s.out.append(["startElement", "{%s}%s" % (name[0] or "", name[1])])
    def endElementNS(s, name, q):
        s.out.append(["endElement", "{%s}%s" % (name[0] or "", name[1])])
    def characters(s, t): s.text("text", t)
    def ignorableWhitespace(s, t): s.text("text", t)
    def processingInstruction(s, t, d): s.out.append(["processingInstruction", t])
for f in sys.argv[1:]:
    print("== " + f)
    p = xml.sax.make_parser()
    p.setFeature(xml.sax.handler.feature_namespaces, True)
    p.setFeature(xml.sax.handler.feature_external_ges, False)
    h = H(); p.setContentHandler(h)
    try:
        p.parse(f)
        for k, v in h.out:
            if k == "text": v = "".join(v.split())
            if k != "text" or v: print(k, v)
        print("ok")
    except Exception as e:
        print("error")
)PY";

// The trace in the same form: element names and merged text without white space.
// With `follow`, the input starts as UTF-8 and switches to a declared
// encoding; the texts are then in that charset and are compared as UTF-8.
std::string OwnTrace(const std::string& xml, int* result, const std::vector<size_t>& cuts,
                     bool follow = false) {
  Parse parse;
  *result = SaxFeed(&parse.parser, xml, cuts, -1, nullptr, CS_UTF8, follow ? &parse.trace : nullptr);
  if (follow) {
    // The charset in force while the lines are walked in order: an encodingDeclared line changes
    // it for itself and the lines after it. With "encodingDeclared 4" the number starts at offset
    // 17 and later lines are converted from ISO-8859-1.
    int32_t charset = CS_UTF8;
    for (std::string& line : parse.trace.lines) {
      if (line.rfind("encodingDeclared ", 0) == 0) charset = std::stoi(line.substr(17));
      std::string utf8;
      Xml_AppendInCharset(&utf8, reinterpret_cast<const uint8_t*>(line.data()), int32_t(line.size()),
                          charset, CS_UTF8);
      line = utf8;
    }
  }
  std::string out, text;
  // Text is gathered over several events and written out before an element or instruction line.
  // Comments, CDATA borders and entity events do not write it out, so a<!--c-->b gives one line
  // "text ab", as the python handler, which does not record those events, also gives.
  auto flush = [&]() {
    if (!text.empty()) out += "text " + text + "\n";
    text.clear();
  };
  for (const std::string& line : parse.trace.lines) {
    for (const char* kind : {"characters ", "ignorableWhitespace "}) {
      if (line.rfind(kind, 0) == 0) {
        for (char ch : line.substr(std::string(kind).size()))
          if (!isspace(static_cast<unsigned char>(ch))) text += ch;
        // Leaves both loops over kinds and the rest of this line's handling at once; a continue
        // would just try the next kind.
        goto next;
      }
    }
    // From "startElement {one}b p:b" this keeps "startElement {one}b". The blank is searched from
    // the closing brace on, so one inside the namespace name does not cut it short.
    if (line.rfind("startElement ", 0) == 0 || line.rfind("endElement ", 0) == 0) {
      flush();
      // "startElement {uri}local qname ...": keep the kind and the expanded name.
      out += line.substr(0, line.find(' ', line.find('}'))) + "\n";
    } else if (line.rfind("processingInstruction ", 0) == 0) {
      flush();
      // 22 is the length of the kind and its blank, so the search finds the blank behind the
      // target and drops the data. With no data there is none, and the whole line is kept.
      out += line.substr(0, line.find(' ', 22)) + "\n";
    }
  next:;
  }
  flush();
  // The verdict goes into the trace itself, so comparing two traces also compares how the parses
  // ended.
  out += *result == SAX_FINISHED ? "ok\n" : "error\n";
  return out;
}

// Reads the bytes unchanged. A file that can't be opened gives an empty string, which callers have
// to test for where it matters.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One python3 run over all files: their traces by file name.
std::map<std::string, std::string> RunPython(const std::string& script,
                                             const std::vector<std::string>& files) {
  // Paths are put in single quotes for the shell, so they may hold blanks but no single quote.
  std::string command = "python3 " + script;
  for (const std::string& file : files) command += " '" + file + "'";
  command += " 2>/dev/null";
  std::map<std::string, std::string> traces;
  FILE* pipe = popen(command.c_str(), "r");
  // Without a pipe the map stays empty, and the callers then find no expected trace for any file.
  if (pipe == nullptr) return traces;
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  // Points at the trace being filled. A std::map does not move its values when others are added,
  // so the pointer holds until the next heading; output before the first heading is dropped.
  std::string* current = nullptr;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("== ", 0) == 0) {
      // The key is the path exactly as it was passed on the command line, which lets callers look
      // traces up by the same string.
      current = &traces[line.substr(3)];
    } else if (current != nullptr) {
      *current += line + "\n";
    }
  }
  return traces;
}

// Where the traces differ by design, and why.
const struct {
  const char* file;
  const char* reason;
} kExpectedDifferences[] = {
    {"iso_3166-3.xml", "an empty file is an empty document here, not a missing root"},
    {"verify4-bad-tmpl.xml", "\"--\" inside a comment is accepted by the tokenizer"},
};

bool ExpectedDifference(const std::string& path) {
  // Only the last part of the path is compared, so a listed file is matched in whatever directory
  // it is found.
  std::string name = std::filesystem::path(path).filename().string();
  for (const auto& difference : kExpectedDifferences)
    if (name == difference.file) return true;
  return false;
}

// Files whose DOCTYPE has an internal subset: entities or attribute defaults
// declared there are unknown here, so the traces may differ by design.
bool HasInternalSubset(const std::string& xml) {
  size_t doctype = xml.find("<!DOCTYPE");
  if (doctype == std::string::npos) return false;
  size_t close = xml.find('>', doctype);
  // Tells by which sign comes first. In <!DOCTYPE a [<!ENTITY x 'y'>]> the bracket at 12 precedes
  // the first closing sign; with a system id alone there is no bracket before it. If no closing
  // sign exists, close is the largest size_t and a bracket still counts.
  size_t open = xml.find('[', doctype);
  return open != std::string::npos && open < close;
}

TEST(SaxParser, InstalledXmlTracesAsPython) {
  std::vector<std::string> files;
  for (const char* root : {"/usr/share/xml", "/usr/share/mime/packages", "/usr/share/doc"}) {
    std::error_code error;
    if (!std::filesystem::exists(root, error)) continue;
    // The iterator is advanced by hand because increment takes an error code; a range-for would
    // throw at a directory that can't be read.
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (error) break;
      auto path = it->path();
      if (path.extension() == ".xml" && it->is_regular_file(error) && !it->is_symlink(error))
        files.push_back(path.string());
    }
  }
  // Directory order is not fixed, so sorting comes before the limit of 60 to pick the same files
  // on each run over the same tree.
  std::sort(files.begin(), files.end());
  if (files.size() > 60) files.resize(60);
  ASSERT_FALSE(files.empty() || std::system("python3 -c 1 >/dev/null 2>&1") != 0)
      << "no installed XML files or no python3";
  std::string script = SaxScratchDir() / "lark_sax_trace.py";
  std::ofstream(script) << kPythonTrace;
  std::vector<std::string> chosen;
  std::vector<std::string> contents;
  for (const std::string& file : files) {
    std::string xml = Slurp(file);
    // Keeps the comparison to files of at most 1 MiB on which both parsers should agree. The
    // vectors chosen and contents grow together, so one index serves both.
    if (xml.size() > (1 << 20) || HasInternalSubset(xml) || ExpectedDifference(file)) continue;
    chosen.push_back(file);
    contents.push_back(std::move(xml));
  }
  // One python process for all chosen files, which spares starting an interpreter for each.
  std::map<std::string, std::string> expected = RunPython(script, chosen);
  std::mt19937 random(7);
  int compared = 0;
  for (size_t i = 0; i < chosen.size(); ++i) {
    // No output for a file means python was not able to judge it, so it is passed over and not
    // counted.
    if (expected[chosen[i]].empty()) continue;
    const std::string& xml = contents[i];
    int result = 0;
    std::string own = OwnTrace(xml, &result, {});
    EXPECT_EQ(own, expected[chosen[i]]) << chosen[i];
    std::vector<size_t> cuts;
    for (size_t at = random() % 4096; at < xml.size(); at += 1 + random() % 4096) cuts.push_back(at);
    // Needed for the call alone: the verdict is already the last line of the trace that is
    // compared.
    int split_result = 0;
    EXPECT_EQ(OwnTrace(xml, &split_result, cuts), own) << chosen[i] << " in chunks";
    ++compared;
  }
  std::remove(script.c_str());
  std::printf("compared %d files with python3 xml.sax\n", compared);
}


// Debian's DocBook examples (docbook-xml), as installed and re-encoded in
// ISO-8859-1 with a character and a reference beyond ASCII added: the
// owner switches the input to the declared encoding (as it does when it
// reads the bytes in that charset), and the traces are python3's.
TEST(SaxParser, DocbookExamplesAndTheirLatin1CopiesTraceAsPython) {
  const std::string examples = "/usr/share/doc/docbook-xml/examples";
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(examples, error))
    if (entry.path().extension() == ".xml") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "docbook-xml not installed";
  ASSERT_EQ(std::system("python3 -c 1 >/dev/null 2>&1"), 0) << "no python3";
  std::vector<std::string> copies;
  for (const std::string& file : files) {
    std::string xml = Slurp(file);
    size_t title = xml.find("<title>");
    size_t declaration = xml.find("?>");
    // A copy needs a title to put the text in and an XML declaration to replace; files lacking
    // either are compared just as installed.
    if (title == std::string::npos || xml.rfind("<?xml", 0) != 0 || declaration == std::string::npos)
      continue;
    // Adds the byte E9 and two references, 7 being the length of <title>. This is done before the
    // declaration is replaced: the title stands behind it, so the declaration's offsets stay
    // right, whereas the other order would shift the title.
    xml.insert(title + 7, "\xE9&#233;&#xFC;");
    xml.replace(0, declaration + 2, "<?xml version='1.0' encoding='ISO-8859-1'?>");
    std::string copy = (SaxScratchDir() / ("latin1-" + std::filesystem::path(file).filename().string())).string();
    // The unnamed stream is closed at the end of the statement, so the copy is complete on disk
    // before python reads it.
    std::ofstream(copy, std::ios::binary) << xml;
    copies.push_back(copy);
  }
  std::string script = SaxScratchDir() / "lark_sax_docbook.py";
  std::ofstream(script) << kPythonTrace;
  std::vector<std::string> all = files;
  all.insert(all.end(), copies.begin(), copies.end());
  std::map<std::string, std::string> expected = RunPython(script, all);
  int compared = 0;
  for (const std::string& file : all) {
    if (expected[file].empty()) continue;
    // The prefix given to the copies' names marks them here; it decides whether the trace follows
    // the declared encoding.
    bool latin1 = file.find("/latin1-") != std::string::npos;
    std::string xml = Slurp(file);
    int result = 0;
    std::string own = OwnTrace(xml, &result, {}, latin1);
    EXPECT_EQ(own, expected[file]) << file;
    if (latin1) {
      // The three added characters in UTF-8, C3 A9 twice and then C3 BC. This shows that the raw
      // byte and the references both came through, and not merely that the two traces agree.
      EXPECT_NE(own.find("\xC3\xA9\xC3\xA9\xC3\xBC"), std::string::npos) << file;
      std::vector<size_t> cuts;
      // Cuts at 1, 38, 75 and so on, regardless of markup, so some pieces may end before the
      // encoding switch and inside tags.
      for (size_t at = 1; at < xml.size(); at += 37) cuts.push_back(at);
      int split_result = 0;
      EXPECT_EQ(OwnTrace(xml, &split_result, cuts, true), own) << file << " in chunks";
    }
    ++compared;
  }
  // Files without a python trace are skipped silently, so this keeps the test from passing with
  // nothing compared.
  EXPECT_GT(compared, 0);
  std::remove(script.c_str());
  for (const std::string& copy : copies) std::remove(copy.c_str());
  std::printf("compared %d DocBook examples with python3 xml.sax\n", compared);
}

}  // namespace

namespace {

// A document with an internal subset: its declarations are skipped, the
// #FIXED xmlns default is not applied, and the rest parses to its end.
TEST(SaxParser, SharedMimeInfoParses) {
  std::string xml = Slurp("/usr/share/mime/packages/freedesktop.org.xml");
  ASSERT_FALSE(xml.empty()) << "shared-mime-info not installed";
  Parse parse;
  int result = SaxFeed(&parse.parser, xml, {}, -1);
  std::string tail;
  // Collects at most the last four events for the failure message. The size is tested first
  // because an unsigned subtraction would wrap on a shorter trace.
  for (size_t i = parse.trace.lines.size() > 4 ? parse.trace.lines.size() - 4 : 0;
       i < parse.trace.lines.size(); ++i)
    tail += parse.trace.lines[i].substr(0, 160) + "\n";
  EXPECT_EQ(result, SAX_FINISHED) << tail;
  bool root_found = false;
  for (const std::string& line : parse.trace.lines)
    if (line.rfind("startElement ", 0) == 0) {
      // Looks at the first element alone and leaves its namespace open, matching from the closing
      // brace on.
      root_found = line.find("}mime-info mime-info") != std::string::npos;
      break;
    }
  EXPECT_TRUE(root_found);
}

}  // namespace

namespace {

// xmllint judges installed files and broken copies of them (cut in the
// middle, the last end tag renamed, the first attribute doubled): its
// verdict and ours agree.
TEST(SaxParser, VerdictsAgreeWithXmllint) {
  // Without the tool each verdict would read as a rejection, so the test stops here.
  ASSERT_EQ(std::system("command -v xmllint >/dev/null 2>&1"), 0) << "no xmllint";
  std::vector<std::string> files;
  for (const char* root : {"/usr/share/doc/docbook-xml/examples", "/usr/share/xml/iso-codes",
                           "/usr/share/xml/w3c-sgml-lib", "/usr/share/xml/xml-core",
                           "/usr/share/doc"}) {
    std::error_code error;
    if (!std::filesystem::exists(root, error)) continue;
    // The limit of 8 is counted from this size, so a root with many files can't use up the share
    // of the later ones.
    const size_t first = files.size();  // a few files of each root
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator() && files.size() - first < 8;
         it.increment(error)) {
      if (error) break;
      if (it->path().extension() == ".xml" && it->is_regular_file(error) && !it->is_symlink(error))
        files.push_back(it->path().string());
    }
  }
  ASSERT_FALSE(files.empty()) << "no installed XML files";
  std::string path = (SaxScratchDir() / "lark_sax_verdict.xml").string();
  int judged = 0;
  for (const std::string& file : files) {
    std::string xml = Slurp(file);
    if (xml.empty() || xml.size() > (1 << 20) || HasInternalSubset(xml) || ExpectedDifference(file))
      continue;
    std::vector<std::pair<std::string, std::string>> copies = {{"as installed", xml}};
    // Half a document leaves its root element open or its markup broken, so both sides should
    // refuse it.
    copies.push_back({"cut in the middle", xml.substr(0, xml.size() / 2)});
    size_t last_end = xml.rfind("</");
    if (last_end != std::string::npos) {
      std::string renamed = xml;
      // Behind the two characters of the end tag's opening, so </a> becomes </zza> and no longer
      // matches its start tag.
      renamed.insert(last_end + 2, "zz");
      copies.push_back({"end tag renamed", renamed});
    }
    // The first attribute that is no namespace declaration: a declaration
    // given twice is taken at its first (a listed difference).
    size_t start = xml.find("?>") == std::string::npos ? 0 : xml.find("?>");
    // Starts behind the XML declaration, whose version and encoding look like attributes too.
    for (size_t equals = xml.find("=\"", start); equals != std::string::npos;
         equals = xml.find("=\"", equals + 2)) {
      // The blank before the name is taken along, so the copied piece brings its own separator:
      // b="1" becomes b="1" b="1".
      size_t name_start = xml.rfind(' ', equals);
      size_t value_end = xml.find('"', equals + 2);
      if (name_start == std::string::npos || value_end == std::string::npos) break;
      // Inside a tag the nearest opening sign is later than the nearest closing one. With no
      // closing sign before it, rfind gives npos, the largest value, and the attribute is passed
      // over as well.
      if (xml.rfind('<', equals) < xml.rfind('>', equals)) continue;  // not inside a tag
      std::string attribute = xml.substr(name_start, value_end + 1 - name_start);
      // Position 1 is right behind the leading blank. A line break in the piece means the blank
      // belongs to an earlier line and more than one attribute may have been caught.
      if (attribute.find("xmlns") == 1 || attribute.find('\n') != std::string::npos) continue;
      std::string doubled = xml;
      doubled.insert(value_end + 1, attribute);
      copies.push_back({"attribute doubled", doubled});
      break;
    }
    for (const auto& [what, text] : copies) {
      std::ofstream(path, std::ios::binary) << text;
      // Exit status 0 is taken as well-formed and anything else as refused; --nonet keeps xmllint
      // from fetching over the network.
      bool lint_ok = std::system(("xmllint --noout --nonet '" + path + "' >/dev/null 2>&1").c_str()) == 0;
      // A parser that has finished or failed is not used again, so each copy gets its own.
      Parse parse;
      int result = SaxFeed(&parse.parser, text, {}, -1);
      EXPECT_EQ(result == SAX_FINISHED, lint_ok) << file << ": " << what;
      ++judged;
    }
  }
  std::remove(path.c_str());
  std::printf("judged %d documents with xmllint\n", judged);
}

}  // namespace
