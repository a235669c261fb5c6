// Type and charset resolution and the content readers: the resolver's order
// of questions on texts made by iconv, the document sniffers through fake
// callbacks, the loader's own resolution, and the text reader's decoding of
// chunks (stateful charsets included), pushed-back text and restarts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "net/builtin_handlers.h"
#include "net/content_reader.h"
#include "net/content_type.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/scheme.h"
#include "net/tests/loader_fixture.h"
#include "port/files.h"

namespace {

// Stands in for the META and XML-declaration scanner: "charset=NAME>" names
// the charset; an open "<meta" without ">" needs more bytes.
int32_t FakeDocumentCharset(ContentTypeResolver*, const uint8_t* bytes, int32_t length, int) {
  std::string text(reinterpret_cast<const char*>(bytes), length);
  size_t at = text.find("charset=");
  if (at != std::string::npos) {
    size_t end = text.find('>', at);
    if (end == std::string::npos) return RESOLVE_NEED_MORE;
    const CharsetInfo* info = Cs_FindCharset(text.data() + at + 8, int32_t(end - at - 8));
    return info ? int32_t(info->id) : RESOLVE_NONE;
  }
  if (text.find("<meta") != std::string::npos) return RESOLVE_NEED_MORE;
  return RESOLVE_NONE;
}

// Stands in for the document-root sniffer: "<feed" is an Atom feed.
int32_t FakeRootSniff(ContentTypeResolver*, const uint8_t* bytes, int32_t length, int enough) {
  std::string text(reinterpret_cast<const char*>(bytes), length);
  if (text.find("<feed") != std::string::npos) return MIME_APPLICATION_ATOM_XML;
  return enough ? RESOLVE_NONE : RESOLVE_NEED_MORE;
}

struct Resolved {
  int32_t result;
  int32_t type;
  int32_t charset;
  int32_t state;
};

class ResolverTest : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    Load_InitResolverCallbacks(&callbacks_, &script_group_, &mimes_);
    callbacks_.custom_charset = FakeDocumentCharset;
  }
  void TearDown() override {
    Load_TermResolverCallbacks(&callbacks_);
    LoaderTest::TearDown();
  }
  // A memory load of the body with the header block, complete or not.
  LoadHandle MemoryLoad(const std::string& body, const std::string& headers, bool complete,
                        const char* url = "http://host/doc", uint32_t flags = 0) {
    LoadHandle h = nullptr;
    EXPECT_EQ(Load_NewMemoryHandle(&loader_, Atom(url), -2, -2, flags, &h), 0);
    if (!headers.empty()) {
      EXPECT_EQ(Load_SetHeaderBlock(h->job, headers.data(), int32_t(headers.size())), 1);
    }
    if (!body.empty()) {
      EXPECT_EQ(Load_AppendMemoryData(h, body.data(), int32_t(body.size())), 1);
    }
    if (complete) Load_FinishMemoryData(h);
    return h;
  }
  Resolved Resolve(LoadHandle h, const ResolverPreset* preset = nullptr) {
    ContentTypeResolver resolver;
    Load_InitTypeResolver(&resolver, &callbacks_, h, preset);
    Resolved out;
    out.result = Load_RunTypeResolver(&resolver);
    out.type = resolver.type;
    out.charset = resolver.charset;
    out.state = resolver.state;
    return out;
  }

  int32_t script_group_ = CS_GROUP_WESTERN;
  ResolverCallbacks callbacks_;
};

std::string Header(const char* content_type) {
  return std::string("Content-Type: ") + content_type + "\r\n";
}

const std::string kJapanese = "<p>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87"
                              "\xE7\xAB\xA0\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82</p>";
const std::string kLatin = "<p>caf\xC3\xA9 na\xC3\xAFve r\xC3\xA9sum\xC3\xA9</p>";

// The order of questions: preset and forced charsets, marks and 16-bit text,
// the document's declaration, the header label, detection and defaults.
TEST_F(ResolverTest, CharsetQuestionsInOrder) {
  const std::string sjis = Iconv(kJapanese, "SHIFT_JIS");
  const std::string eucjp = Iconv(kJapanese, "EUC-JP");
  const std::string latin = Iconv(kLatin, "WINDOWS-1252");
  ASSERT_FALSE(sjis.empty() || eucjp.empty() || latin.empty()) << "iconv is not available";
  // The same texts from python3's codecs, with a mark made by its utf-16.
  const std::string py_sjis = PythonEncode(kJapanese, "shift_jis");
  const std::string py_latin = PythonEncode(kLatin, "cp1252");
  const std::string py_utf16 = PythonEncode("<html>", "utf-16");
  ASSERT_FALSE(py_sjis.empty() || py_latin.empty() || py_utf16.empty())
      << "python3 is not available";
  EXPECT_EQ(py_sjis, sjis);
  EXPECT_EQ(py_latin, latin);
  struct Case {
    const char* name;
    std::string body;
    std::string headers;
    int32_t forced;         // the callbacks' forced charset
    int32_t default_group;  // the callbacks' default group
    int32_t preset;         // the caller's preset charset
    int32_t charset;        // expected
  } cases[] = {
      {"bom le", Utf16("<html>", true, true), "", -1, -1, -1, CS_UTF16_LE},
      {"bom be", Utf16("<html>", false, true), "", -1, -1, -1, CS_UTF16_BE},
      {"16-bit le", Utf16("<html><body>", true, false), "", -1, -1, -1, CS_UTF16_LE},
      {"16-bit be", Utf16("<html><body>", false, false), "", -1, -1, -1, CS_UTF16_BE},
      {"preset beats mark", Utf16("<html>", true, true), "", -1, -1, CS_EUC_JP, CS_EUC_JP},
      {"forced beats mark", Utf16("<html>", true, true), "", CS_SHIFT_JIS, -1, -1, CS_SHIFT_JIS},
      {"declaration beats label", "<meta charset=EUC-JP>" + sjis,
       Header("text/html; charset=Shift_JIS"), -1, -1, -1, CS_EUC_JP},
      {"label without declaration", sjis, Header("text/html; charset=Shift_JIS"), -1, -1, -1,
       CS_SHIFT_JIS},
      {"quoted label", eucjp, Header("text/html; charset=\"EUC-JP\""), -1, -1, -1, CS_EUC_JP},
      {"western label", latin, Header("text/html; charset=windows-1252"), -1, -1, -1,
       CS_WINDOWS_1252},
      {"japanese detection", eucjp, Header("text/html"), -1, CS_GROUP_JAPANESE, -1, CS_EUC_JP},
      {"japanese detection sjis", sjis, "", -1, CS_GROUP_JAPANESE, -1, CS_SHIFT_JIS},
      {"utf-8 by validity", kJapanese, Header("text/html"), -1, -1, -1, CS_UTF8},
      {"western group default", "<p>plain</p>", "", -1, -1, -1, CS_ISO_8859_1},
      {"python sjis labelled", py_sjis, Header("text/html; charset=shift_jis"), -1, -1, -1,
       CS_SHIFT_JIS},
      {"python cp1252 labelled", py_latin, Header("text/html; charset=windows-1252"), -1, -1, -1,
       CS_WINDOWS_1252},
      {"python utf-16 marked", py_utf16, "", -1, -1, -1,
       py_utf16.compare(0, 2, "\xFF\xFE") == 0 ? CS_UTF16_LE : CS_UTF16_BE},
  };
  for (const Case& c : cases) {
    callbacks_.forced_charset = c.forced;
    callbacks_.default_group = c.default_group;
    LoadHandle h = MemoryLoad(c.body, c.headers, true);
    ResolverPreset preset{c.preset, -1};
    Resolved r = Resolve(h, &preset);
    EXPECT_EQ(r.result, RESOLVE_DONE) << c.name;
    EXPECT_EQ(r.charset, c.charset) << c.name;
    EXPECT_EQ(r.state, RESOLVER_DONE) << c.name;
    // A rough second opinion on the marked texts.
    const std::string opinion = FileEncoding(c.body);
    if (c.body.compare(0, 2, "\xFF\xFE") == 0 || c.body.compare(0, 2, "\xFE\xFF") == 0) {
      if (!opinion.empty()) {
        EXPECT_NE(opinion.find("utf-16"), std::string::npos) << c.name;
      }
    }
    Load_ReleaseHandle(h);
  }
}

// Declared against sniffed types, with the default sniffers and with the
// document-root sniffer installed.
TEST_F(ResolverTest, TypeDecisions) {
  const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
  struct Case {
    const char* name;
    std::string body;
    std::string headers;
    const char* url;
    bool root_sniffer;
    int32_t type;
  } cases[] = {
      {"xhtml raised", "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">",
       Header("text/html"), "http://h/a", false, MIME_APPLICATION_XHTML_XML},
      {"xhtml kept without a declaration",
       "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><style>body &gt; div {}</style>",
       Header("application/xhtml+xml"), "http://h/a", false, MIME_APPLICATION_XHTML_XML},
      {"wap xhtml kept without a declaration", "<html><body><p>x</p></body></html>",
       Header("application/vnd.wap.xhtml+xml"), "http://h/a", false,
       MIME_APPLICATION_VND_WAP_XHTML_XML},
      {"pdf kept", "<html><body>", Header("application/pdf"), "http://h/a", false,
       MIME_APPLICATION_PDF},
      {"png by extension", png, "", "http://h/a.png", false, MIME_IMAGE_PNG},
      {"plain never raised", "<html><script>x()</script>", Header("text/plain"), "http://h/a",
       false, MIME_TEXT_PLAIN},
      {"css never raised", "<html><body>", Header("text/css"), "http://h/a", false, MIME_TEXT_CSS},
      {"undeclared html", "<html><body>", "", "http://h/a", false, MIME_TEXT_HTML},
      {"root sniffer", "<?xml version=\"1.0\"?><feed>", Header("text/xml"), "http://h/a", true,
       MIME_APPLICATION_ATOM_XML},
      {"plain never a feed", "<?xml version=\"1.0\"?><feed>", Header("text/plain"), "http://h/a",
       true, MIME_TEXT_PLAIN},
  };
  for (const Case& c : cases) {
    callbacks_.markup_sniff = c.root_sniffer ? FakeRootSniff : nullptr;
    LoadHandle h = MemoryLoad(c.body, c.headers, true, c.url);
    Resolved r = Resolve(h);
    EXPECT_EQ(r.result, RESOLVE_DONE) << c.name;
    EXPECT_EQ(r.type, c.type) << c.name;
    EXPECT_EQ(Load_GetContentType(h), c.type) << c.name;
    EXPECT_TRUE(h->job->flags & JOB_TYPE_KNOWN) << c.name;
    Load_ReleaseHandle(h);
  }
}

// Too few bytes of a load that is still arriving keep the resolver waiting
// in the markup sniff; once the load completes, the same bytes decide.
TEST_F(ResolverTest, WaitsForEnoughBytes) {
  LoadHandle h = MemoryLoad("<!-- a comment", "", false);
  ContentTypeResolver resolver;
  Load_InitTypeResolver(&resolver, &callbacks_, h, nullptr);
  EXPECT_EQ(Load_RunTypeResolver(&resolver), RESOLVE_AGAIN);
  EXPECT_EQ(resolver.state, RESOLVER_SNIFF_MARKUP);
  EXPECT_EQ(Load_RunTypeResolver(&resolver), RESOLVE_AGAIN);
  Load_FinishMemoryData(h);
  EXPECT_EQ(Load_RunTypeResolver(&resolver), RESOLVE_DONE);
  EXPECT_EQ(resolver.state, RESOLVER_DONE);
  EXPECT_EQ(Load_RunTypeResolver(&resolver), RESOLVE_DONE);  // stays done
  Load_ReleaseHandle(h);

  // A declaration still open waits too, and its end decides.
  h = MemoryLoad("<html><meta charset=Shift_JIS", Header("text/html"), false);
  Load_InitTypeResolver(&resolver, &callbacks_, h, nullptr);
  EXPECT_EQ(Load_RunTypeResolver(&resolver), RESOLVE_AGAIN);
  EXPECT_EQ(resolver.type, MIME_TEXT_HTML);
  EXPECT_EQ(resolver.state, RESOLVER_DETECT_UNICODE);
  ASSERT_EQ(Load_AppendMemoryData(h, ">", 1), 1);
  Load_FinishMemoryData(h);
  EXPECT_EQ(Load_RunTypeResolver(&resolver), RESOLVE_DONE);
  EXPECT_EQ(resolver.charset, CS_SHIFT_JIS);
  Load_ReleaseHandle(h);

  // An empty complete load decides without bytes.
  h = MemoryLoad("", Header("text/html"), true);
  Resolved r = Resolve(h);
  EXPECT_EQ(r.result, RESOLVE_DONE);
  EXPECT_EQ(r.type, MIME_TEXT_HTML);
  Load_ReleaseHandle(h);
}

// With no time to spare, a run takes one step and answers "call again";
// the steps taken one by one reach the same answer.
TEST_F(ResolverTest, BudgetSlicesTheRun) {
  const std::string body = "<html><meta charset=EUC-JP></html>";
  LoadHandle h = MemoryLoad(body, Header("text/html; charset=Shift_JIS"), true);
  const Resolved whole = Resolve(h);
  ContentTypeResolver resolver;
  Load_InitTypeResolver(&resolver, &callbacks_, h, nullptr);
  resolver.budget = 0;
  int runs = 1;
  while (Load_RunTypeResolver(&resolver) == RESOLVE_AGAIN && runs < 64) runs++;
  EXPECT_GT(runs, 5);
  EXPECT_EQ(resolver.type, whole.type);
  EXPECT_EQ(resolver.charset, whole.charset);
  EXPECT_EQ(whole.charset, CS_EUC_JP);
  // The filled TextCharset: the resolved charset, else the detected one,
  // else the header's label, else the group's default.
  TextCharset tc;
  Load_GetResolvedCharset(&resolver, &tc);
  EXPECT_EQ(tc.charset, CS_EUC_JP);
  Load_ResetTypeResolver(&resolver);
  EXPECT_EQ(resolver.handle, h);
  EXPECT_EQ(resolver.state, RESOLVER_DECIDE_TYPE);
  Load_GetResolvedCharset(&resolver, &tc);
  EXPECT_EQ(tc.charset, CS_SHIFT_JIS);
  ResolverPreset korean{-1, CS_GROUP_KOREAN};
  ContentTypeResolver bare;
  Load_InitTypeResolver(&bare, &callbacks_, nullptr, &korean);
  Load_GetResolvedCharset(&bare, &tc);
  EXPECT_EQ(tc.charset, CS_UTF8);
  EXPECT_EQ(tc.group, script_group_) << "Unicode text is stored by the default group";
  Load_ReleaseHandle(h);
}

TEST_F(ResolverTest, ReadSizesAndTakingTheHeaderType) {
  ContentTypeResolver resolver;
  Load_InitTypeResolver(&resolver, &callbacks_, nullptr, nullptr);
  for (int32_t state = 0; state <= RESOLVER_AFTER_DOCUMENT; state++) {
    bool sized = state == 2 || state == 3 || state == 6 || state == 9 || state == 10;
    EXPECT_EQ(Load_SetResolverReadSize(&resolver, state, 16), sized ? 1 : 0) << state;
  }
  EXPECT_EQ(resolver.read_sizes[RESOLVER_READ_MARKUP], 16);
  // A type without the text class needs no charset: done at once.
  LoadHandle h = MemoryLoad("GIF89a", "", true);
  Load_SetContentType(h, MIME_IMAGE_GIF, 0);
  Load_InitTypeResolver(&resolver, &callbacks_, h, nullptr);
  EXPECT_EQ(Load_ResolverTakeHeaderType(&resolver), 0);
  EXPECT_EQ(resolver.status & (RESOLVER_STATUS_DONE | RESOLVER_STATUS_NO_CHARSET),
            RESOLVER_STATUS_DONE | RESOLVER_STATUS_NO_CHARSET);
  Load_ReleaseHandle(h);
}

// The loader's own pass resolves a job's type through the configured
// callbacks and leaves the job unresolved while the sniffer waits.
TEST_F(ResolverTest, LoaderResolvesJobTypesThroughCallbacks) {
  callbacks_.markup_sniff = FakeRootSniff;
  loader_.resolver_callbacks = &callbacks_;
  fake_.next_status = POLL_WAITING;
  LoadHandle h = Start("http://host/feed");
  ASSERT_NE(h, nullptr);
  Load_BeginBodyWrite(h->job, -1);
  int32_t space = 0;
  char* at = Load_GetBodyWriteSpace(h->job, 8, &space);
  std::memcpy(at, "<?xml ?>", 8);
  Load_CommitBodyWrite(h->job, 8);
  Load_Service(&loader_, nullptr);
  EXPECT_FALSE(h->job->flags & JOB_TYPE_KNOWN);
  at = Load_GetBodyWriteSpace(h->job, 6, &space);
  std::memcpy(at, "<feed>", 6);
  Load_CommitBodyWrite(h->job, 6);
  Load_Service(&loader_, nullptr);
  EXPECT_TRUE(h->job->flags & JOB_TYPE_KNOWN);
  EXPECT_EQ(Load_GetContentType(h), MIME_APPLICATION_ATOM_XML);
  EXPECT_EQ(loader_.root_handle->job, nullptr);
  Load_ReleaseHandle(h);
  loader_.resolver_callbacks = nullptr;
}

// Readers ------------------------------------------------------------------------

struct Pumped {
  std::string text;
  uint32_t status = 0;
};

// Pumps a text reader over a memory load in a forced charset, fed in the
// given chunks: each chunk is decoded as it arrives.
Pumped ReadInChunks(LoaderContext* loader, ResolverCallbacks* callbacks, const std::string& bytes,
                    int32_t forced, const std::vector<size_t>& cuts) {
  Pumped out;
  LoadHandle h = nullptr;
  Load_NewMemoryHandle(loader, nullptr, MIME_TEXT_HTML, forced, 0, &h);
  TextCharset charset;
  ContentTypeResolver resolver;
  Load_InitTypeResolver(&resolver, callbacks, h, nullptr);
  ContentReader reader;
  Load_InitTextReader(&reader, h, Collect, reinterpret_cast<intptr_t>(&out.text), &charset, &resolver);
  Cs_InitTextCharset(nullptr, &charset);
  size_t at = 0;
  for (size_t cut : cuts) {
    Load_AppendMemoryData(h, bytes.data() + at, int32_t(cut - at));
    at = cut;
    Load_PumpReader(&reader);
  }
  Load_AppendMemoryData(h, bytes.data() + at, int32_t(bytes.size() - at));
  Load_FinishMemoryData(h);
  for (int i = 0; i < 1000 && !(reader.status & READER_FINISHED); i++) Load_PumpReader(&reader);
  out.status = reader.status;
  Load_CloseReader(&reader);
  Load_ReleaseHandle(h);
  return out;
}

// A text the consumer cannot take yet (a token that has not ended) waits in
// the reader while the body grows: the waiting text grows by an eighth of
// what it holds, not by each piece, so it is not moved whole every time.
TEST_F(ResolverTest, TextWaitingForItsConsumerGrowsInFewSteps) {
  struct Waiting {
    std::string text;
    int32_t sizes = 0, last_size = -1;
    ContentReader* reader = nullptr;
  } waiting;
  LoadHandle h = nullptr;
  Load_NewMemoryHandle(&loader_, nullptr, MIME_TEXT_HTML, CS_UTF8, 0, &h);
  TextCharset charset;
  ContentTypeResolver resolver;
  Load_InitTypeResolver(&resolver, &callbacks_, h, nullptr);
  ContentReader reader;
  waiting.reader = &reader;
  auto take_at_end = [](LoadHandle, const char* data, int32_t* length, int32_t, int32_t, int final,
                        intptr_t user) -> uint32_t {
    auto* w = reinterpret_cast<Waiting*>(user);
    const int32_t size = w->reader->text ? Mem_BufferSize(w->reader->text) : 0;
    if (size != w->last_size) ++w->sizes, w->last_size = size;
    if (!final) {
      *length = 0;
      return 0;
    }
    w->text.assign(data, size_t(*length));
    return READER_FINISHED;
  };
  Load_InitTextReader(&reader, h, take_at_end, reinterpret_cast<intptr_t>(&waiting), &charset,
                      &resolver);
  Cs_InitTextCharset(nullptr, &charset);
  constexpr int32_t kChunk = 4096, kChunks = 400;
  const std::string chunk(kChunk, 'w');
  for (int32_t i = 0; i < kChunks; ++i) {
    Load_AppendMemoryData(h, chunk.data(), kChunk);
    Load_PumpReader(&reader);
  }
  Load_FinishMemoryData(h);
  for (int i = 0; i < 10 && !(reader.status & READER_FINISHED); i++) Load_PumpReader(&reader);
  EXPECT_EQ(reader.status, READER_FINISHED);
  EXPECT_EQ(waiting.text, std::string(size_t(kChunk) * kChunks, 'w'));
  EXPECT_LT(waiting.sizes, kChunks / 5);
  Load_CloseReader(&reader);
  Load_ReleaseHandle(h);
}

// Cut at every offset, a stateful text decodes as it does whole: the shift
// state carries over from one chunk to the next.
TEST_F(ResolverTest, TextReaderKeepsStatefulCharsetsAcrossChunks) {
  const std::string utf8 = "a\xE6\x97\xA5\xE6\x9C\xAC b \xEF\xBD\xB1\xE3\x81\x82 c\xE8\xAA\x9E";
  struct Case {
    const char* iconv_name;
    int32_t charset;
  } cases[] = {{"ISO-2022-JP", CS_ISO_2022_JP}, {"SHIFT_JIS", CS_SHIFT_JIS},
               {"EUC-JP", CS_EUC_JP}, {"UTF-16LE", CS_UTF16_LE}};
  for (const Case& c : cases) {
    std::string from = utf8;
    // The half-width katakana has no ISO-2022-JP form.
    if (std::string(c.iconv_name) == "ISO-2022-JP") from = "a\xE6\x97\xA5\xE6\x9C\xAC b \xE3\x81\x82 c\xE8\xAA\x9E";
    const std::string bytes = Iconv(from, c.iconv_name);
    ASSERT_FALSE(bytes.empty()) << "iconv is not available";
    const int32_t headers = c.charset;
    Pumped whole = ReadInChunks(&loader_, &callbacks_, bytes, headers, {});
    EXPECT_EQ(whole.text, from) << c.iconv_name;
    EXPECT_EQ(whole.status, READER_FINISHED) << c.iconv_name;
    for (size_t cut = 1; cut < bytes.size(); cut++) {
      Pumped split = ReadInChunks(&loader_, &callbacks_, bytes, headers, {cut});
      EXPECT_EQ(split.text, from) << c.iconv_name << " cut at " << cut;
    }
    // And byte by byte.
    std::vector<size_t> every;
    for (size_t cut = 1; cut < bytes.size(); cut++) every.push_back(cut);
    EXPECT_EQ(ReadInChunks(&loader_, &callbacks_, bytes, headers, every).text, from) << c.iconv_name;
  }
  // An escape that designates nothing is no shift state: whatever follows
  // it reads the same with a cut anywhere, and the Kanji set stays in effect.
  const std::string stray = "ab\x1B\xA4" "2cd\x1B$BF|\x1B\xA4" "2F|F|\x1B(Bef";
  Pumped whole = ReadInChunks(&loader_, &callbacks_, stray, CS_ISO_2022_JP, {});
  EXPECT_NE(whole.text.find("\xE6\x97\xA5"), std::string::npos);
  for (size_t cut = 1; cut < stray.size(); cut++)
    EXPECT_EQ(ReadInChunks(&loader_, &callbacks_, stray, CS_ISO_2022_JP, {cut}).text, whole.text)
        << "cut at " << cut;
}

// The reader decodes as the document's charset state says: into the
// storage charset of a known script group; a Unicode charset takes the
// engine's default group. With no known group (the default group unset, or
// a group number outside the table) the text is decoded into UTF-8 whole,
// never cut at its first byte outside printable ASCII.
TEST_F(ResolverTest, TextReaderDecodesIntoTheGroupsStorageCharset) {
  struct Handed {
    std::string text;
    int32_t charset = -2;
  };
  auto take = [](LoadHandle, const char* data, int32_t* length, int32_t, int32_t charset, int,
                 intptr_t user) -> uint32_t {
    auto* out = reinterpret_cast<Handed*>(user);
    out->text.append(data, size_t(*length));
    out->charset = charset;
    return 0;
  };
  const std::string text = "ab \xE6\x97\xA5\xE6\x9C\xAC cd";
  struct Case {
    const char* what;
    int32_t default_group;
    int32_t forced;
    std::string bytes;
  } const cases[] = {
      {"UTF-8 in the default Western group", CS_GROUP_WESTERN, CS_UTF8, text},
      {"UTF-8 without a default group", -1, CS_UTF8, text},
      {"UTF-8 with a group outside the table", 99, CS_UTF8, text},
      {"UTF-16LE without a default group", -1, CS_UTF16_LE, Iconv(text, "UTF-16LE")},
      {"Shift_JIS in its own group", -1, CS_SHIFT_JIS, Iconv(text, "SHIFT_JIS")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.empty()) << "iconv is not available";
    script_group_ = c.default_group;
    LoadHandle h = nullptr;
    Load_NewMemoryHandle(&loader_, nullptr, MIME_TEXT_HTML, c.forced, 0, &h);
    TextCharset charset;
    ContentTypeResolver resolver;
    Load_InitTypeResolver(&resolver, &callbacks_, h, nullptr);
    ContentReader reader;
    Handed out;
    Load_InitTextReader(&reader, h, take, reinterpret_cast<intptr_t>(&out), &charset, &resolver);
    Cs_InitTextCharset(nullptr, &charset);
    Load_AppendMemoryData(h, c.bytes.data(), int32_t(c.bytes.size()));
    Load_FinishMemoryData(h);
    for (int i = 0; i < 10 && !(reader.status & READER_FINISHED); i++) Load_PumpReader(&reader);
    EXPECT_EQ(reader.status, READER_FINISHED);
    EXPECT_EQ(out.text, text);
    EXPECT_EQ(out.charset, CS_UTF8);
    Load_CloseReader(&reader);
    Load_ReleaseHandle(h);
  }
  script_group_ = CS_GROUP_WESTERN;
}

// Detection never decides on a fragment: bytes that look like UTF-8 so far
// wait for the rest, and the charset is the one the whole body gives.
TEST_F(ResolverTest, DetectionWaitsForTheWholeWindow) {
  const std::string body = "<p>\xD7\x95ve\xA2rsion</p>";
  LoadHandle whole_load = MemoryLoad(body, Header("text/html"), true);
  ContentTypeResolver whole;
  Load_InitTypeResolver(&whole, &callbacks_, whole_load, nullptr);
  Load_ResolverTakeHeaderType(&whole);
  ASSERT_EQ(Load_RunTypeResolver(&whole), RESOLVE_DONE);
  LoadHandle h = MemoryLoad(body.substr(0, 7), Header("text/html"), false);
  ContentTypeResolver part;
  Load_InitTypeResolver(&part, &callbacks_, h, nullptr);
  Load_ResolverTakeHeaderType(&part);
  EXPECT_EQ(Load_RunTypeResolver(&part), RESOLVE_AGAIN);
  ASSERT_EQ(Load_AppendMemoryData(h, body.data() + 7, int32_t(body.size() - 7)), 1);
  Load_FinishMemoryData(h);
  EXPECT_EQ(Load_RunTypeResolver(&part), RESOLVE_DONE);
  EXPECT_EQ(part.charset, whole.charset);
  Load_ReleaseHandle(h);
  Load_ReleaseHandle(whole_load);
  // A byte-order mark is a definite answer: a short page that is still
  // coming is read at once.
  const std::string marked = "\xEF\xBB\xBF<p>caf\xC3\xA9</p>";
  LoadHandle slow = MemoryLoad(marked, Header("text/html"), false);
  ContentTypeResolver early;
  Load_InitTypeResolver(&early, &callbacks_, slow, nullptr);
  Load_ResolverTakeHeaderType(&early);
  EXPECT_EQ(Load_RunTypeResolver(&early), RESOLVE_DONE);
  EXPECT_EQ(early.charset, int32_t{CS_UTF8});
  Load_ReleaseHandle(slow);
}

// Byte-order marks, 16-bit text and Unicode detection come before the
// document's declaration, and the declaration before the header's label:
// bytes that are valid UTF-8 throughout are read as UTF-8 under another
// declaration, and a declaration is taken only once the detection window
// has arrived (or the load ended), so the answer never depends on how fast
// the bytes came.
TEST_F(ResolverTest, MarksAndUnicodeComeBeforeTheDeclarationAndTheLabel) {
  const std::string utf8_text = "<p>caf\xC3\xA9 na\xC3\xAFve \xE2\x82\xAC</p>";
  const std::string ascii_window(4096, ' ');  // fills the detection window
  struct Case {
    const char* name;
    std::string body;
    const char* content_type;
    bool complete;
    int32_t result;
    int32_t charset;  // when done
  } cases[] = {
      {"utf-8 mark beats declaration and label", "\xEF\xBB\xBF<meta charset=Shift_JIS>" + utf8_text,
       "text/html; charset=ISO-8859-1", false, RESOLVE_DONE, CS_UTF8},
      {"utf-16 mark beats label", Utf16("<html>", true, true), "text/html; charset=Shift_JIS",
       false, RESOLVE_DONE, CS_UTF16_LE},
      {"utf-8 bytes beat declaration", "<meta charset=ISO-8859-1>" + utf8_text, "text/html",
       true, RESOLVE_DONE, CS_UTF8},
      {"utf-8 bytes beat declaration and label", "<meta charset=ISO-8859-1>" + utf8_text,
       "text/html; charset=windows-1252", true, RESOLVE_DONE, CS_UTF8},
      {"declaration waits for the window", "<meta charset=Shift_JIS><p>x", "text/html", false,
       RESOLVE_AGAIN, -1},
      {"declaration once the window came", "<meta charset=Shift_JIS>" + ascii_window, "text/html",
       false, RESOLVE_DONE, CS_SHIFT_JIS},
      {"declaration beats label", "<meta charset=Shift_JIS><p>plain</p>",
       "text/html; charset=EUC-JP", true, RESOLVE_DONE, CS_SHIFT_JIS},
      {"open declaration waits", "<meta charset=Shift_JIS", "text/html", false, RESOLVE_AGAIN, -1},
  };
  for (const Case& c : cases) {
    LoadHandle h = MemoryLoad(c.body, Header(c.content_type), c.complete);
    ContentTypeResolver r;
    Load_InitTypeResolver(&r, &callbacks_, h, nullptr);
    Load_ResolverTakeHeaderType(&r);
    EXPECT_EQ(Load_RunTypeResolver(&r), c.result) << c.name;
    if (c.result == RESOLVE_DONE) {
      EXPECT_EQ(r.charset, c.charset) << c.name;
    }
    Load_ResetTypeResolver(&r);
    Load_ReleaseHandle(h);
  }
}

// A file read in small chunks, labelled in the header block, and taken in
// small pieces comes out as the same UTF-8; the byte reader gives back the
// file's bytes.
TEST_F(ResolverTest, ReadersHandOnFileTextAsItArrives) {
  FileHandler files;
  ASSERT_EQ(Load_InitFileHandler(&files, 0, 0), 1);
  files.chunk = 7;
  ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_FILE, &files.base), 1);
  struct Case {
    const char* iconv_name;
    const char* label;  // null: none
    const std::string* text;
  } cases[] = {{"SHIFT_JIS", "Shift_JIS", &kJapanese}, {"EUC-JP", "EUC-JP", &kJapanese},
               {"ISO-2022-JP", "ISO-2022-JP", &kJapanese}, {"UTF-16LE", nullptr, &kJapanese},
               {"UTF-16BE", "", &kJapanese}, {"UTF-16LE", "", &kLatin},
               {"UTF-8", "UTF-8", &kJapanese},        {"WINDOWS-1252", "windows-1252", &kLatin}};
  for (const Case& c : cases) {
    std::string bytes = Iconv(*c.text, c.iconv_name);
    ASSERT_FALSE(bytes.empty()) << "iconv is not available";
    if (!c.label) bytes = "\xFF\xFE" + bytes;  // marked; "" is neither marked nor labelled
    PortFile file = Port_FileOpen("/r.txt", PORT_FILE_READ | PORT_FILE_WRITE | PORT_FILE_REPLACE);
    Port_FileWrite(file, bytes.data(), int32_t(bytes.size()));
    Port_FileClose(file);
    LoadHandle h = Start("file:///r.txt");
    if (c.label && *c.label) {
      std::string headers = Header((std::string("text/plain; charset=") + c.label).c_str());
      Load_SetHeaderBlock(h->job, headers.data(), int32_t(headers.size()));
    }
    std::string text, raw;
    TextCharset charset;
    Cs_InitTextCharset(&script_group_, &charset);
    ContentTypeResolver resolver;
    Load_InitTypeResolver(&resolver, &callbacks_, h, nullptr);
    ContentReader reader, bytes_reader;
    Load_InitTextReader(&reader, h, Collect, reinterpret_cast<intptr_t>(&text), &charset, &resolver);
    Load_InitByteReader(&bytes_reader, h, Collect, reinterpret_cast<intptr_t>(&raw));
    for (int pass = 0; pass < 2000; pass++) {
      Load_Service(&loader_, nullptr);
      Load_PumpReader(&reader);
      Load_PumpReader(&bytes_reader);
      if ((reader.status & READER_FINISHED) && (bytes_reader.status & READER_FINISHED)) break;
    }
    EXPECT_EQ(reader.status, READER_FINISHED) << c.iconv_name;
    EXPECT_EQ(text, *c.text) << c.iconv_name;
    EXPECT_EQ(raw, bytes) << c.iconv_name;
    Load_CloseReader(&reader);
    Load_CloseReader(&bytes_reader);
    // The whole body as text, through the resolver that has finished.
    TextCharset later;
    Cs_InitTextCharset(&script_group_, &later);
    StrBuf whole = Load_GetBodyText(h, &later, &resolver);
    ASSERT_NE(whole, nullptr);
    std::string got(static_cast<const char*>(*whole), Str_BufLength(whole));
    // The whole body keeps a mark, converted or not.
    if (!c.label && got.compare(0, 3, "\xEF\xBB\xBF") == 0) got.erase(0, 3);
    EXPECT_EQ(got, *c.text) << c.iconv_name;
    Mem_FreeBuffer(whole);
    Load_ReleaseHandle(h);
  }
}

// A reader waits for bytes only once it has handed on all it can: not
// while text or bytes are left for its consumer or the load's end is to be
// reported; while a character or a byte-order mark is still arriving, or
// the charset waits for its read size, it does.
TEST_F(ResolverTest, ReaderWaitsForBytesOnlyOnceAllIsHandedOn) {
  struct Step {
    const char* append;  // null: the load ends
    int before;          // Load_ReaderWaitsForBytes before the pump (the first
                         // bytes wait for the resolver's first run)
    int after;           // and after it
  };
  struct Case {
    const char* name;
    int32_t charset;  // forced; -2 none
    bool bytes;       // a byte reader
    std::vector<Step> steps;
    const char* text;  // what the consumer got
  } cases[] = {
      {"utf-8 text cut inside a character", CS_UTF8, false,
       {{"ab\xE6\x97", 1, 1}, {"\xA5", 0, 1}, {"c", 0, 1}, {"defghij", 0, 0}, {nullptr, 0, 0}},
       "ab\xE6\x97\xA5" "cdefghij"},
      {"a byte-order mark arriving", CS_UTF8, false,
       {{"\xEF\xBB", 1, 1}, {"\xBF" "d", 0, 1}, {nullptr, 0, 0}}, "d"},
      {"a charset waiting for its read size", -2, false, {{"<p>", 1, 1}, {nullptr, 0, 0}}, "<p>"},
      {"bytes", -2, true, {{"ab", 0, 1}, {"c", 0, 1}, {nullptr, 0, 0}}, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadHandle h = nullptr;
    ASSERT_EQ(Load_NewMemoryHandle(&loader_, nullptr, MIME_TEXT_HTML, c.charset, 0, &h), 0);
    std::string text;
    TextCharset charset;
    Cs_InitTextCharset(nullptr, &charset);
    ContentTypeResolver resolver;
    Load_InitTypeResolver(&resolver, &callbacks_, h, nullptr);
    ContentReader reader;
    if (c.bytes)
      Load_InitByteReader(&reader, h, Collect, reinterpret_cast<intptr_t>(&text));
    else
      Load_InitTextReader(&reader, h, Collect, reinterpret_cast<intptr_t>(&text), &charset,
                          &resolver);
    EXPECT_EQ(Load_ReaderWaitsForBytes(&reader), 1) << "nothing came yet";
    for (const Step& step : c.steps) {
      const char* what = step.append ? step.append : "the end";
      if (step.append)
        ASSERT_EQ(Load_AppendMemoryData(h, step.append, int32_t(strlen(step.append))), 1);
      else
        Load_FinishMemoryData(h);
      EXPECT_EQ(Load_ReaderWaitsForBytes(&reader), step.before) << what;
      Load_PumpReader(&reader);
      EXPECT_EQ(Load_ReaderWaitsForBytes(&reader), step.after) << what;
    }
    for (int i = 0; i < 10 && !(reader.status & READER_FINISHED); i++) Load_PumpReader(&reader);
    EXPECT_EQ(reader.status, READER_FINISHED);
    EXPECT_EQ(text, c.text);
    Load_CloseReader(&reader);
    Load_ReleaseHandle(h);
  }
}

struct Scripted {
  std::string text;
  std::vector<int32_t> offsets;
  int restarts_left = 0;
  ContentReader* reader = nullptr;
  bool pushed = false;
};

// Pushes text back once it has seen "<script>", restarts once when asked.
uint32_t ScriptedConsumer(LoadHandle, const char* data, int32_t* length, int32_t offset, int32_t,
                          int, intptr_t user) {
  auto* s = reinterpret_cast<Scripted*>(user);
  if (s->restarts_left > 0 && *length > 0) {
    s->restarts_left--;
    s->text.clear();
    s->offsets.clear();
    *length = 0;
    return READER_RESTART;
  }
  s->offsets.push_back(offset);
  s->text.append(data, *length);
  if (!s->pushed && s->text.find("<script>") != std::string::npos) {
    s->pushed = true;
    EXPECT_EQ(Load_ReaderWrite(s->reader, "[w]", 3), 1);
  }
  return 0;
}

TEST_F(ResolverTest, PushedBackTextAndRestarts) {
  for (int restarts : {0, 1}) {
    LoadHandle h = nullptr;
    ASSERT_EQ(Load_NewMemoryHandle(&loader_, nullptr, MIME_TEXT_HTML, CS_UTF8, 0, &h), 0);
    TextCharset charset;
    Cs_InitTextCharset(&script_group_, &charset);
    ContentTypeResolver resolver;
    Load_InitTypeResolver(&resolver, &callbacks_, h, nullptr);
    Scripted s;
    s.restarts_left = restarts;
    ContentReader reader;
    s.reader = &reader;
    Load_InitTextReader(&reader, h, ScriptedConsumer, reinterpret_cast<intptr_t>(&s), &charset, &resolver);
    EXPECT_EQ(resolver.preset_charset, CS_UTF8) << "the forced charset is the preset";
    ASSERT_EQ(Load_AppendMemoryData(h, "ab<script>", 10), 1);
    Load_PumpReader(&reader);
    Load_PumpReader(&reader);
    ASSERT_EQ(Load_AppendMemoryData(h, "cd", 2), 1);
    Load_FinishMemoryData(h);
    for (int i = 0; i < 10 && !(reader.status & READER_FINISHED); i++) Load_PumpReader(&reader);
    EXPECT_EQ(reader.status, READER_FINISHED);
    EXPECT_EQ(s.text, "ab<script>[w]cd") << restarts;
    // The pushed text takes no place in the source text's offsets.
    EXPECT_EQ(s.offsets.back(), 10) << restarts;
    Load_CloseReader(&reader);
    Load_ReleaseHandle(h);
  }
  // A reader without consumer has nothing to do.
  ContentReader idle;
  Load_InitByteReader(&idle, nullptr, nullptr, 0);
  EXPECT_EQ(Load_PumpReader(&idle), READER_FINISHED);
  EXPECT_EQ(Load_ReaderWrite(&idle, "x", 1), 1);
}


// End to end: a file under the device root, loaded through the loader with
// its resolver callbacks, comes out with its body, its type and, through a
// text reader, its charset from the document's own declaration.
TEST_F(ResolverTest, FileLoadResolvesTypeAndCharset) {
  const std::string page = "<html><meta charset=Shift_JIS>" + kJapanese + "</html>";
  const std::string bytes = Iconv(page, "SHIFT_JIS");
  ASSERT_FALSE(bytes.empty()) << "iconv is not available";
  FileHandler files;
  ASSERT_EQ(Load_InitFileHandler(&files, 0, 0), 1);
  ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_FILE, &files.base), 1);
  PortFile file = Port_FileOpen("/page", PORT_FILE_READ | PORT_FILE_WRITE | PORT_FILE_REPLACE);
  Port_FileWrite(file, bytes.data(), int32_t(bytes.size()));
  Port_FileClose(file);
  loader_.resolver_callbacks = &callbacks_;
  LoadHandle h = Start("file:///page");
  ServiceUntilIdle();
  EXPECT_EQ(Load_GetError(h), 0);
  EXPECT_EQ(Body(h), bytes);
  EXPECT_EQ(Load_GetContentType(h), MIME_TEXT_HTML) << "sniffed: no header, no extension";
  EXPECT_EQ(h->job->state, JOB_STATE_LOCAL_FILE);
  TextCharset charset;
  Cs_InitTextCharset(&script_group_, &charset);
  ContentTypeResolver resolver;
  Load_InitTypeResolver(&resolver, &callbacks_, h, nullptr);
  std::string text;
  ContentReader reader;
  Load_InitTextReader(&reader, h, Collect, reinterpret_cast<intptr_t>(&text), &charset, &resolver);
  for (int i = 0; i < 1000 && !(reader.status & READER_FINISHED); i++) Load_PumpReader(&reader);
  EXPECT_EQ(resolver.charset, CS_SHIFT_JIS);
  EXPECT_EQ(charset.charset, CS_SHIFT_JIS);
  EXPECT_EQ(text, page);
  Load_CloseReader(&reader);
  Load_ReleaseHandle(h);
  loader_.resolver_callbacks = nullptr;
}

}  // namespace
