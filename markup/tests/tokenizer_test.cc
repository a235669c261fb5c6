// The markup tokenizer over tables of inputs and the token sequences they
// give in HTML, XHTML and XML modes. Every input is also fed cut at every
// byte position, the first part without the final flag: the tokens must be
// the same (text may arrive in more pieces, so adjacent text is joined).
#include "markup/tokenizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/stream.h"

namespace {

constexpr uint32_t kHtml = XML_TOK_LENIENT;
constexpr uint32_t kXhtml = XML_TOK_LENIENT | XML_TOK_XML_SYNTAX;
constexpr uint32_t kXml = XML_TOK_XML_SYNTAX | XML_TOK_STRICT;
constexpr int32_t kUtf8 = 31;

std::string Str(const MarkupSpan& span) {
  return span.length > 0 ? std::string(reinterpret_cast<const char*>(span.data), span.length)
                         : std::string();
}

// One token as a short text: S(name)[attributes] start tag, E end tag, M
// empty-element tag, T:text, &name; reference, P(target|data), C(comment),
// [cdata], D(name|public|system|subset), N for a swallowed construct and
// !code/length for a malformed one.
std::string Describe(const MarkupToken& t, int result, int32_t code) {
  if (result == XML_STEP_MALFORMED)
    return "!" + std::to_string(code) + "/" + std::to_string(t.head.length);
  std::string attrs = t.data.length > 0 ? "[" + Str(t.data) + "]" : "";
  switch (t.head.kind) {
    case XML_TOKEN_START_TAG:
      return "S(" + Str(t.name) + ")" + attrs;
    case XML_TOKEN_END_TAG:
      return "E(" + Str(t.name) + ")" + attrs;
    case XML_TOKEN_EMPTY_TAG:
      return "M(" + Str(t.name) + ")" + attrs;
    case XML_TOKEN_TEXT:
      return "T:" + Str(t.name);
    case XML_TOKEN_REFERENCE:
      return "&" + Str(t.name) + (t.head.length == t.name.length + 2 ? ";" : "");
    case XML_TOKEN_PI:
      return "P(" + Str(t.name) + "|" + Str(t.data) + ")";
    case XML_TOKEN_COMMENT:
      return "C(" + Str(t.name) + ")";
    case XML_TOKEN_CDATA:
      return "[" + Str(t.name) + "]";
    case XML_TOKEN_DOCTYPE:
      return "D(" + Str(t.name) + "|" + Str(t.data) + "|" + Str(t.system_id) + "|" + Str(t.subset) +
             ")";
    default:
      return "N";
  }
}

// A token filled with a pattern no step would leave, so that a span a step
// forgot shows.
void Poison(MarkupToken* t) {
  std::memset(static_cast<void*>(t), 0xA5, sizeof(*t));
}

// Every span of a token handed out lies inside the bytes it was cut from,
// whatever its kind uses.
void ExpectSpansSet(const MarkupToken& t, const uint8_t* begin, const uint8_t* end) {
  for (const MarkupSpan* span : {&t.name, &t.data, &t.system_id, &t.subset}) {
    auto at = reinterpret_cast<uintptr_t>(span->data);
    auto first = reinterpret_cast<uintptr_t>(begin), last = reinterpret_cast<uintptr_t>(end);
    EXPECT_TRUE(at >= first && at <= last && span->length >= 0 &&
                uintptr_t(span->length) <= last - at)
        << "span " << (span - &t.name) << " of a token of kind " << t.head.kind;
  }
}

struct TokenRun {
  std::vector<std::string> tokens;  // adjacent text joined
  int texts = 0;                    // text tokens before joining
  uint32_t final_flags = 0;         // the tokenizer's mode word at the end
};

// Feeds the first `cut` bytes without the final flag, then all of them with
// it, stepping the filter the way the pump does.
TokenRun Tokenize(const std::string& input, uint32_t mode, int32_t cut = -1, bool detect = false) {
  MarkupTokenizerClass html_class, xml_class;
  Xml_TokenizerInitHtml(&html_class);
  Xml_TokenizerInitXml(&xml_class);
  HtmlTokenizer tokenizer{};
  Filter* filter = &tokenizer.base.base;
  // The HTML class also serves the other modes: only the mode word differs.
  EXPECT_EQ(Strm_InitFilter(filter, &(detect ? html_class : xml_class).base), 1);
  tokenizer.base.flags = mode;
  tokenizer.raw_detect = detect;

  std::vector<uint8_t> bytes(input.begin(), input.end());
  int32_t n = static_cast<int32_t>(bytes.size());
  if (cut < 0 || cut > n) cut = n;
  PipeSource source;
  Strm_InitSource(&source, bytes.data(), cut, kUtf8, cut == n);
  TokenRun run;
  for (int steps = 0; steps < 10000; ++steps) {
    ByteWindow* window = Strm_SourceWindow(&source);
    if (window->read >= window->end) {
      if (source.final_flag) break;
      Strm_SetSourceData(&source, bytes.data(), n, 1);
      continue;
    }
    Strm_FilterSetMode(filter, source.mode);
    Poison(&tokenizer.base.token);
    tokenizer.base.token.head.mode = source.mode;
    int result = Strm_FilterProcess(filter, &source);
    if (result == XML_STEP_MORE) {
      EXPECT_FALSE(source.final_flag) << "asks for more at the end of input: " << input;
      if (source.final_flag) break;
      Strm_SetSourceData(&source, bytes.data(), n, 1);
      continue;
    }
    const MarkupToken& t = tokenizer.base.token;
    EXPECT_TRUE(result == XML_STEP_TOKEN || result == XML_STEP_MALFORMED) << result;
    EXPECT_EQ(t.head.mode, kUtf8);
    EXPECT_EQ(t.head.data, window->data + window->read);
    EXPECT_GT(t.head.length, 0) << input;
    EXPECT_LE(t.head.length, window->end - window->read) << input;
    if (t.head.length <= 0) break;
    ExpectSpansSet(t, window->data + window->read, window->data + window->end);
    std::string d = Describe(t, result, tokenizer.base.error_code);
    if (d.rfind("T:", 0) == 0) {
      ++run.texts;
      if (!run.tokens.empty() && run.tokens.back().rfind("T:", 0) == 0) {
        run.tokens.back() += d.substr(2);
        d.clear();
      }
    }
    if (!d.empty()) run.tokens.push_back(d);
    Strm_SeekRead(window, t.head.length, STRM_SEEK_CURRENT);
  }
  run.final_flags = tokenizer.base.flags;
  return run;
}

struct Case {
  uint32_t mode;
  const char* input;
  std::vector<std::string> tokens;
  bool detect = false;  // the HTML step switches raw text itself
};

void CheckAllCuts(const Case& c) {
  TokenRun whole = Tokenize(c.input, c.mode, -1, c.detect);
  EXPECT_EQ(whole.tokens, c.tokens) << "input: " << c.input;
  int32_t n = static_cast<int32_t>(std::string(c.input).size());
  for (int32_t cut = 0; cut < n; ++cut) {
    TokenRun part = Tokenize(c.input, c.mode, cut, c.detect);
    EXPECT_EQ(part.tokens, whole.tokens) << "input: " << c.input << " cut at " << cut;
  }
}

TEST(MarkupTokenizer, HtmlCases) {
  const Case cases[] = {
      {kHtml, "a < b", {"T:a < b"}},
      {kHtml, "a <b>c", {"T:a ", "S(b)", "T:c"}},
      {kHtml, "<a$b>x", {"S()", "T:x"}},
      {kHtml, "<br/>", {"S(br)"}},
      {kHtml, "<BR >", {"S(BR)"}},
      {kHtml, "<a href=x/>", {"S(a)[href=x/]"}},
      {kHtml, "<a title=\"x>y\" b>z", {"S(a)[title=\"x>y\" b]", "T:z"}},
      {kHtml, "<a b = 'c' d>", {"S(a)[b = 'c' d]"}},
      {kHtml, "</a b>", {"E(a)[b]"}},
      {kHtml, "</>x", {"E()", "T:x"}},
      {kHtml, "&amp x", {"&amp", "T: x"}},
      {kHtml, "&amp;&lt;", {"&amp;", "&lt;"}},
      {kHtml, "&#65;&#x41;&#X4a", {"&#65;", "&#x41;", "&#X4a"}},
      {kHtml, "&frac12;", {"&frac12;"}},
      {kHtml, "&#;x", {"T:&#;x"}},
      {kHtml, "& x", {"T:& x"}},
      {kHtml, "a&", {"T:a&"}},
      {kHtml, "a<", {"T:a<"}},
      {kHtml, "<!-- a > b", {"C( a )", "T: b"}},
      {kHtml, "<!-- a --> b", {"C( a )", "T: b"}},
      {kHtml, "<!---->", {"C()"}},
      {kHtml, "<!-- x", {"T:<!-- x"}},
      {kHtml, "<!doctype html>x", {"N", "T:x"}},
      {kHtml, "<!ELEMENT a>", {"N"}},
      {kHtml, "<!DOC", {"T:<!DOC"}},
      {kHtml, "<!DOCTYPE html PUBLIC 'a'>", {"D(html|a||)"}},
      {kHtml, "<!DOCTYPE html bogus>", {"D(html|||)"}},
      {kHtml, "<?php echo 1 ?>", {"P(php|echo 1 )"}},
      {kHtml, "<![CDATA[x<y]]>", {"[x<y]"}},
      {kHtml, "<![CDATA[x", {"[x]"}},
      {kHtml, "a\r\nb\rc\n", {"T:a\r\nb\rc\n"}},
      {kHtml, "a\r", {"T:a\r"}},
      // Runs longer than the scanner's blocks, stops at and across their edges.
      {kHtml, "0123456789abcdef<b>0123456789abcde&amp;x", {"T:0123456789abcdef", "S(b)",
                                                         "T:0123456789abcde", "&amp;", "T:x"}},
      {kHtml, "0123456789abcdefghijklmnopqrstu\r\nv<i>", {"T:0123456789abcdefghijklmnopqrstu\r\nv",
                                                         "S(i)"}},
      {kHtml | XML_TOK_RAW_CDATA, "0123456789abcdef&amp;0123456789<x></x>",
       {"T:0123456789abcdef&amp;0123456789<x>", "E(x)"}},
      {kHtml | XML_TOK_RAW_PLAIN, "0123456789abcdef<b>0123456789abcdef&amp;</b>",
       {"T:0123456789abcdef<b>0123456789abcdef&amp;</b>"}},
      {kHtml | XML_TOK_RAW_CDATA, "a&b<c>d<!--</x>--></x>", {"T:a&b<c>d", "C(</x>)", "E(x)"}},
      {kHtml | XML_TOK_RAW_RCDATA,
       "<b>&amp;<!--x--></t>",
       {"T:<b>", "&amp;", "T:<!--x-->", "E(t)"}},
      {kHtml | XML_TOK_RAW_PLAIN, "<b>&amp;</b><!--", {"T:<b>&amp;</b><!--"}},
      {kHtml | XML_TOK_RAW_CDATA, "</scr$ipt>", {"T:</scr$ipt>"}},
      {kHtml | XML_TOK_RAW_CDATA, "<![CDATA[x]]>", {"T:<![CDATA[x]]>"}},
      {kHtml | XML_TOK_RAW_CDATA, "<!-- x > y", {"T:<!-- x > y"}},
      {kHtml | XML_TOK_DROP_TAG, "<a b='x", {"!41/7"}},
      {kHtml | XML_TOK_DROP_COMMENT, "<!-- x", {"!15/6"}},
      {kHtml | XML_TOK_DROP_REFERENCE, "&#;y", {"!66/3", "T:y"}},
      {kHtml | XML_TOK_DROP_CDATA, "<![CDATA[x", {"!21/10"}},
  };
  for (const Case& c : cases) CheckAllCuts(c);
}

TEST(MarkupTokenizer, XmlCases) {
  const Case cases[] = {
      {kXml, "<a b='1' c=\"2\"/>", {"M(a)[b='1' c=\"2\"]"}},
      {kXml, "<br/>", {"M(br)"}},
      {kXml, "<a b=1>", {"!41/7"}},
      {kXml, "</a b>", {"!42/6"}},
      {kXml, "</a/>", {"!42/5"}},
      {kXml, "<a$b>", {"!40/5"}},
      {kXml, "&amp x", {"!68/4", "T: x"}},
      {kXml, "&#65 ", {"!66/4", "T: "}},
      {kXml, "& x", {"!67/1", "T: x"}},
      {kXml, "a<", {"T:a", "!39/1"}},
      {kXml, "<!ELEMENT x>rest", {"!39/12", "T:rest"}},
      {kXml, "<!ELEMENT x", {"!39/11"}},
      {kXml, "<!-- x > y", {"!15/10"}},
      {kXml, "<![CDATA[x", {"!21/10"}},
      {kXml, "<?xml version='1.0'?><r/>", {"P(xml|version='1.0')", "M(r)"}},
      {kXml, "<?pi?>", {"P(pi|)"}},
      {kXml, "<?pi x", {"!16/6"}},
      {kXml,
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"http://x/y.dtd\">",
       {"D(html|-//W3C//DTD XHTML 1.0 Strict//EN|http://x/y.dtd|)"}},
      {kXml,
       "<!DOCTYPE r SYSTEM 'r.dtd' [<!ENTITY a \"[b]\">]>",
       {"D(r||r.dtd|<!ENTITY a \"[b]\">)"}},
      {kXml, "<!DOCTYPE r PUBLIC 'a'>", {"!75/13", "T:UBLIC 'a'>"}},
      {kXml, "<!DOCTYPE r bogus>", {"!28/13", "T:ogus>"}},
      {kXml, "<!DOCTYPE>", {"!28/10"}},
      {kXml, "<a>x &lt; y</a>", {"S(a)", "T:x ", "&lt;", "T: y", "E(a)"}},
      {kXhtml, "<a href=x/>", {"M(a)[href=x]"}},
      {kXhtml, "<a b/>", {"M(a)[b]"}},
      {kXhtml, "</a/>", {"E(a)"}},
      {kXhtml | XML_TOK_RAW_CDATA, "<![CDATA[x]]>", {"[x]"}},
      {kXhtml | XML_TOK_RAW_PLAIN, "a\n<![CDATA[x]]>", {"T:a\n<![CDATA[x]]>"}},
  };
  for (const Case& c : cases) CheckAllCuts(c);
}

// The HTML step with raw-text detection: the start tags of script-like,
// title-like and plaintext elements switch raw text on; their own end tag
// (any case) switches it off, other end tags inside become text.
TEST(MarkupTokenizer, HtmlRawTextDetection) {
  const Case cases[] = {
      {kHtml,
       "<script><!-- </script> --></script>x",
       {"S(script)", "C( </script> )", "E(script)", "T:x"},
       true},
      {kHtml, "<SCRIPT>a</b>c</Script><b>", {"S(SCRIPT)", "T:a</b>c", "E(Script)", "S(b)"}, true},
      {kHtml, "<title><b>&amp;</title>", {"S(title)", "T:<b>", "&amp;", "E(title)"}, true},
      {kHtml, "<textarea>x</textarea >", {"S(textarea)", "T:x", "E(textarea)"}, true},
      {kHtml, "<style>a>b&c</style>", {"S(style)", "T:a>b&c", "E(style)"}, true},
      {kHtml, "<xmp><b></xmp>", {"S(xmp)", "T:<b>", "E(xmp)"}, true},
      {kHtml, "<plaintext><b>&amp;</plaintext>", {"S(plaintext)", "T:<b>&amp;</plaintext>"}, true},
      {kXhtml, "<script/><b>", {"M(script)", "S(b)"}, true},
      {kHtml, "<scripts>&amp;", {"S(scripts)", "&amp;"}, true},
  };
  for (const Case& c : cases) CheckAllCuts(c);
  // Without detection the same input is read as ordinary markup.
  EXPECT_EQ(Tokenize("<title><b></title>", kHtml).tokens,
            (std::vector<std::string>{"S(title)", "S(b)", "E(title)"}));
}

// Text arrives cut at line ends; a CR at the end of a chunk waits for the
// next one to show whether a LF follows.
TEST(MarkupTokenizer, TextCutAtLineEnds) {
  EXPECT_EQ(Tokenize("ab\ncd\nef", kHtml, 7).texts, 2);  // "ab\ncd\n", then "ef"
  EXPECT_EQ(Tokenize("ab\ncd\nef", kHtml, 4).texts, 2);  // "ab\n", then "cd\nef"
  EXPECT_EQ(Tokenize("ab\ncd\nef", kHtml).texts, 1);

  MarkupToken token;
  uint32_t flags = kHtml;
  int32_t code = 0;
  uint8_t cr[] = {'a', '\r'};
  PipeSource source;
  Strm_InitSource(&source, cr, 2, kUtf8, 0);
  EXPECT_EQ(Xml_NextToken(kHtml, &source, &token, &flags, &code), XML_STEP_MORE);
  uint8_t crlf[] = {'a', '\n', 'b', '\r'};
  Strm_InitSource(&source, crlf, 4, kUtf8, 0);
  ASSERT_EQ(Xml_NextToken(kHtml, &source, &token, &flags, &code), XML_STEP_TOKEN);
  EXPECT_EQ(token.head.length, 2);
  // An unterminated comment holds the tokenizer until the end of input.
  uint8_t comment[] = "<!-- a > b";
  Strm_InitSource(&source, comment, 10, kUtf8, 0);
  EXPECT_EQ(Xml_NextToken(kHtml, &source, &token, &flags, &code), XML_STEP_MORE);
}

// A long HTML text without a line end, while more may come, goes on in
// pieces that end before the last character (never inside one, never after
// a CR); a short one, XML, a raw element's text or a charset whose
// character boundaries the bytes do not show waits for its end.
TEST(MarkupTokenizer, ALongTextWithoutLineEndsComesInPieces) {
  const std::string word(70000, 'w');
  const std::string wide = "\xE6\x97\xA5";  // three bytes
  struct Case {
    const char* name;
    std::string text;
    uint32_t mode;
    int32_t charset;
    int32_t piece;  // the first token's length, -1 XML_STEP_MORE
  };
  const Case kCases[] = {
      {"a word of 70,000 letters", word, kHtml, kUtf8, 69999},
      {"a wide character last", word + wide, kHtml, kUtf8, 70000},
      {"a CR last", word + "\r", kHtml, kUtf8, 70000},
      {"a lone CR is a line end", word + "\rx", kHtml, kUtf8, 70001},
      {"a short text", std::string(60000, 'w'), kHtml, kUtf8, -1},
      {"xml", word, kXml, kUtf8, -1},
      {"a raw element's text", word, kHtml | XML_TOK_RAW_CDATA, kUtf8, -1},
      {"another charset", word, kHtml, 17, -1},
      {"a tag ends it", word + "<b>", kHtml, kUtf8, 70000},
  };
  for (const Case& c : kCases) {
    MarkupToken token;
    uint32_t flags = c.mode;
    int32_t code = 0;
    PipeSource source;
    auto* bytes = reinterpret_cast<uint8_t*>(const_cast<char*>(c.text.data()));
    Strm_InitSource(&source, bytes, int32_t(c.text.size()), c.charset, 0);
    const int step = Xml_NextToken(c.mode, &source, &token, &flags, &code);
    if (c.piece < 0) {
      EXPECT_EQ(step, XML_STEP_MORE) << c.name;
      continue;
    }
    ASSERT_EQ(step, XML_STEP_TOKEN) << c.name;
    EXPECT_EQ(token.head.kind, XML_TOKEN_TEXT) << c.name;
    EXPECT_EQ(token.head.length, c.piece) << c.name;
    EXPECT_EQ(token.name.length, c.piece) << c.name;
  }
}

TEST(MarkupTokenizer, ErrorFlagAndCode) {
  TokenRun run = Tokenize("&amp x", kXml);
  EXPECT_TRUE(run.final_flags & XML_TOK_ERROR);
  run = Tokenize("&#;", kHtml);
  EXPECT_FALSE(run.final_flags & XML_TOK_ERROR);

  // Xml_NextTokenOfTokenizer leaves the tokenizer's own words alone.
  MarkupTokenizerClass xml_class;
  Xml_TokenizerInitXml(&xml_class);
  MarkupTokenizer tokenizer{};
  ASSERT_EQ(Strm_InitFilter(&tokenizer.base, &xml_class.base), 1);
  EXPECT_EQ(tokenizer.flags, XML_TOK_XML_SYNTAX | XML_TOK_STRICT);
  uint8_t bad[] = "& x";
  PipeSource source;
  Strm_InitSource(&source, bad, 3, kUtf8, 1);
  MarkupToken token;
  EXPECT_EQ(Xml_NextTokenOfTokenizer(&tokenizer, &source, &token), XML_STEP_MALFORMED);
  EXPECT_EQ(tokenizer.flags, XML_TOK_XML_SYNTAX | XML_TOK_STRICT);
  EXPECT_EQ(tokenizer.error_code, 0);
}

// The text and reference scanners called directly over a whole text, the
// way the entity expansion of the text builder walks attribute values and
// character data: "&" starts a reference scan, anything else a text scan.
std::vector<std::string> Expand(const std::string& text, uint32_t mode) {
  std::vector<std::string> out;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(text.data());
  int32_t n = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < n;) {
    MarkupToken t;
    Poison(&t);
    uint32_t flags = mode;
    int32_t code = 0;
    int result = b[at] == '&' ? Xml_ScanReference(b + at, n - at, 1, mode, &t, &flags, &code)
                              : Xml_ScanText(b + at, n - at, 1, mode, &t);
    EXPECT_NE(result, XML_STEP_MORE);
    if (result == XML_STEP_MORE || t.head.length < 1) break;
    ExpectSpansSet(t, b + at, b + n);
    out.push_back(Describe(t, result, code));
    at += t.head.length;
  }
  return out;
}

TEST(MarkupTokenizer, ScannersOverWholeText) {
  // Not strict: a reference without ";" is accepted; an unusable one and
  // markup are text.
  EXPECT_EQ(Expand("a &amp b&#;<x>&lt;&#65", XML_TOK_RAW_RCDATA | XML_TOK_XML_SYNTAX),
            (std::vector<std::string>{"T:a ", "&amp", "T: b", "T:&#;", "T:<x>", "&lt;", "&#65"}));
  EXPECT_EQ(Expand("&amp x", XML_TOK_RAW_RCDATA | XML_TOK_LENIENT),
            (std::vector<std::string>{"&amp", "T: x"}));
  // Strict: the reference without ";" is malformed and says how far to skip.
  EXPECT_EQ(Expand("&amp x", XML_TOK_STRICT), (std::vector<std::string>{"!68/4", "T: x"}));
}

TEST(MarkupTokenizer, ClassesAndReset) {
  MarkupTokenizerClass html_class;
  Xml_TokenizerInitHtml(&html_class);
  EXPECT_EQ(html_class.base.instance_size, int32_t(sizeof(MarkupTokenizer)));
  EXPECT_EQ(html_class.base.process, Xml_NextTokenHtml);
  EXPECT_EQ(html_class.base.term, nullptr);
  EXPECT_EQ(html_class.initial_flags, 0u);
  HtmlTokenizer html;
  html.base.flags = 0xFFFF;
  html.base.error_code = 7;
  html.expected_end = "x";
  html.raw_detect = 1;
  ASSERT_EQ(Strm_InitFilter(&html.base.base, &html_class.base), 1);
  EXPECT_EQ(html.base.flags, XML_TOK_LENIENT);
  EXPECT_EQ(html.base.error_code, 0);
  EXPECT_EQ(html.expected_end, nullptr);
  EXPECT_EQ(html.raw_detect, 0);
  EXPECT_EQ(html.base.token.head.kind, XML_TOKEN_NONE);
  EXPECT_EQ(html.base.token.head.mode, -1);
  EXPECT_EQ(Strm_FilterOutput(&html.base.base), &html.base.token.head);
}

// The whole pipe: a pump runs the HTML tokenizer into a sink.
TEST(MarkupTokenizer, ThroughThePump) {
  struct Sink {
    PipeSink base;
    std::vector<std::string> tokens;
  };
  SinkWriter writer;
  Strm_InitWriter(&writer, [](PipeSink* sink, const FilterToken* token, void*) {
    const auto* t = reinterpret_cast<const MarkupToken*>(token);
    reinterpret_cast<Sink*>(sink)->tokens.push_back(Describe(*t, 0, 0));
    return 0;
  });
  Sink sink;
  Strm_InitSink(&sink.base, &writer);
  MarkupTokenizerClass html_class;
  Xml_TokenizerInitHtml(&html_class);
  HtmlTokenizer tokenizer{};
  ASSERT_EQ(Strm_InitFilter(&tokenizer.base.base, &html_class.base), 1);
  tokenizer.raw_detect = 1;
  Pump pump;
  Strm_InitPump(&pump, &tokenizer.base.base, &sink.base, nullptr);
  std::string html = "<p class=a>x &amp; y<script>if (a<b) c();</script>";
  PipeSource source;
  Strm_InitSource(&source, reinterpret_cast<uint8_t*>(html.data()), 20, kUtf8, 0);
  EXPECT_EQ(Strm_RunPump(&pump, &source, -1), STRM_PUMP_PAUSED);
  Strm_SetSourceData(&source, reinterpret_cast<uint8_t*>(html.data()), int32_t(html.size()), 1);
  EXPECT_EQ(Strm_RunPump(&pump, &source, -1), STRM_PUMP_DONE);
  EXPECT_EQ(sink.tokens,
            (std::vector<std::string>{"S(p)[class=a]", "T:x ", "&amp;", "T: y", "S(script)",
                                      "T:if (a", "T:<b) c();", "E(script)"}));
}

std::vector<std::string> Attributes(const char* text, uint32_t mode, int* result) {
  XmlAttrScan scan = {
      {text, static_cast<int32_t>(std::string(text).size()), nullptr, 0}, nullptr, 0};
  std::vector<std::string> out;
  uint32_t flags = mode;
  int32_t code = 0;
  for (;;) {
    std::string rest(scan.scan.rest, scan.scan.rest_length);
    if (rest.find_first_not_of(" \t\r\n") == std::string::npos || rest[0] == '>' ||
        rest.rfind("/>", 0) == 0) {
      *result = XML_STEP_TOKEN;
      return out;
    }
    *result = Xml_ScanAttribute(&scan, 1, mode, &flags, &code);
    if (*result != XML_STEP_TOKEN) return out;
    std::string a(scan.name, scan.name_length);
    if (scan.scan.token != nullptr) a += "=" + std::string(scan.scan.token, scan.scan.token_length);
    out.push_back(a);
  }
}

TEST(MarkupTokenizer, AttributeScanner) {
  int result;
  EXPECT_EQ(Attributes("a=\"1 2\" b='x\"y' c=d e  f = g h=>", kHtml, &result),
            (std::vector<std::string>{"a=1 2", "b=x\"y", "c=d", "e", "f=g", "h="}));
  EXPECT_EQ(Attributes("href=x/>", kHtml, &result), (std::vector<std::string>{"href=x/"}));
  EXPECT_EQ(Attributes("href=x/>", kXhtml, &result), (std::vector<std::string>{"href=x"}));
  EXPECT_EQ(Attributes("b/>", kHtml, &result), (std::vector<std::string>{"b"}));
  // A tag's attribute text read again: the end of the text ends the last one.
  EXPECT_EQ(Attributes("a b=c d='e' f=", kHtml, &result),
            (std::vector<std::string>{"a", "b=c", "d=e", "f="}));
  EXPECT_EQ(result, XML_STEP_TOKEN);
  EXPECT_EQ(Attributes("x='1' y=\"2\"", kXml, &result), (std::vector<std::string>{"x=1", "y=2"}));
  EXPECT_EQ(Attributes("a=b", kXml, &result), (std::vector<std::string>{}));
  EXPECT_EQ(result, XML_STEP_MALFORMED);

  TextScan eq = {" = x", 4, nullptr, 0};
  EXPECT_EQ(Xml_ScanEquals(&eq), 1);
  EXPECT_EQ(std::string(eq.rest, eq.rest_length), "x");
  EXPECT_EQ(eq.token_length, 3);
  TextScan no = {" x", 2, nullptr, 0};
  EXPECT_EQ(Xml_ScanEquals(&no), 0);
  EXPECT_EQ(no.rest_length, 2);
}

TEST(MarkupTokenizer, XmlDeclaration) {
  struct {
    const char* data;
    int ok;
    const char* version;
    const char* encoding;
    int32_t standalone;
  } cases[] = {
      {"version='1.0'", 1, "1.0", "", -1},
      {"version=\"1.0\" encoding=\"UTF-8\"", 1, "1.0", "UTF-8", -1},
      {"version = '1.0' standalone='yes' encoding='ISO-8859-1' ", 1, "1.0", "ISO-8859-1", 1},
      {"version='1.0' standalone='no'", 1, "1.0", "", 0},
      {"version='1.0' encoding='a' encoding='b'", 0, "1.0", "a", -1},
      {"version='1.0' encoding='8bit'", 0, "1.0", "", -1},
      {"version='1.0' standalone='Yes'", 0, "1.0", "", -1},
      {"version='1.0'encoding='a'", 0, "1.0", "", -1},
      {"encoding='a' version='1.0'", 0, "", "", -1},
      {"version='1 0'", 0, "", "", -1},
      {"Version='1.0'", 0, "", "", -1},
      {"version='1.0' other='x'", 0, "1.0", "", -1},
  };
  for (const auto& c : cases) {
    MarkupSpan version = {nullptr, 0}, encoding = {nullptr, 0};
    int32_t standalone = -1;
    std::string data = c.data;
    EXPECT_EQ(
        Xml_ParseXmlDeclaration(reinterpret_cast<const uint8_t*>(data.data()), int32_t(data.size()),
                                kUtf8, &version, &encoding, &standalone),
        c.ok)
        << c.data;
    EXPECT_EQ(Str(version), c.version) << c.data;
    EXPECT_EQ(Str(encoding), c.encoding) << c.data;
    EXPECT_EQ(standalone, c.standalone) << c.data;
  }
}

TEST(MarkupTokenizer, DecodeNamedChar) {
  struct {
    const char* name;
    int found;
    uint32_t code;
  } cases[] = {
      {"amp", 1, 38},     {"aMP", 1, 38},         {"AMP", 0, 0},
      {"apos", 1, 39},    {"gt", 1, 62},          {"lt", 1, 60},
      {"quot", 1, 34},    {"nbsp", 0, 0},         {"#65", 1, 65},
      {"#x41", 1, 0x41},  {"#X4a", 1, 0x4A},      {"#", 0, 0},
      {"#x", 0, 0},       {"#6a", 0, 0},          {"#x10FFFF", 1, 0x10FFFF},
      {"#x110000", 0, 0}, {"#99999999999", 0, 0}, {"", 0, 0},
  };
  for (const auto& c : cases) {
    uint32_t code = 7;
    EXPECT_EQ(Xml_DecodeNamedChar(c.name, Str_Length(c.name), &code), c.found) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
  }
}

}  // namespace
