// data: URLs: the parser's spans and encodings, the handler's header block
// and body through a loader of the test's own, the failure codes, and the
// decoded bodies compared with python3's base64 and urllib decoders.
#include <gtest/gtest.h>

#include <string>

#include "net/data_url.h"
#include "net/http_codec.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/tests/loader_fixture.h"
#include "net/tests/python_files.h"

namespace {

// Checks data: URLs at two levels. The parser tests call Url_ParseDataUrl and
// Load_DataUrlSeparator directly and compare the spans, the encoding and the separator found. The
// DataUrls tests register a handler with the loader, start a URL, service the loader until it is
// idle and then compare the error, the header block and the decoded body. The last test decodes
// the same samples with python3 and compares the bytes as hex text.
std::string Span(const DataUrlSpan& span) {
  return span.length > 0 ? std::string(span.text, size_t(span.length)) : "";
}

TEST(DataUrlParse, SpansAndEncodings) {
  // A trailing ;base64 selects the encoding and is left out of the parameters, while ";base64=1"
  // is an ordinary parameter and the data stays percent-encoded. Parameters keep their leading
  // semicolon. Without a media type only ;base64 may stand before the comma, so
  // "data:;charset=x,abc" fails.
  const struct {
    const char* url;
    int ok;
    const char* type;
    const char* parameters;
    const char* data;
    int32_t encoding;
  } cases[] = {
      {"data:,A%20B", 1, "", "", "A%20B", DATA_URL_PERCENT},
      {"DATA:;BASE64,SGk=", 1, "", "", "SGk=", DATA_URL_BASE64},
      {"data:text/html;charset=utf-8,x", 1, "text/html", ";charset=utf-8", "x", DATA_URL_PERCENT},
      {"data:text/plain;base64=1,abc", 1, "text/plain", ";base64=1", "abc", DATA_URL_PERCENT},
      {"data:text/plain;base64 = 1,abc", 1, "text/plain", ";base64 = 1", "abc", DATA_URL_PERCENT},
      {"data:image/gif;a=b;base64,R0lG", 1, "image/gif", ";a=b", "R0lG", DATA_URL_BASE64},
      {"data:text/plain;base64,", 1, "text/plain", "", "", DATA_URL_BASE64},
      {"data:,a#b", 1, "", "", "a#b", DATA_URL_PERCENT},
      {"data:,", 1, "", "", "", DATA_URL_PERCENT},
      {"data:text/html", 0, "", "", "", DATA_URL_PERCENT},
      {"data:;charset=x,abc", 0, "", "", "", DATA_URL_PERCENT},
      {"data:foo;bar", 0, "", "", "", DATA_URL_PERCENT},
      {"data:;base64x,abc", 0, "", "", "", DATA_URL_PERCENT},
      {"data:", 0, "", "", "", DATA_URL_PERCENT},
      {"http:,x", 0, "", "", "", DATA_URL_PERCENT},
      {"dat", 0, "", "", "", DATA_URL_PERCENT},
  };
  for (const auto& c : cases) {
    DataUrlParts parts;
    int32_t encoding = 0;
    // Holds the text for the whole pass, because the spans are read after the parse call has
    // returned.
    const std::string url = c.url;
    ASSERT_EQ(Url_ParseDataUrl(url.data(), int32_t(url.size()), &parts, &encoding), c.ok) << c.url;
    // After a failed parse the spans and the encoding are not looked at, so their columns in the
    // failing rows mean nothing.
    if (!c.ok) continue;
    // The scheme span includes the colon and keeps the letters as written, so "DATA:" is not
    // lowered.
    EXPECT_EQ(Span(parts.scheme), url.substr(0, 5)) << c.url;
    EXPECT_EQ(Span(parts.media_type), c.type) << c.url;
    EXPECT_EQ(Span(parts.parameters), c.parameters) << c.url;
    EXPECT_EQ(Span(parts.data), c.data) << c.url;
    EXPECT_EQ(encoding, c.encoding) << c.url;
  }
}

TEST(DataUrlParse, Separators) {
  // The first separator in the data decides: "ab cd\n" gives a space. A lone carriage return is
  // reported as "\n", and a cut escape such as "%2" counts as no separator.
  const struct {
    const char* data;
    const char* separator;
  } cases[] = {{"ab\r\ncd", "\r\n"}, {"ab\rcd", "\n"}, {"ab\ncd", "\n"}, {"ab%20cd", "%20"},
               {"ab cd\n", " "},     {"abcd", ""},     {"ab%2", ""}};
  for (const auto& c : cases) {
    EXPECT_STREQ(Load_DataUrlSeparator(c.data, int32_t(std::string(c.data).size())), c.separator)
        << c.data;
  }
}

class DataUrls : public LoaderTest {
 protected:
  void SetUp() override {
    // The base class goes first, since the handler is registered with its loader_; the handler in
    // turn is initialized before it is registered.
    LoaderTest::SetUp();
    ASSERT_EQ(Load_InitDataUrlHandler(&data_, 0, 0), 1);
    ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_DATA, &data_), 1);
  }
  struct Result {
    int32_t error = 0;
    std::string headers, body;
    bool complete = false;
  };
  // Start only begins the load; ServiceUntilIdle does the work, so the state is read after it.
  // Headers and body are copied into the result before the handle is released, and a missing
  // header block leaves the headers empty.
  Result Load(const std::string& url) {
    Result r;
    LoadHandle h = Start(url.c_str());
    EXPECT_NE(h, nullptr) << url;
    if (!h) return r;
    ServiceUntilIdle();
    r.complete = Load_IsComplete(h);
    r.error = Load_GetError(h);
    if (StrBuf block = Load_GetHeaderBlock(h))
      r.headers.assign(static_cast<const char*>(*block), size_t(Str_BufLength(block)));
    r.body = Body(h);
    Load_ReleaseHandle(h);
    return r;
  }
  SchemeHandler data_;
};

TEST_F(DataUrls, BodiesHeadersAndErrors) {
  // A URL without a media type gets text/plain;charset=US-ASCII. The two failures differ in what
  // they leave: a malformed URL yields no header block, while an empty body is reported after the
  // header block was made. "====" counts as empty because it decodes to no bytes. Failed loads are
  // complete as well.
  const struct {
    std::string url;
    int32_t error;
    std::string headers, body;
  } cases[] = {
      {"data:,A%20B", 0, "Content-Type:text/plain;charset=US-ASCII\r\n\r\n", "A B"},
      {"DATA:;BASE64,SGk=", 0, "Content-Type:text/plain;charset=US-ASCII\r\n\r\n", "Hi"},
      {"data:text/html;charset=utf-8,x", 0, "Content-Type:text/html;charset=utf-8\r\n\r\n", "x"},
      {"data:text/plain;base64=1,abc", 0, "Content-Type:text/plain;base64=1\r\n\r\n", "abc"},
      {"data:;base64,SGVs bG8=", 0, "Content-Type:text/plain;charset=US-ASCII\r\n\r\n", "Hello"},
      {"data:;base64,SGVs%20bG8=", 0, "Content-Type:text/plain;charset=US-ASCII\r\n\r\n", "Hello"},
      {"data:,a#b", 0, "Content-Type:text/plain;charset=US-ASCII\r\n\r\n", "a#b"},
      {"data:,100%", 0, "Content-Type:text/plain;charset=US-ASCII\r\n\r\n", "100%"},
      {"data:text/html", LOAD_ERR_DATA_URL_MALFORMED, "", ""},
      {"data:;charset=x,abc", LOAD_ERR_DATA_URL_MALFORMED, "", ""},
      {"data:foo;bar", LOAD_ERR_DATA_URL_MALFORMED, "", ""},
      {"data:,", LOAD_ERR_DATA_URL_EMPTY, "Content-Type:text/plain;charset=US-ASCII\r\n\r\n", ""},
      {"data:;base64,====", LOAD_ERR_DATA_URL_EMPTY,
       "Content-Type:text/plain;charset=US-ASCII\r\n\r\n", ""},
      // RFC 2397's examples.
      {"data:,A%20brief%20note", 0, "Content-Type:text/plain;charset=US-ASCII\r\n\r\n",
       "A brief note"},
      {"data:text/plain;charset=iso-8859-7,%be%fg%be", 0,
       "Content-Type:text/plain;charset=iso-8859-7\r\n\r\n", "\xBE%fg\xBE"},
      {"data:application/vnd-xxx-query,select_vcount,fcol_from_fieldtable/local", 0,
       "Content-Type:application/vnd-xxx-query\r\n\r\n", "select_vcount,fcol_from_fieldtable/local"},
  };
  for (const auto& c : cases) {
    Result r = Load(c.url);
    EXPECT_TRUE(r.complete) << c.url;
    EXPECT_EQ(r.error, c.error) << c.url;
    EXPECT_EQ(r.headers, c.headers) << c.url;
    EXPECT_EQ(r.body, c.body) << c.url;
  }
}

// The header block is what the type resolver reads: type and charset as
// for any other response.
TEST_F(DataUrls, TypeAndCharsetComeFromTheHeader) {
  LoadHandle h = Start("data:text/html;charset=iso-8859-7,<p>x");
  ASSERT_NE(h, nullptr);
  ServiceUntilIdle();
  EXPECT_EQ(Load_GetHandleHeaderCharset(h), CS_ISO_8859_7);
  int32_t charset = -1;
  // Reads the type from the job behind the handle, so the handle must not be released before this
  // call.
  EXPECT_EQ(Load_GetHeaderContentType(h->job, &charset), MIME_TEXT_HTML);
  Load_ReleaseHandle(h);
}

// A large body: the estimate and the exact size both fit the open-ended body.
TEST_F(DataUrls, LargeBase64Body) {
  std::string text(300000, 'x');
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // With a null output the call only returns a size, which is used to allocate the text; the
  // second call writes it and returns the length used. 300000 bytes become 400000 base64
  // characters, plus a line break after each 76.
  std::string encoded(
      size_t(Http_Base64Encode(nullptr, bytes, int32_t(text.size()), nullptr, 76, "\r\n")), 'e');
  const int32_t n =
      Http_Base64Encode(encoded.data(), reinterpret_cast<const uint8_t*>(text.data()),
                        int32_t(text.size()), nullptr, 76, "\r\n");
  // Cuts off what the encoder did not fill; leftover 'e' characters are valid base64 and would
  // decode to extra bytes.
  encoded.resize(size_t(n));
  Result r = Load("data:application/octet-stream;base64," + encoded);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.body, text);
}

// python3's decoders agree on base64 with every separator and on
// percent-encoded text with broken escapes.
TEST_F(DataUrls, AgreesWithPython) {
  // The last sample has no padding. It has 22 characters, so the script adds two "=" to reach 24
  // before python3 decodes it, while the handler gets it as it stands.
  const std::vector<std::string> data = {
      "SGVsbG8sIFdvcmxkIQ==", "SGVs\r\nbG8s\r\nIFdv\r\ncmxk", "SGVs\nbG8s\nIFdv",
      "SGVs bG8s IFdv",      "SGVs%20bG8s%20IFdv",         "AAECAwQFBgcICQoLDA0ODw",
  };
  const std::vector<std::string> percent = {"a%41%42c", "%zz%4", "%%41", "%e2%82%ac%", "plain"};
  PythonFiles files;
  ASSERT_TRUE(files.ok());
  std::string list;
  // The samples contain line breaks, so items end with the byte 0x1F, which none of them contains.
  // The kind letter and a space take two bytes, which the script cuts off with item[2:].
  for (const auto& d : data) list += "b " + d + "\x1F";
  for (const auto& p : percent) list += "p " + p + "\x1F";
  bool ok = false;
  const std::string out = files.Run(
      "import base64, sys, urllib.parse\n"
      "for item in open(sys.argv[1], 'rb').read().split(b'\\x1f'):\n"
      "    if not item: continue\n"
      "    kind, text = item[:1], item[2:]\n"
      "    if kind == b'b':\n"
      "        text = text.replace(b'%20', b'').replace(b' ', b'').replace(b'\\r', b'')"
      ".replace(b'\\n', b'')\n"
      "        out = base64.b64decode(text + b'=' * (-len(text) % 4))\n"
      "    else:\n"
      "        out = urllib.parse.unquote_to_bytes(text)\n"
      "    sys.stdout.write(out.hex() + '\\n')\n",
      files.Write("items.bin", list), &ok);
  ASSERT_TRUE(ok) << out;
  std::string ours;
  // Matches the script's output, lower-case hex and a line feed for each item, so bodies with
  // arbitrary bytes compare as plain text. The unsigned type matters: a negative char would index
  // before the start of kHex.
  auto hex = [](const std::string& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string h;
    for (unsigned char b : bytes) h += std::string(1, kHex[b >> 4]) + kHex[b & 15];
    return h + "\n";
  };
  // The base64 samples come first and the percent samples second, the order in which the list was
  // written, because both outputs are compared as one text.
  for (const auto& d : data) ours += hex(Load("data:;base64," + d).body);
  for (const auto& p : percent) ours += hex(Load("data:," + p).body);
  EXPECT_EQ(ours, out);
}

}  // namespace
