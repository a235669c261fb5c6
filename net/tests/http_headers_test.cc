// The header table, header blocks and the header-value parsers.
#include "net/http_headers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/mem.h"
#include "base/strings.h"

namespace {

// Takes a std::string, so a C string converts implicitly and is measured up to its first NUL. A
// null pointer must not reach it; callers with optional text test for null first.
int32_t Len(const std::string& s) {
  return static_cast<int32_t>(s.size());
}

// Copies the span's bytes, because spans point into larger text and carry no terminator of their
// own. A null data pointer gives an empty string whatever the length says.
std::string Str(HttpSpan s) {
  return std::string(s.data, s.data ? size_t(s.length) : 0);
}

TEST(HttpHeaderTable, LookupIgnoresCaseAndKeepsTheColon) {
  struct Case {
    const char* name;
    int32_t id;  // -1: not found
    uint32_t klass;
  };
  const Case cases[] = {
      {"Content-Length:", 47, HTTP_CLASS_ENTITY},   {"content-length:", 47, HTTP_CLASS_ENTITY},
      {"CONTENT-LENGTH:", 47, HTTP_CLASS_ENTITY},   {"Content-Length", -1, 0},
      {"Cache-Control:", 0, HTTP_CLASS_GENERAL},    {"Proxy-Connection:", 10, HTTP_CLASS_GENERAL},
      {"accept:", 11, HTTP_CLASS_REQUEST},          {"te:", 28, HTTP_CLASS_REQUEST},
      {"Cookie:", 30, HTTP_CLASS_REQUEST},          {"Accept-Ranges:", 31, HTTP_CLASS_RESPONSE},
      {"www-authenticate:", 39, HTTP_CLASS_RESPONSE},
      {"Proxy-Authentication-Info:", 42, HTTP_CLASS_RESPONSE},
      {"Allow:", 43, HTTP_CLASS_ENTITY},            {"Last-Modified:", 53, HTTP_CLASS_ENTITY},
      {"X-Other:", -1, 0},                          {"", -1, 0},
  };
  for (const Case& c : cases) {
    const HttpHeaderRecord* r = Http_LookupHeaderName(c.name, Len(c.name));
    // A miss is a null record, so the row ends here before the field checks below would
    // dereference it.
    if (c.id < 0) {
      EXPECT_EQ(r, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(r->id, c.id) << c.name;
    EXPECT_EQ(r->klass, c.klass) << c.name;
    // The stored length counts the colon, so the record for "te:" has length 3.
    EXPECT_EQ(r->length, Len(c.name)) << c.name;
  }
  // Every id names its own record and every name ends with its colon.
  for (int32_t id = 0; id < kHttpHeaderCount; ++id) {
    const char* name = Http_HeaderName(id);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name[std::strlen(name) - 1], ':');
    // Goes from id to name, to record and back to the same id. Two ids sharing a name would fail
    // here, since the lookup can return one record for it.
    EXPECT_EQ(Http_LookupHeaderName(name, Len(name))->id, id);
  }
  EXPECT_EQ(kHttpHeaderCount, 54);
  EXPECT_EQ(Http_HeaderName(54), nullptr);
}

TEST(HttpHeaderTable, MaskBits) {
  // Id n lives in byte n / 8 at bit n % 8, lowest bit first. For 53 that is byte 6, bit 5, which
  // is 0x20.
  uint8_t mask[8] = {0x01, 0, 0, 0, 0, 0, 0x20, 0};  // ids 0 and 53
  EXPECT_EQ(Http_HeaderMaskHas(mask, 0), 1);
  EXPECT_EQ(Http_HeaderMaskHas(mask, 1), 0);
  // The answer is exactly 1, not the raw masked bit, which would be 0x20 for this id.
  EXPECT_EQ(Http_HeaderMaskHas(mask, 53), 1);
  EXPECT_EQ(Http_HeaderMaskHas(mask, 52), 0);
  // Bit 6 of byte 6 is clear in this mask, so the 1 comes from the range check and not from the
  // mask.
  EXPECT_EQ(Http_HeaderMaskHas(mask, 54), 1);  // outside the table: always enabled
  EXPECT_EQ(Http_HeaderMaskHas(mask, -1), 1);
}

TEST(HttpHeaderBlock, LinesAndLookups) {
  const std::string block =
      "HTTP/1.1 200 OK\r\nContent-Type:  text/html \r\nbroken line\r\nX-Empty:\r\n"
      "content-length: 12\r\n\r\n";
  // The scan keeps pointers into block, so block must stay alive and unchanged while the scan or
  // its spans are in use.
  HttpHeaderScan scan;
  Http_InitHeaderScan(&scan, block.data(), Len(block));
  // A return of 0 means the line has no name and value. It does not mean the end: the scan has
  // still moved on, and the next call reads Content-Type.
  EXPECT_EQ(Http_NextHeaderLine(&scan), 0);  // the status line
  EXPECT_EQ(Http_NextHeaderLine(&scan), 1);
  EXPECT_EQ(Str(scan.name), "Content-Type");
  // Blanks are trimmed on both sides; the block has two before the value and one after it.
  EXPECT_EQ(Str(scan.value), "text/html");
  // "broken line" has no colon, so it is reported as 0 and skipped without stopping the scan.
  EXPECT_EQ(Http_NextHeaderLine(&scan), 0);
  EXPECT_EQ(Http_NextHeaderLine(&scan), 1);
  // A name with nothing after its colon is still a header. The return of 1 is what tells an empty
  // value from a line that is no header.
  EXPECT_EQ(Str(scan.value), "");

  // The length 14 leaves out the colon, unlike the names in the header table.
  EXPECT_EQ(Http_FindHeaderLine(&scan, "CONTENT-LENGTH", 14), 1);
  EXPECT_EQ(Str(scan.value), "12");
  // A failed search rewinds the scan, so the same scan can look for another name afterwards
  // without being initialised again.
  EXPECT_EQ(Http_FindHeaderLine(&scan, "Missing", 7), 0);
  EXPECT_EQ(scan.rest.data, block.data());  // back at the start
  EXPECT_EQ(scan.rest.length, Len(block));

  // A row searches by name when name is set and by id otherwise. Id 0 is Cache-Control, which this
  // block lacks, so the first two rows also show that a given name wins over the id.
  struct Case {
    const char* name;
    int32_t id;
    const char* value;  // null: not found
  };
  const Case cases[] = {
      {"Content-Length", 0, "12"},  {"Content-Length:", 0, "12"},
      {nullptr, HTTP_HEADER_CONTENT_TYPE, "text/html"},
      {nullptr, HTTP_HEADER_ETAG, nullptr},
      {nullptr, 99, nullptr},
  };
  for (const Case& c : cases) {
    // The span is both input and output: it goes in covering the whole block and comes back
    // covering the value. Each row therefore needs a fresh one.
    HttpSpan span = {block.data(), Len(block)};
    int found = Http_FindHeader(&span, c.name, c.id);
    EXPECT_EQ(found, c.value ? 1 : 0) << (c.name ? c.name : "by id");
    if (c.value) {
      EXPECT_EQ(Str(span), c.value);
    }
  }
}

TEST(HttpHeaderBlock, UnfoldJoinsContinuationLines) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A line break and all the blanks that follow it become a single space. In the first row "\r\n
  // " and "\r\n\t" each shrink to one space, taking the text from 23 bytes to 18.
  const Case cases[] = {
      {"A: 1\r\n  2\r\n\t3\r\nB: 4\r\n\r\n", "A: 1 2 3\r\nB: 4\r\n\r\n"},
      {"A: 1\n 2\nB: x\n", "A: 1 2\nB: x\n"},
      {"A: 1\r\n\r\n body\r\n", "A: 1\r\n\r\n body\r\n"},  // nothing after the empty line
      {"A: 1\r\n", "A: 1\r\n"},
  };
  for (const Case& c : cases) {
    int32_t length = int32_t(std::strlen(c.in));
    // The extra byte holds the terminating NUL, which the copy below brings along from the
    // literal.
    MemHandle buffer = Mem_NewBuffer(length + 1);
    ASSERT_NE(buffer, nullptr);
    std::memcpy(Mem_LockBuffer(buffer), c.in, size_t(length) + 1);
    Mem_UnlockBuffer(buffer);
    // length goes in as the old size and comes back as the size after joining; the text is
    // rewritten in the same buffer.
    EXPECT_EQ(Http_UnfoldHeaders(buffer, &length), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(*buffer), size_t(length)), c.out);
    EXPECT_EQ(Str_BufLength(buffer), length);  // still NUL-terminated
    Mem_FreeBuffer(buffer);
  }
  EXPECT_EQ(Http_IsBlankContinuation(' '), 1);
  EXPECT_EQ(Http_IsBlankContinuation('\t'), 1);
  EXPECT_EQ(Http_IsBlankContinuation('x'), 0);
}

TEST(HttpValues, StatusLine) {
  struct Case {
    const char* block;
    int32_t status, offset, length;
  };
  // Offset and length describe the status line without its line break. In the second row the
  // leading "\r\n" is skipped, so the line starts at 2 and "http/1.0 404 Not Found" is 22 bytes
  // long. A status that is missing or not a number gives -1, yet the line is still located.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nA: b\r\n", 200, 0, 15},
      {"\r\nhttp/1.0 404 Not Found\r\n", 404, 2, 22},
      {"HTTP/1.1 30", 30, 0, 11},
      {"HTTP/1.1\r\n", -1, 0, 8},
      {"HTTP/1.1 abc\r\n", -1, 0, 12},
      {"Nothing here\r\n", -1, -7, -7},
  };
  for (const Case& c : cases) {
    StrBuf block = Str_BufFromCStr(c.block);
    // The seed -7 appears as the expected result in the last row: when no status line is found,
    // the outputs are left untouched.
    int32_t offset = -7, length = -7;
    EXPECT_EQ(Http_ParseStatusLine(block, &offset, &length), c.status) << c.block;
    EXPECT_EQ(offset, c.offset) << c.block;
    EXPECT_EQ(length, c.length) << c.block;
    Mem_FreeBuffer(block);
  }
  // With no buffer the result is -1, and null out-parameters are accepted.
  EXPECT_EQ(Http_ParseStatusLine(nullptr, nullptr, nullptr), -1);
}

TEST(HttpValues, CacheControl) {
  struct Case {
    const char* value;
    int32_t count, max_age;
    int no_cache, no_store, must_revalidate;
  };
  // count is the number of directives recognised, not the number present, so "private" and a bare
  // "max-age" add nothing. The comma inside the quotes of the first row does not split the
  // directive, which leaves two. An age too large for 32 bits is clamped to INT32_MAX instead of
  // being refused.
  const Case cases[] = {
      {"no-cache=\"Set-Cookie, Via\", max-age=60", 2, 60, 1, 0, 0},
      {"private", 0, -1, 0, 0, 0},
      {"NO-STORE, Must-Revalidate", 2, -1, 0, 1, 1},
      {"max-age=0", 1, 0, 0, 0, 0},
      {"max-age", 0, -1, 0, 0, 0},
      {"max-age=\"30\"", 1, 30, 0, 0, 0},
      {"no-cacheX", 0, -1, 0, 0, 0},
      {" no-cache , , no-store ", 2, -1, 1, 1, 0},
      {"max-age=99999999999", 1, INT32_MAX, 0, 0, 0},
      {"", 0, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // No row expects 5, so a result the parser forgot to write would show. Absent directives must
    // come back as -1 for the age and 0 for the flags, even for an empty value.
    int32_t max_age = 5;
    int no_cache = 5, no_store = 5, must = 5;
    EXPECT_EQ(Http_ParseCacheControl(c.value, Len(c.value), &max_age, &no_cache, &no_store, &must),
              c.count)
        << c.value;
    EXPECT_EQ(max_age, c.max_age) << c.value;
    EXPECT_EQ(no_cache, c.no_cache) << c.value;
    EXPECT_EQ(no_store, c.no_store) << c.value;
    EXPECT_EQ(must, c.must_revalidate) << c.value;
  }
  // no-store counts without its out-parameter.
  EXPECT_EQ(Http_ParseCacheControl("no-store", 8, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST(HttpValues, KeepAlive) {
  struct Case {
    const char* value;
    int32_t timeout, max;
  };
  // The timeout is turned into milliseconds and shortened by half a second: 5 gives 5 * 1000 - 500
  // = 4500, and 1 gives 500. The request limit is read from "maxreq"; plain "max" is ignored. A
  // comma or a blank can separate the two.
  const Case cases[] = {
      {"timeout=5, maxreq=100", 4500, 100},
      {"TIMEOUT=15", 14500, -3},
      {"maxreq=7 timeout=1", 500, 7},
      {"max=100", -3, -3},
      {"timeout=", -3, -3},
      {"", -3, -3},
  };
  for (const Case& c : cases) {
    // Unlike the Cache-Control parser, this one leaves an output alone when its parameter is
    // missing or has no digits, so callers must set their defaults beforehand.
    int32_t timeout = -3, max = -3;
    Http_ParseKeepAlive(c.value, Len(c.value), &timeout, &max);
    EXPECT_EQ(timeout, c.timeout) << c.value;
    EXPECT_EQ(max, c.max) << c.value;
  }
}

TEST(HttpValues, ContentDisposition) {
  struct Case {
    const char* value;
    int result, attachment;
    const char* filename;
  };
  // Inside quotes a semicolon belongs to the file name, and a missing closing quote lets the name
  // run to the end of the value. A type without a file name still succeeds with an empty name; a
  // value of nothing but blanks fails.
  const Case cases[] = {
      {"attachment; filename=\"report 2.pdf\"", 1, 1, "report 2.pdf"},
      {"attachment; filename=plain.txt", 1, 1, "plain.txt"},
      {"ATTACHMENT;FILENAME=a.b", 1, 1, "a.b"},
      {"inline; filename=\"semi;colon.txt\"; size=10", 1, 0, "semi;colon.txt"},
      {"inline", 1, 0, ""},
      {"attachment; filename=\"unterminated", 1, 1, "unterminated"},
      {"   ", 0, 0, ""},
  };
  for (const Case& c : cases) {
    // The whole header value goes in through span and the file name comes back in it, without its
    // quotes.
    HttpSpan span = {c.value, Len(c.value)};
    int attachment = 7;
    EXPECT_EQ(Http_ParseContentDisposition(&span, &attachment), c.result) << c.value;
    EXPECT_EQ(attachment, c.attachment) << c.value;
    if (c.result) {
      EXPECT_EQ(Str(span), c.filename) << c.value;
    }
  }
  const std::string value =
      "form-data; name=x; Creation-Date=\"Mon, 1 Jan 2001\"; modification-date=m; "
      "read-date=r; size=42";
  DispositionParts parts = {};
  // rest is the input of the parser and has to be set before the call. It is used up as the
  // parameters are read, so it ends with length 0. Parameters without a field, such as name=x, are
  // passed over.
  parts.rest = {value.data(), Len(value)};
  ASSERT_EQ(Http_ParseDispositionParams(&parts), 1);
  EXPECT_EQ(Str(parts.type), "form-data");
  EXPECT_EQ(Str(parts.filename), "");
  EXPECT_EQ(Str(parts.creation_date), "Mon, 1 Jan 2001");
  EXPECT_EQ(Str(parts.modification_date), "m");
  EXPECT_EQ(Str(parts.read_date), "r");
  EXPECT_EQ(Str(parts.size), "42");
  EXPECT_EQ(parts.rest.length, 0);
}

TEST(HttpValues, MultipartParams) {
  const std::string value =
      "Multipart/Related; boundary=\"b 1\"; type=\"text/html\"; start=<root>; start-info=x";
  MultipartParams params = {};
  params.rest = {value.data(), Len(value)};
  ASSERT_EQ(Http_ParseMultipartParams(&params), 1);
  EXPECT_EQ(Str(params.boundary), "b 1");
  EXPECT_EQ(Str(params.type), "text/html");
  // Quotes are stripped from values, but angle brackets are kept as part of the start value.
  EXPECT_EQ(Str(params.start), "<root>");
  EXPECT_EQ(Str(params.start_info), "x");
  const std::string other = "text/html; boundary=x";
  // params is reused on purpose: it still holds the spans of the first value when the second one
  // is parsed.
  params.rest = {other.data(), Len(other)};
  EXPECT_EQ(Http_ParseMultipartParams(&params), 0);
  // The old "b 1" must not survive a refusal. The boundary becomes an empty span at the end of the
  // new input, although that input does contain a boundary parameter.
  EXPECT_EQ(params.boundary.length, 0);
  EXPECT_EQ(params.boundary.data, other.data() + other.size());
}

TEST(HttpValues, ContentRange) {
  struct Case {
    const char* value;
    int valid;
    int32_t first, last, total;
  };
  // A "*" is reported as -1, either for the total or for both ends of the range. Ends are
  // inclusive, so 5-5/6 is a valid single byte. A number that does not fit 32 bits makes the value
  // invalid, where max-age would clamp it.
  const Case cases[] = {
      {"bytes 0-99/100", 1, 0, 99, 100},
      {"BYTES 10-19/*", 1, 10, 19, -1},
      {"bytes */100", 1, -1, -1, 100},
      {" bytes 5-5/6 ", 1, 5, 5, 6},
      {"bytes 20-10/100", 0, -1, -1, -1},
      {"octets 0-9/10", 0, -1, -1, -1},
      {"bytes 0-101/100", 0, -1, -1, -1},
      {"bytes 0-9/0", 0, -1, -1, -1},
      {"bytes 0-9/10x", 0, -1, -1, -1},
      {"bytes -5-9/10", 0, -1, -1, -1},
      {"bytes 0-9", 0, -1, -1, -1},
      {"bytes 0-99999999999/*", 0, -1, -1, -1},
      {"bytes", 0, -1, -1, -1},
  };
  for (const Case& c : cases) {
    // Every output is reset to -1 on failure, so a refused value leaves no partly parsed numbers
    // behind.
    int32_t first = 3, last = 3, total = 3;
    EXPECT_EQ(Http_ParseContentRange(c.value, Len(c.value), &first, &last, &total), c.valid)
        << c.value;
    EXPECT_EQ(first, c.first) << c.value;
    EXPECT_EQ(last, c.last) << c.value;
    EXPECT_EQ(total, c.total) << c.value;
  }
}

TEST(HttpValues, PartialResponseAndResponseRange) {
  const std::string block =
      "HTTP/1.1 206 Partial\r\nETag: \"v1\"\r\nLast-Modified: Tue\r\n"
      "Content-Range: bytes 100-199/1000\r\n\r\n";
  HttpSpan span = {block.data(), Len(block)};
  // The length of 4 includes the quotes, which are part of the tag being compared.
  const HttpSpan etag = {"\"v1\"", 4}, other_etag = {"\"v2\"", 4};
  const HttpSpan modified = {"Tue", 3}, other_modified = {"Wed", 3};
  struct Case {
    const HttpSpan* etag;
    const HttpSpan* modified;
    int32_t first, last, total, length;
    int result;
  };
  // Null validators and -1 numbers are not compared, as the second row shows. A range that differs
  // from the expected one gives -8. A validator mismatch gives -1, and so does a wrong length:
  // 100-199 holds 199 - 100 + 1 = 100 bytes, so 99 fails.
  const Case cases[] = {
      {&etag, &modified, 100, 199, 1000, 100, 0},
      {nullptr, nullptr, 100, -1, -1, -1, 0},
      {&other_etag, nullptr, 100, 199, 1000, 100, -1},
      {nullptr, &other_modified, 100, 199, 1000, 100, -1},
      {nullptr, nullptr, 100, 199, 999, 100, -8},
      {nullptr, nullptr, 101, 199, 1000, 100, -8},
      {nullptr, nullptr, 100, 198, 1000, 100, -8},
      {nullptr, nullptr, 100, 199, 1000, 99, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Http_CheckPartialResponse(span, c.etag, c.modified, c.first, c.last, c.total,
                                        c.length),
              c.result);
  const std::string no_range = "HTTP/1.1 200 OK\r\n\r\n";
  // Without a Content-Range there is nothing to hold against the expected values. The result is 0
  // even though an ETag is asked for and the block has none.
  EXPECT_EQ(Http_CheckPartialResponse({no_range.data(), Len(no_range)}, &etag, nullptr, 0, 0, 0,
                                      0),
            0);
  EXPECT_EQ(Http_CheckPartialResponse({nullptr, 0}, nullptr, nullptr, 0, 0, 0, 0), -1);

  struct RangeCase {
    const char* block;
    int32_t status;
    int result;
    int32_t offset, length, total;
  };
  const RangeCase ranges[] = {
      {"Content-Range: bytes 100-199/1000\r\n", 206, 0, 100, 100, 1000},
      {"Content-Range: bytes */1000\r\n", 206, -8, 0, 50, 50},
      {"Content-Range: bytes */1000\r\n", 416, 0, 0, 50, 50},
      {"Content-Range: junk\r\n", 206, -8, 0, 50, 50},
      {"Content-Length: 50\r\n", 200, -5, 0, 50, 50},
  };
  for (const RangeCase& c : ranges) {
    StrBuf b = Str_BufFromCStr(c.block);
    int32_t offset = 9, length = 9, total = 9;
    EXPECT_EQ(Http_GetResponseRange(b, c.status, 50, &offset, &length, &total), c.result)
        << c.block;
    EXPECT_EQ(offset, c.offset) << c.block;
    EXPECT_EQ(length, c.length) << c.block;
    EXPECT_EQ(total, c.total) << c.block;
    Mem_FreeBuffer(b);
  }
}

TEST(HttpValues, IpAddresses) {
  struct Case {
    const char* text;
    int result;
    uint32_t family;
    const char* bytes;  // hex of the address bytes (4 or 16)
  };
  // Bytes are in network order. "::" stands for as many zero groups as are needed to reach eight,
  // so fe80::1:2 ends in 00010002. It may appear once and needs at least one group beside it.
  // Without it exactly eight groups are required.
  const Case cases[] = {
      {"192.168.0.1", 1, 4, "c0a80001"},
      {"0.0.0.0", 1, 4, "00000000"},
      {"255.255.255.255", 1, 4, "ffffffff"},
      {"1.2.3.300", 0, 0, ""},  // never 1.2.3.44
      {"256.1.1.1", 0, 0, ""},
      {"1.2.3", 0, 0, ""},
      {"1.2.3.4.5", 0, 0, ""},
      {"1..2.3", 0, 0, ""},
      {"1.2.3.", 0, 0, ""},
      {"12345", 0, 0, ""},
      {"[::1]", 1, 6, "00000000000000000000000000000001"},
      {"::1", 1, 6, "00000000000000000000000000000001"},
      {"fe80::1:2", 1, 6, "fe800000000000000000000000010002"},
      {"2001:db8:0:0:0:0:2:1", 1, 6, "20010db8000000000000000000020001"},
      {"1::", 1, 6, "00010000000000000000000000000000"},
      {"::", 0, 0, ""},
      {"1:2:3:4:5:6:7", 0, 0, ""},
      {"1:2:3:4:5:6:7:8:9", 0, 0, ""},
      {"1::2::3", 0, 0, ""},
      {"12345::1", 0, 0, ""},
      {"example.com", 0, 0, ""},
      {"[::g]", 0, 0, ""},
      {"", 0, 0, ""},
  };
  for (const Case& c : cases) {
    HttpHostAddress a = {};
    ASSERT_EQ(Http_ParseIpAddress(c.text, Len(c.text), &a), c.result) << c.text;
    if (!c.result) continue;
    EXPECT_EQ(a.family, c.family) << c.text;
    std::string hex;
    // family holds the IP version number itself, and an IPv4 address fills just the first four
    // bytes.
    int32_t n = c.family == 4 ? 4 : 16;
    for (int32_t i = 0; i < n; ++i) {
      // Room for two digits and the NUL; the zero padding keeps a byte such as 1 as "01", so the
      // string length stays fixed.
      char two[3];
      std::snprintf(two, sizeof two, "%02x", a.bytes[i]);
      hex += two;
    }
    EXPECT_EQ(hex, c.bytes) << c.text;
  }
}

TEST(HttpValues, PathRelations) {
  struct Case {
    const char* a;
    const char* b;
    int relation;
  };
  // 0 means the same directory, 1 that b lies below a, 2 that a lies below b, and 3 that they are
  // unrelated. Whole segments count, so "/a/" and "/ab/" are unrelated. The closing slash matters:
  // "/a/b" still belongs to "/a/", while "/a" against "/a/" gives 3. A null path differs from an
  // empty one.
  const Case cases[] = {
      {nullptr, nullptr, 0}, {nullptr, "/", 3},      {"/", nullptr, 3},
      {"", "", 0},           {"", "/a/", 1},         {"/a/", "", 2},
      {"/a/", "/a/", 0},     {"/a/", "/b/", 3},      {"/a/", "/a/b/", 1},
      {"/a/b/", "/a/", 2},   {"/a/", "/ab/", 3},     {"/a", "/a/", 3},
      {"/a/b/", "/a", 3},    {"/a/", "/a/b", 0},     {"/ab/", "/a/", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Http_ComparePaths(c.a, c.a ? Len(c.a) : 0, c.b, c.b ? Len(c.b) : 0), c.relation)
        << (c.a ? c.a : "(none)") << " vs " << (c.b ? c.b : "(none)");
  }
}

TEST(HttpValues, ExtensionLists) {
  struct Case {
    const char* name;
    const char* list;
    int match;
  };
  // Commas, blanks, tabs and newlines all separate entries. The text after the last dot must equal
  // an entire entry, ignoring case, so "tx" does not match "txt". An empty or null list accepts
  // the name.
  const Case cases[] = {
      {"a.JPG", "gif, jpg png", 1}, {"a.tar.gz", "gz", 1},   {"a.gz.tar", "gz", 0},
      {"noext", "gz", 0},           {"a.txt", "", 1},        {"a.txt", nullptr, 1},
      {"a.tx", "txt", 0},           {"a.", "txt", 0},        {"a.htm", "\thtml\nhtm", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Mime_MatchExtensionList(c.name, Len(c.name), c.list) != 0, c.match != 0) << c.name;
}

}  // namespace
