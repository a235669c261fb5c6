// RFC 822 scanners, the address-list scanner in the mail detector, and the
// multipart splitter fed whole, cut at every position and through a pump.
#include "net/mime_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/tests/pump_test_util.h"
#include "base/text_detect.h"
#include "net/tests/python_files.h"

namespace {

// The scanners count in int32_t, so the size is narrowed here once; the texts in these tests stay
// far below that limit.
int32_t Len(const std::string& s) {
  return static_cast<int32_t>(s.size());
}

// The scan borrows the bytes of the text and copies nothing, so the string has to stay alive and
// unchanged while the scan is in use. That is why the tests first put a literal into a named
// std::string: a temporary would be gone before the scanner ran.
MimeScan ScanOf(const std::string& text) {
  return {{text.data(), Len(text), text.data(), 0}, text.data(), 0};
}

std::string Token(const MimeScan& s) {
  return std::string(s.text.token, size_t(s.text.token_length));
}
std::string Token2(const MimeScan& s) {
  return std::string(s.token2, size_t(s.token2_length));
}
std::string Rest(const MimeScan& s) {
  return std::string(s.text.rest, size_t(s.text.rest_length));
}

TEST(MimeScan, LineEnds) {
  struct Case {
    const char* text;
    int final_flag, strict, answer;
  };
  // A positive answer is the length of the line end, and 0 means that none starts here. A lone CR
  // at the end of the text depends on the final flag: while more input can come, an LF may still
  // follow, so the scanner must ask for more; on final input the CR counts as a line end of one
  // byte.
  const Case cases[] = {
      {"\r\nx", 1, 0, 2},
      {"\nx", 1, 0, 1},
      {"\nx", 1, 1, MIME_LINE_LONE},
      {"\rx", 1, 0, 1},
      {"\rx", 1, 1, MIME_LINE_LONE},
      {"\r", 0, 0, MIME_LINE_MORE},
      {"\r", 1, 0, 1},
      {"x", 1, 0, 0},
      {"", 1, 0, MIME_LINE_END_OF_INPUT},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    MimeScan s = ScanOf(text);
    EXPECT_EQ(Mime_LineEnd(&s, c.final_flag, c.strict), c.answer) << c.text;
  }
}

TEST(MimeScan, HeaderFields) {
  struct Case {
    const char* text;
    int final_flag;
    uint32_t options;
    int answer;
    const char* name;   // token2
    const char* value;  // token (the skipped text when malformed)
    const char* rest;
  };
  // Answer 0 is a field, 1 asks for more input and 2 is a malformed field that was skipped. In the
  // folded row the line after the first CR LF starts with a space, so it continues the value, and
  // the token keeps the raw CR LF inside it. Strict line ends turn the row with a bare LF from a
  // field into a skipped line.
  const Case cases[] = {
      {"Subject: hi\r\nX: y", 1, 0, 0, "Subject", "hi", "X: y"},
      {"Subject: a\r\n b\r\nX: y", 1, 0, 0, "Subject", "a\r\n b", "X: y"},  // folded
      {"Subject:hi", 1, 0, 0, "Subject", "hi", ""},
      {"Subject: hi\nX: y", 1, 0, 0, "Subject", "hi", "X: y"},
      {"Subject: hi\nX: y", 1, MIME_OPT_STRICT_LINES, 2, "", "Subject: hi\n", "X: y"},
      {"no colon here\r\n more\r\nX: y", 1, 0, 2, "", "no colon here\r\n more\r\n", "X: y"},
      {"Bad Name: v\r\nX: y", 1, 0, 2, "", "Bad Name: v\r\n", "X: y"},
      {"Subject: hi\r", 0, 0, 1, "", "", "Subject: hi\r"},
      {"Subject: hi\r\n", 0, 0, 1, "", "", "Subject: hi\r\n"},  // a fold may follow
      {"Subj", 0, 0, 1, "", "", "Subj"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    MimeScan s = ScanOf(text);
    EXPECT_EQ(Mime_ScanHeaderField(&s, c.final_flag, c.options), c.answer) << c.text;
    // The name column is compared for answer 0 alone; for a malformed field only the skipped text
    // counts, line end included.
    if (c.answer == 0) {
      EXPECT_EQ(Token2(s), c.name) << c.text;
      EXPECT_EQ(Token(s), c.value) << c.text;
    } else if (c.answer == 2) {
      EXPECT_EQ(Token(s), c.value) << c.text;
    }
    // Checked for every answer. With answer 1 the rest must still be the whole text, so that the
    // caller can scan again from the same place once more bytes are there.
    EXPECT_EQ(Rest(s), c.rest) << c.text;
  }
}

TEST(MimeScan, ParametersAndBoundaries) {
  // The ";" inside the quotes must not end the charset value, and the space before the next ";"
  // must not end up in it. The scanner hands out values with their quotes still on.
  std::string value = "multipart/mixed; charset=\"a;b\" ;BOUNDARY=\"simple boundary\"; x=1";
  MimeScan s = ScanOf(value);
  ASSERT_EQ(Mime_ScanParameter(&s, 1, 0), 0);
  EXPECT_EQ(Token2(s), "charset");
  EXPECT_EQ(Token(s), "\"a;b\"");
  ASSERT_EQ(Mime_ScanParameter(&s, 1, 0), 0);
  EXPECT_EQ(Token2(s), "BOUNDARY");
  EXPECT_EQ(Token(s), "\"simple boundary\"");
  ASSERT_EQ(Mime_ScanParameter(&s, 1, 0), 0);
  EXPECT_EQ(Token2(s), "x");
  EXPECT_EQ(Token(s), "1");
  EXPECT_EQ(Mime_ScanParameter(&s, 1, 0), 2);  // no ";" left
  std::string missing = "text/plain; novalue";
  s = ScanOf(missing);
  EXPECT_EQ(Mime_ScanParameter(&s, 1, 0), 2);
  // The parameter looks complete, but on non-final input the value could go on, as in "a=10", so
  // the scanner has to wait.
  std::string cut = "text/plain; a=1";
  s = ScanOf(cut);
  EXPECT_EQ(Mime_ScanParameter(&s, 0, 0), 1);

  struct Case {
    const char* name;
    const char* value;
    const char* boundary;  // null: none
  };
  // The field name and the parameter name match in any letter case, and "junk", which has no "=",
  // does not stop the search. Unlike the tokens above, the boundary comes back without its quotes.
  // The X-Type row shows that the value alone is not enough: the field must be Content-Type.
  const Case cases[] = {
      {"Content-Type", "multipart/mixed; boundary=\"b1\"", "b1"},
      {"content-type", "multipart/mixed; BOUNDARY=b2", "b2"},
      {"CONTENT-TYPE", "multipart/mixed; junk; boundary=b3", "b3"},
      {"Content-Type", "text/plain", nullptr},
      {"X-Type", "multipart/mixed; boundary=b", nullptr},
  };
  for (const Case& c : cases) {
    // A field event carries its name in span2 and its value in span3; the rest of the event stays
    // zero here.
    MimeEvent field = {};
    field.span2 = {c.name, int32_t(std::strlen(c.name))};
    field.span3 = {c.value, int32_t(std::strlen(c.value))};
    MimeSpan boundary = {nullptr, 0};
    int found = Mime_FindBoundaryParam(nullptr, &field, &boundary);
    EXPECT_EQ(found, c.boundary ? 1 : 0) << c.value;
    if (c.boundary) {
      EXPECT_EQ(std::string(boundary.data, size_t(boundary.length)), c.boundary);
    }
  }
}

TEST(MimeScan, WordsDelimitedAndCfws) {
  // Unescaped, the text holds a comment within a comment and a quoted word with an escaped quote.
  // The first ")" closes only the inner comment, and the backslash keeps the quote after "quo"
  // from ending the word. The rest starts at "rest", so the blank after the word is consumed as
  // well.
  std::string text = " (a (nested) comment) \"quo\\\"ted\" rest";
  MimeScan s = ScanOf(text);
  ASSERT_EQ(Mime_ScanWord(&s, 1, 0, MIME_WORD_ATOM | MIME_WORD_QUOTED), 0);
  EXPECT_EQ(Token(s), "\"quo\\\"ted\"");
  EXPECT_EQ(Rest(s), "rest");
  // The same unclosed comment is malformed on final input, but only incomplete while a ")" can
  // still arrive.
  std::string open = "(never closed";
  s = ScanOf(open);
  EXPECT_EQ(Mime_SkipCfws(&s, 1, 0), 2);
  s = ScanOf(open);
  EXPECT_EQ(Mime_SkipCfws(&s, 0, 0), 1);
  std::string literal = "[1.2.3.4] x";
  s = ScanOf(literal);
  ASSERT_EQ(Mime_ScanDelimited(&s, 1, 0, MIME_DELIM_LITERAL), 0);
  EXPECT_EQ(Token(s), "[1.2.3.4]");
  // A token ends before "/", so a media type is read one half at a time.
  std::string token = "text/html";
  s = ScanOf(token);
  ASSERT_EQ(Mime_ScanWord(&s, 1, 0, MIME_WORD_TOKEN), 0);
  EXPECT_EQ(Token(s), "text");
  // Blanks on either side of a dot belong to the dotted name and stay in the token as written.
  std::string dots = "a . b.c. d";
  s = ScanOf(dots);
  ASSERT_EQ(Mime_ScanDotWords(&s, 1, 0, MIME_WORD_ATOM), 0);
  EXPECT_EQ(Token(s), "a . b.c. d");
}

TEST(MimeScan, Addresses) {
  struct Case {
    const char* text;
    uint32_t options;
    int answer;
    const char* spec;
    const char* display;
  };
  // A dot in an unquoted display name is refused, while the same name in quotes passes. The relay
  // route before the ":" is dropped from the address. Comments and blanks inside an address are
  // kept, so the token is the source text and not a normalized form.
  const Case cases[] = {
      {"joe@example.com", 0, 0, "joe@example.com", ""},
      {"Joe Q. Public <joe@example.com>", 8, 2, "", ""},
      {"\"Joe Q. Public\" <joe@example.com>", 0, 0, "joe@example.com", "\"Joe Q. Public\""},
      {"Joe <@relay.example,@b.example:joe@example.com>", 0, 0, "joe@example.com", "Joe"},
      {"joe (comment) @ example . com", 0, 0, "joe (comment) @ example . com", ""},
      {"joe@[10.0.0.1]", 0, 0, "joe@[10.0.0.1]", ""},
      {"not an address", 0, 2, "", ""},
      {"<joe@example.com", 0, 2, "", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    MimeScan s = ScanOf(text);
    EXPECT_EQ(Mime_ScanAddress(&s, 1, c.options), c.answer) << c.text;
    if (c.answer == 0) {
      EXPECT_EQ(Token(s), c.spec) << c.text;
      EXPECT_EQ(Token2(s), c.display) << c.text;
    }
  }
  struct ListCase {
    const char* text;
    int final_flag, options, answer;
    const char* token;
    const char* rest;
  };
  const ListCase lists[] = {
      {"a@b.example,c@d.example ok", 1, 12, 0, "a@b.example,c@d.example", " ok"},
      {"a@b.example?subject=x", 1, 12, 0, "a@b.example", "?subject=x"},
      {"a@b.example, bad", 1, 0, 0, "a@b.example", ", bad"},
      {"a@b.example.", 1, 12, 0, "a@b.example", "."},
      {"nothing", 1, 12, 2, "nothing", "nothing"},
      {"user z", 1, 12, 2, "user", "user z"},
      {"@x", 1, 12, 2, "", "@x"},
      {"a@b.exam", 0, 12, 1, "", "a@b.exam"},
  };
  for (const ListCase& c : lists) {
    std::string text = c.text;
    TextScan s = {text.data(), Len(text), text.data(), 0};
    EXPECT_EQ(Mime_ScanAddressList(&s, c.final_flag, c.options), c.answer) << c.text;
    // While more input is wanted, neither token nor rest is checked.
    if (c.answer != 1) {
      EXPECT_EQ(std::string(s.token, size_t(s.token_length)), c.token) << c.text;
      EXPECT_EQ(std::string(s.rest, size_t(s.rest_length)), c.rest) << c.text;
    }
  }
}

// PumpTokens takes the mode before the step, the other way round from this wrapper. Both are
// integers, so a swapped pair would still compile.
std::vector<std::pair<int32_t, std::string>> Pumped(const FilterClass* cls, const std::string& text,
                                                    size_t step, int32_t mode) {
  return pumptest::PumpTokens(cls, text, mode, step);
}

// The mail detector with this scanner installed, as the engine installs it at start.
TEST(MimeScan, MailDetectorFindsAddressesThroughTheScanner) {
  KeyValueFilterClass mux;
  ASSERT_EQ(Strm_InitKeyValueFilter(&mux), 1);
  MailDetectorClass mail;
  Strm_InitMailDetector(&mail);
  // The 3 given here is the kind that the detector's tokens carry; the loop below picks out the
  // link by it.
  ASSERT_EQ(Strm_RegisterMatcher(&mux, 3, &mail.base, 1), 1);
  Strm_SetMailAddressScanner(Mime_ScanAddressList);
  struct Case {
    const char* text;
    const char* link;
  };
  // The query belongs to the link up to the first blank, so "body=x y" ends after "x", and an
  // address inside a query does not become a link of its own. After "mailto:" a name without "@"
  // is enough.
  const Case cases[] = {
      {"write a@b.example now", "a@b.example"},
      {"see mailto:a@b.example,c@d.example ok", "mailto:a@b.example,c@d.example"},
      {"mailto:a@b.example?subject=hello&body=x y", "mailto:a@b.example?subject=hello&body=x"},
      {"mailto:a@b.example?cc=c@d.example z", "mailto:a@b.example?cc=c@d.example"},
      {"mailto:someone z", "mailto:someone"},
      {"no link: here", ""},
  };
  for (const Case& c : cases) {
    // Different step sizes move the places where the input is cut. The result must not depend on
    // them.
    for (size_t step : {size_t(0), size_t(1), size_t(3)}) {
      std::string link, all;
      for (auto& t : Pumped(&mux.base, c.text, step, 31)) {
        all += t.second;
        // Assigned and not appended, so a link that arrived in two tokens would leave only its
        // tail here and fail the comparison.
        if (t.first == 3) link = t.second;
      }
      // Text outside links has to come through as well: all tokens joined give back the input,
      // with no byte lost or repeated.
      EXPECT_EQ(all, c.text) << step;
      EXPECT_EQ(link, c.link) << c.text << " step " << step;
    }
  }
  // The setter takes no detector, so the scanner is shared state; clearing it keeps later tests
  // from depending on this one.
  Strm_SetMailAddressScanner(nullptr);
  Strm_TermKeyValueFilter(&mux);
}

// ---- The splitter -----------------------------------------------------------------------------

struct Event {
  int32_t kind;
  std::string span1, span2, span3;
  bool operator==(const Event&) const = default;
};

// Lets gtest print a readable event when a comparison fails, also for the elements of a vector.
std::ostream& operator<<(std::ostream& out, const Event& e) {
  return out << "{" << e.kind << " [" << e.span1 << "] [" << e.span2 << "] [" << e.span3 << "]}";
}

// A span that an event leaves unset reads as an empty string, so the expected lists can write ""
// for it.
std::string SpanText(MimeSpan s) {
  return s.data ? std::string(s.data, size_t(s.length)) : std::string();
}

// These kinds may arrive in several pieces, depending on where the input is cut. The other kinds
// are expected as one event each.
bool IsText(int32_t kind) {
  return kind == MIME_EVENT_PREAMBLE || kind == MIME_EVENT_DATA || kind == MIME_EVENT_EPILOGUE;
}

struct SplitResult {
  std::vector<Event> events;
  int skipped = 0;  // calls that skipped malformed input
  // Set when no filter could be made, or when the splitter gave up or wanted more at the end of
  // the input with bytes still unread.
  bool stuck = false;
};

// Runs a splitter over the text: the first `cut` bytes non-final, then all
// of it final (cut < 0: whole). Text events of one kind in a row are joined.
SplitResult Split(const std::string& text, int32_t cut = -1, uint32_t options = 0,
                  const char* outer_boundary = nullptr) {
  MultipartFilterClass cls;
  Mime_InitMultipartClass(&cls);
  cls.options = options;
  auto* filter = reinterpret_cast<MultipartFilter*>(Strm_NewFilter(&cls.base));
  SplitResult result;
  if (!filter) {
    result.stuck = true;
    return result;
  }
  // With a boundary pushed and the top headers skipped, the text is read as the body of a
  // multipart that is already open, so it starts with the preamble or a delimiter and not with
  // header fields.
  if (outer_boundary) {
    Mime_PushBoundary(filter, outer_boundary, int32_t(std::strlen(outer_boundary)));
    Mime_SkipTopHeaders(filter);
  }
  // The source wants a mutable pointer, so it gets a copy. The events' spans point into this copy,
  // which therefore has to live as long as the loop.
  std::string buffer = text;
  auto* data = reinterpret_cast<uint8_t*>(buffer.data());
  PipeSource source;
  int32_t available = cut < 0 ? Len(buffer) : cut;
  // The input is final at once if nothing is held back. A cut equal to the length therefore
  // behaves like no cut at all.
  Strm_InitSource(&source, data, available, 0, available == Len(buffer));
  // The bound ends the loop if a splitter keeps answering without getting anywhere.
  for (int guard = 0; guard < 100000; ++guard) {
    ByteWindow* w = Strm_SourceWindow(&source);
    Strm_FilterSetMode(&filter->base, 0);
    int r = Mime_SplitterProcess(&filter->base, &source);
    const FilterToken* token = Mime_SplitterOutput(&filter->base);
    if (r == MIME_SPLIT_EVENT || r == MIME_SPLIT_USED) {
      if (token->data) {
        // The splitter reports a token but does not move the reader; the caller does. The count
        // runs from the read position to the end of the token, so bytes lying in front of the
        // token are consumed with it.
        int32_t consumed = int32_t(token->data + token->length - (w->data + w->read));
        EXPECT_GE(consumed, 0);
        Strm_SeekRead(w, consumed, STRM_SEEK_CURRENT);
      }
      if (r == MIME_SPLIT_USED) {
        if (!token->data && source.final_flag && w->read == w->end) return result;
        // Bytes used without an event are malformed input, such as a header line with no colon. An
        // answer without token data is not counted.
        if (token->data) ++result.skipped;
        continue;
      }
      Event e = {token->kind, SpanText(filter->event.span1), SpanText(filter->event.span2),
                 SpanText(filter->event.span3)};
      // A cut inside "preamble" gives two events of the same kind in a row. Joining them makes the
      // list independent of the cut, so it can be compared with the uncut run.
      if (IsText(e.kind) && !result.events.empty() && result.events.back().kind == e.kind)
        result.events.back().span1 += e.span1;
      else
        result.events.push_back(e);
      continue;
    }
    // The first chunk is used up as far as the splitter can decide. It now gets the same buffer at
    // its full length, marked final, and goes on from the current read position.
    if (r == MIME_SPLIT_MORE && !source.final_flag) {
      Strm_SetSourceData(&source, data, Len(buffer), 1);
      continue;
    }
    // On final input a wish for more is a normal end if everything has been read; unread bytes
    // mean that the splitter could not finish.
    if (r == MIME_SPLIT_MORE || r == MIME_SPLIT_FAILED) {
      result.stuck = w->read != w->end;
      break;
    }
    ADD_FAILURE() << "splitter answered " << r;
    break;
  }
  Strm_DeleteFilter(&filter->base);
  return result;
}

TEST(MimeSplitter, NestedMultipart) {
  const std::string text =
      "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
      "Subject: nest\r\n"
      "\r\n"
      "preamble\r\n"
      "--outer\r\n"
      "Content-Type: text/plain\r\n"
      "\r\n"
      "first\r\n"
      "--outer\r\n"
      "Content-Type: multipart/alternative; BOUNDARY=inner\r\n"
      "\r\n"
      "--inner\r\n"
      "\r\n"
      "no headers\r\n"
      "--inner--   \r\n"
      "inner epilogue\r\n"
      "--outer\r\n"
      "X: y\r\n"
      "\r\n"
      "--outerx is data\r\n"
      "--outer--\r\n"
      "epilogue";
  // Kind 1 is the last field of a header block and kind 0 any field before it, so a lone field has
  // kind 1. The line break in front of a delimiter belongs to the delimiter, not to the text
  // before it, and the blanks after "--inner--" go with it too. The line break after a closing
  // delimiter opens the epilogue. The outer delimiter is recognized inside the inner epilogue,
  // which ends there.
  const std::vector<Event> expected = {
      {0, "Content-Type: multipart/mixed; boundary=\"outer\"\r\n", "Content-Type",
       "multipart/mixed; boundary=\"outer\""},
      {1, "Subject: nest\r\n", "Subject", "nest"},
      {2, "preamble", "", ""},
      {3, "\r\n--outer", "outer", ""},
      {1, "Content-Type: text/plain\r\n", "Content-Type", "text/plain"},
      {4, "first", "", ""},
      {3, "\r\n--outer", "outer", ""},
      {1, "Content-Type: multipart/alternative; BOUNDARY=inner\r\n", "Content-Type",
       "multipart/alternative; BOUNDARY=inner"},
      {3, "--inner", "inner", ""},
      {4, "no headers", "", ""},
      {5, "\r\n--inner--   ", "inner", ""},
      {6, "\r\ninner epilogue", "", ""},
      {3, "\r\n--outer", "outer", ""},
      {1, "X: y\r\n", "X", "y"},
      {4, "--outerx is data", "", ""},
      {5, "\r\n--outer--", "outer", ""},
      {6, "\r\nepilogue", "", ""},
  };
  SplitResult whole = Split(text);
  EXPECT_FALSE(whole.stuck);
  EXPECT_EQ(whole.skipped, 0);
  EXPECT_EQ(whole.events, expected);
  // Starts with an empty first chunk and moves the cut through the whole text, so it also falls
  // inside field names, CR LF pairs and delimiters.
  for (int32_t cut = 0; cut <= Len(text); ++cut) {
    SplitResult split = Split(text, cut);
    ASSERT_EQ(split.events, expected) << "cut at " << cut;
  }
}

TEST(MimeSplitter, DelimiterCutAcrossChunks) {
  const std::string text = "data\r\n--b\r\n\r\nx\r\n--b--";
  MultipartFilterClass cls;
  Mime_InitMultipartClass(&cls);
  auto* filter = reinterpret_cast<MultipartFilter*>(Strm_NewFilter(&cls.base));
  ASSERT_NE(filter, nullptr);
  ASSERT_EQ(Mime_PushBoundary(filter, "b", 1), 1);
  Mime_SkipTopHeaders(filter);
  // The pushed boundary does not count as depth until the splitter has run; further down the depth
  // is 1.
  EXPECT_EQ(Mime_BoundaryDepth(filter), 0);
  std::string buffer = text;
  auto* data = reinterpret_cast<uint8_t*>(buffer.data());
  PipeSource source;
  Strm_InitSource(&source, data, 8, 0, 0);  // "data\r\n--": the delimiter is cut
  // "data" can go out at once, because only the bytes from the CR on may belong to a delimiter.
  ASSERT_EQ(Mime_SplitterProcess(&filter->base, &source), MIME_SPLIT_EVENT);
  EXPECT_EQ(filter->event.token.kind, MIME_EVENT_PREAMBLE);
  EXPECT_EQ(SpanText(filter->event.span1), "data");
  // Steps over the four bytes of "data"; the possible delimiter stays unread.
  Strm_SeekRead(Strm_SourceWindow(&source), 4, STRM_SEEK_CURRENT);
  EXPECT_EQ(Mime_SplitterProcess(&filter->base, &source), MIME_SPLIT_MORE);  // "\r\n--" waits
  EXPECT_EQ(Mime_BoundaryDepth(filter), 1);
  Strm_SetSourceData(&source, data, Len(buffer), 1);
  ASSERT_EQ(Mime_SplitterProcess(&filter->base, &source), MIME_SPLIT_EVENT);
  EXPECT_EQ(filter->event.token.kind, MIME_EVENT_DELIMITER);
  EXPECT_EQ(SpanText(filter->event.span1), "\r\n--b");
  Strm_DeleteFilter(&filter->base);

  // A boundary followed directly by a letter is data, whole and cut.
  for (int32_t cut = -1; cut <= 12; ++cut) {
    SplitResult r = Split("a\r\n--bc\r\n--b--", cut, 0, "b");
    EXPECT_EQ(r.events, (std::vector<Event>{{2, "a\r\n--bc", "", ""}, {5, "\r\n--b--", "b", ""}}))
        << cut;
  }
}

TEST(MimeSplitter, LfOnlyHeadersWithAndWithoutStrictLineEnds) {
  const std::string text =
      "Content-Type: multipart/mixed; boundary=b\nSubject: lf\n\n--b\nA: 1\n\nbody\n--b--\n";
  SplitResult loose = Split(text);
  EXPECT_EQ(loose.skipped, 0);
  // With bare LF the delimiter takes just the "\n" in front of it. The first "--b" has none,
  // because the LF before it is the blank line that ends the headers.
  EXPECT_EQ(loose.events, (std::vector<Event>{
                              {0, "Content-Type: multipart/mixed; boundary=b\n", "Content-Type",
                               "multipart/mixed; boundary=b"},
                              {1, "Subject: lf\n", "Subject", "lf"},
                              {3, "--b", "b", ""},
                              {1, "A: 1\n", "A", "1"},
                              {4, "body", "", ""},
                              {5, "\n--b--", "b", ""},
                              {6, "\n", "", ""},
                          }));
  SplitResult strict = Split(text, -1, MIME_OPT_STRICT_LINES);
  EXPECT_GT(strict.skipped, 0);
  // Under strict line ends a line with a bare LF is never a field, so the Content-Type is lost and
  // skipped input takes its place.
  for (const Event& e : strict.events) {
    EXPECT_NE(e.kind, MIME_EVENT_FIELD) << e;
    EXPECT_NE(e.kind, MIME_EVENT_LAST_FIELD) << e;
  }
  // CR LF headers are the same either way.
  std::string crlf;
  // The text holds no CR yet, so putting one before every LF gives clean CR LF pairs.
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // Only the number of events is compared, since the spans now contain the added CRs.
  EXPECT_EQ(Split(crlf, -1, MIME_OPT_STRICT_LINES).events.size(), loose.events.size());
}

TEST(MimeSplitter, MalformedFieldsAndEntitiesThatAreNotMultipart) {
  // The folded line belongs to the malformed field before it, so both are skipped as one. Without
  // a multipart type the body is plain data and not a preamble.
  SplitResult r = Split("no colon\r\n cont\r\nA: b\r\n\r\nbody text");
  EXPECT_EQ(r.skipped, 1);
  EXPECT_EQ(r.events, (std::vector<Event>{{1, "A: b\r\n", "A", "b"}, {4, "body text", "", ""}}));
  // Deep nesting keeps every boundary (past the four kept in the record).
  std::string deep = "Content-Type: multipart/mixed; boundary=b0\r\n\r\n";
  // Round i opens a part under boundary b(i-1) that declares b(i), so 40 boundaries, b0 to b39,
  // end up nested. Several are prefixes of others: "--b10" must not be taken for "b1" followed by
  // data.
  for (int i = 1; i < 40; ++i)
    deep += "--b" + std::to_string(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=b" +
            std::to_string(i) + "\r\n\r\n";
  deep += "--b39\r\n\r\nleaf\r\n--b39--";
  SplitResult d = Split(deep);
  EXPECT_FALSE(d.stuck);
  // Calling back() on an empty vector is undefined, so the test has to stop here if there are no
  // events.
  ASSERT_FALSE(d.events.empty());
  EXPECT_EQ(d.events.back(), (Event{5, "\r\n--b39--", "b39", ""}));
}

TEST(MimeSplitter, RunsThroughAPump) {
  const std::string text =
      "Content-Type: multipart/mixed; boundary=z\r\nbad line\r\n\r\n--z\r\n\r\nbody\r\n--z--\r\n";
  MultipartFilterClass cls;
  Mime_InitMultipartClass(&cls);
  for (size_t step : {size_t(0), size_t(1), size_t(7)}) {
    std::vector<int32_t> kinds;
    // Repeated text kinds are folded into one, since their number varies with the step. Other
    // kinds are all recorded, so a delimiter reported twice would show.
    for (auto& t : Pumped(&cls.base, text, step, 0))
      if (kinds.empty() || kinds.back() != t.first || !IsText(t.first)) kinds.push_back(t.first);
    // The Content-Type has kind 0 because another header line follows it. That line is malformed
    // and gives no event, which is why no kind 1 appears.
    EXPECT_EQ(kinds, (std::vector<int32_t>{0, 3, 4, 5, 6})) << step;
  }
}

// A multipart/related message made by python3's email package splits into
// the same parts and headers, whole and cut at every position.
TEST(MimeSplitter, AgreesWithPythonEmail) {
  PythonFiles files;
  ASSERT_TRUE(files.ok());
  bool ok = false;
  // The script writes the message with CR LF line ends and then prints what Python's own parser
  // finds in it, in document order: an H line for each header and a P line for each part that is
  // not multipart. The payload is printed in hex as it was sent, still in its transfer encoding,
  // because the splitter does not decode it either.
  std::string out = files.Run(
      "import email, email.policy, sys\n"
      "from email.mime.multipart import MIMEMultipart\n"
      "from email.mime.text import MIMEText\n"
      "from email.mime.application import MIMEApplication\n"
      "root = MIMEMultipart('related', boundary='==rel==')\n"
      "root['Subject'] = 'page'\n"
      "root.preamble = 'This is a multi-part message.'\n"
      "root.attach(MIMEText('<html><body>caf\\u00e9 <img src=cid:i1></body></html>', 'html', "
      "'utf-8'))\n"
      "alt = MIMEMultipart('alternative', boundary='alt-boundary')\n"
      "alt.attach(MIMEText('plain text\\nline two\\n', 'plain'))\n"
      "alt.attach(MIMEText('<p>rich</p>', 'html'))\n"
      "root.attach(alt)\n"
      "img = MIMEApplication(bytes(range(256)) * 3, 'octet-stream')\n"
      "img['Content-ID'] = '<i1>'\n"
      "root.attach(img)\n"
      "raw = root.as_bytes(policy=email.policy.SMTP)\n"
      "open(sys.argv[1], 'wb').write(raw)\n"
      "msg = email.message_from_bytes(raw)\n"
      "def dump(part):\n"
      "    for k, v in part.items():\n"
      "        sys.stdout.write('H %s\\t%s\\n' % (k, v))\n"
      "    if part.is_multipart():\n"
      "        for p in part.get_payload(): dump(p)\n"
      "    else:\n"
      "        sys.stdout.write('P %s\\n' % part.get_payload().encode('latin-1').hex())\n"
      "dump(msg)\n",
      files.folder() + "/message.eml", &ok);
  ASSERT_TRUE(ok) << "python3 is needed as the reference";
  std::string message = files.Read("message.eml");
  ASSERT_FALSE(message.empty());

  // Writes events in the format the script prints. Preamble, delimiters and epilogue have no line
  // there and are left out. It relies on Split joining the data events, which gives one P line per
  // part.
  auto describe = [](const std::vector<Event>& events) {
    std::string d;
    for (const Event& e : events) {
      if (e.kind == MIME_EVENT_FIELD || e.kind == MIME_EVENT_LAST_FIELD) {
        d += "H " + e.span2 + "\t" + e.span3 + "\n";
      } else if (e.kind == MIME_EVENT_DATA) {
        static const char kHex[] = "0123456789abcdef";
        d += "P ";
        // The unsigned type keeps both hex digits within 0 to 15; a negative char would index
        // outside the table. The byte 0x6C becomes "6c".
        for (unsigned char c : e.span1) {
          d += kHex[c >> 4];
          d += kHex[c & 15];
        }
        d += "\n";
      }
    }
    return d;
  };
  // Python's answer is compared with the uncut run only; the cut runs are then held against that
  // one.
  std::vector<Event> whole = Split(message).events;
  EXPECT_EQ(describe(whole), out);
  for (int32_t cut = 0; cut <= Len(message); ++cut) {
    SplitResult split = Split(message, cut);
    ASSERT_EQ(split.events, whole) << "cut at " << cut;
  }
}

}  // namespace
