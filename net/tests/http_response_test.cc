// The response machine over canned server bytes: status lines and heads,
// chunked bodies with extensions and trailers, gzip and deflate bodies,
// HTTP/0.9, bodies that end with the connection, 204 and 304 without a
// length, interim "100" responses, Keep-Alive parameters and persistence,
// and bodies cut short. Every response is also fed cut at every byte.
#include "net/http_response.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

// A connection's receive side serving pieces: one wait between pieces, then
// either the peer's close or waiting for ever.
struct FakeConnection {
  // Served in order. A piece may be empty, as happens when a response is cut at its very start or
  // end.
  std::vector<std::string> pieces;
  bool closes = true;
  // The loaded piece less what was consumed. The next piece is loaded only once this is empty.
  std::string buffered;
  size_t next = 0;
  // Set once the wait before the coming piece has been answered, so that the following Peek loads
  // the piece instead of waiting again.
  bool waited = false;

  // Returns the number of bytes available, 0 for the peer's close, or HTTP_BODY_MORE for a wait.
  // The bytes stay in place until Consume, so peeking twice shows the same ones.
  static int32_t Peek(void* context, const uint8_t** bytes) {
    auto* c = static_cast<FakeConnection*>(context);
    if (c->buffered.empty()) {
      if (c->next < c->pieces.size()) {
        // The first piece comes without a wait. With "ab" and "cd" the answers are "ab", then,
        // once that is consumed, HTTP_BODY_MORE, then "cd".
        if (!c->waited && c->next > 0) {
          c->waited = true;
          return HTTP_BODY_MORE;
        }
        c->waited = false;
        c->buffered = c->pieces[c->next++];
      }
      // Reached when the piece just loaded was empty or none was left. While pieces remain the
      // answer must be a wait, since 0 would be taken for the peer's close and end the response
      // too early.
      if (c->buffered.empty()) {
        if (c->next < c->pieces.size()) return HTTP_BODY_MORE;
        return c->closes ? 0 : HTTP_BODY_MORE;
      }
    }
    *bytes = reinterpret_cast<const uint8_t*>(c->buffered.data());
    return int32_t(c->buffered.size());
  }
  // Erasing from the front shifts the text, so a pointer obtained from Peek is no longer valid
  // after this.
  static void Consume(void* context, int32_t count) {
    auto* c = static_cast<FakeConnection*>(context);
    c->buffered.erase(0, size_t(count));
  }
  // Everything the machine did not consume, loaded or not. On a kept connection these bytes belong
  // to the next response, so reading past the end of a body shows up here.
  std::string Unread() const {
    std::string rest = buffered;
    for (size_t i = next; i < pieces.size(); ++i) rest += pieces[i];
    return rest;
  }
};

FakeConnection Conn(std::vector<std::string> pieces, bool closes) {
  FakeConnection c;
  c.pieces = std::move(pieces);
  c.closes = closes;
  return c;
}

struct KeepAliveCall {
  int32_t on = -2;  // -2 never called
  // In milliseconds and 500 less than the header's seconds: timeout=5 gives 4500. It is -1 when
  // the call came without a timeout, and max likewise.
  int32_t timeout = 0;
  int32_t max = 0;
  bool operator==(const KeepAliveCall&) const = default;
};

// Collects what the machine reports through its callbacks. Cookies pile up in order, while a later
// keep-alive call replaces an earlier one.
struct Recorder {
  KeepAliveCall last;
  std::vector<std::string> cookies;
  static int32_t SetCookie(void* context, const char* value, int32_t length) {
    auto* r = static_cast<Recorder*>(context);
    r->cookies.emplace_back(value, size_t(length));
    // The value "refused" is the test's way to make the callback fail. It is recorded first, then
    // turned down.
    return std::string(value, size_t(length)) == "refused" ? -1 : 0;
  }
  static void KeepAlive(void* context, int32_t on, int32_t timeout, int32_t max) {
    static_cast<Recorder*>(context)->last = {on, timeout, max};
  }
};

// The defaulted comparison covers every field, which lets the cut test demand equality in the
// head, the counters and the unread bytes, not just in the body.
struct Result {
  int32_t result = 0;
  // Stays -1 unless a complete head was read.
  int32_t status = -1;
  // In the expected values 2 is HTTP/1.1, 1 is HTTP/1.0, 0 is HTTP/0.9, and 0xFFFF means the
  // connection ended before the version was settled.
  int32_t version = -1;
  std::string body;
  std::string head;
  std::string unread;
  int64_t content_length = 0;
  int32_t interim = 0;
  KeepAliveCall keep_alive;
  std::vector<std::string> cookies;
  bool operator==(const Result&) const = default;
};

// Used by the test framework when a comparison fails. The body is cut to 60 characters because
// some cases carry a whole page.
std::ostream& operator<<(std::ostream& out, const Result& r) {
  return out << "result " << r.result << " status " << r.status << " version " << r.version
             << " body " << r.body.size() << " bytes [" << r.body.substr(0, 60) << "] unread ["
             << r.unread << "] keep-alive " << r.keep_alive.on << "/" << r.keep_alive.timeout << "/"
             << r.keep_alive.max;
}

// Under these options an interim 100 passes and no head in the tests is too long. Tests of a limit
// set it on their own copy.
HttpResponseOptions Defaults() {
  return {-1, 0, false, false, false};
}

// Reads one response to its end and gathers all that can be observed. The connection is taken by
// value, so the machine can hold its address during the loop while the caller's copy stays unread.
Result Feed(FakeConnection connection, int32_t capacity = 4096,
            HttpResponseOptions options = Defaults()) {
  Recorder recorder;
  HttpResponse* r = new HttpResponse;
  Http_ResponseInit(r, {&connection, FakeConnection::Peek, FakeConnection::Consume},
                    {&recorder, Recorder::SetCookie, Recorder::KeepAlive}, options);
  Result out;
  std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
  bool saw_head_first = true;
  // On a connection that stays open, an unfinished response would answer HTTP_BODY_MORE for ever.
  // The bound turns that into a wrong result instead of a hang.
  for (int guard = 0; guard < 1000000; ++guard) {
    int32_t delivered = 0;
    out.result = Http_ReadResponse(r, buffer.data(), capacity, &delivered);
    // No body byte may be delivered before the head is complete, or a caller would get content
    // without knowing its status. HTTP/0.9 is exempt because it has no head.
    if (delivered > 0 && !(r->flags & HTTP_RSP_HEADERS) && r->version != HTTP_VERSION_09) {
      saw_head_first = false;
    }
    // Appended before the result is looked at, so bytes delivered together with the end or with an
    // error are kept.
    out.body.append(reinterpret_cast<char*>(buffer.data()), size_t(delivered));
    if (out.result != HTTP_BODY_MORE) break;
  }
  EXPECT_TRUE(saw_head_first);
  if (r->flags & HTTP_RSP_HEADERS) {
    out.status = r->status;
    out.head = std::string(r->head, size_t(r->head_bytes));
  }
  out.version = r->version;
  out.content_length = r->content_length;
  out.interim = r->interim_count;
  // This and the copies around it are taken before Http_ResponseFree and the delete, after which r
  // must not be read.
  out.unread = connection.Unread();
  out.keep_alive = recorder.last;
  out.cookies = recorder.cookies;
  Http_ResponseFree(r);
  delete r;
  return out;
}

// window_bits selects the wrapping as zlib defines it: 15 gives the zlib format, 31 (15 + 16)
// gives gzip, and -15 gives raw deflate data with neither header nor checksum.
std::string Compress(const std::string& data, int window_bits) {
  z_stream s = {};
  deflateInit2(&s, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  // Everything is compressed by a single Z_FINISH call, so the output must fit at once. The 256
  // spare bytes cover the wrapper and very short input; the resize below trims the text to what
  // was written.
  std::string out(data.size() + 256, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = uInt(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = uInt(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// With 300 lines this is 5890 bytes, more than Feed's usual 4096-byte buffer, so a decoded page
// needs more than one read.
std::string Text(int lines) {
  std::string t;
  for (int i = 0; i < lines; ++i) t += "row " + std::to_string(i) + " of the page\n";
  return t;
}

struct Case {
  const char* name;
  std::string bytes;
  bool closes;
  int32_t result;
  int32_t status;
  int32_t version;
  std::string body;
  std::string unread;
  KeepAliveCall keep_alive;
};

std::vector<Case> Cases() {
  std::string page = Text(300);
  std::string gz = Compress(page, 31);
  std::string gz_bad = gz;
  // A gzip stream ends with a 4-byte checksum and a 4-byte length, so the sixth byte from the end
  // lies in the checksum. The compressed data stays intact: the whole page is delivered and only
  // then does the check fail.
  gz_bad[gz_bad.size() - 6] ^= 1;
  std::string zl = Compress(page, 15);
  std::string raw = Compress(page, -15);
  char hex[16];
  // A chunk's size is written in hexadecimal without a prefix, as 26 is "1a".
  snprintf(hex, sizeof hex, "%zx", gz.size());
  // Points the table settles: chunked framing wins over a Content-Length of 99, a body that ends
  // with the connection reports keep-alive 0, and only status 100 is skipped as interim, while 102
  // is final. Broken chunk framing gives -1, but a body short of its length gives -194. A close
  // before the first byte gives 0, whereas one after "hi" gives -194.
  return {
      {"length, kept alive",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloHTTP/1.1",
       false,
       0,
       200,
       2,
       "hello",
       "HTTP/1.1",
       {1, -1, -1}},
      {"close-delimited 1.0",
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nall of it",
       true,
       0,
       200,
       1,
       "all of it",
       "",
       {0, -1, -1}},
      {"1.0 kept alive",
       "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nKeep-Alive: timeout=5, maxreq=3\r\n"
       "Content-Length: 2\r\n\r\nok",
       false,
       0,
       200,
       1,
       "ok",
       "",
       {1, 4500, 3}},
      {"1.1 close",
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok",
       false,
       0,
       200,
       2,
       "ok",
       "",
       {0, -1, -1}},
      {"keep-alive parameters after",
       "HTTP/1.1 200 OK\r\nconnection: keep-alive\r\n"
       "keep-alive: timeout=10,maxreq=7\r\ncontent-length: 0\r\n\r\n",
       false,
       0,
       200,
       2,
       "",
       "",
       {1, 9500, 7}},
      {"bare LF head",
       "HTTP/1.1 200 OK\nContent-Length: 3\n\nabcdef",
       false,
       0,
       200,
       2,
       "abc",
       "def",
       {1, -1, -1}},
      {"leading blank lines",
       "\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 1\r\n\r\nx",
       false,
       0,
       404,
       2,
       "x",
       "",
       {1, -1, -1}},
      {"chunked",
       "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5;name=value\r\nhello\r\n1A\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nX-Trailer: "
       "yes\r\n\r\nnext",
       false,
       0,
       200,
       2,
       "helloabcdefghijklmnopqrstuvwxyz",
       "next",
       {1, -1, -1}},
      {"chunked bare LF",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\nabc\n0\n\n",
       false,
       0,
       200,
       2,
       "abc",
       "",
       {1, -1, -1}},
      {"chunked bad size",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc",
       true,
       -1,
       200,
       2,
       "",
       "abc",
       {1, -1, -1}},
      {"chunked cut",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc",
       true,
       -1,
       200,
       2,
       "abc",
       "",
       {1, -1, -1}},
      {"length cut",
       "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
       true,
       -194,
       200,
       2,
       "abc",
       "",
       {1, -1, -1}},
      {"204 without length",
       "HTTP/1.1 204 No Content\r\n\r\nHTTP/1.1",
       false,
       0,
       204,
       2,
       "",
       "HTTP/1.1",
       {1, -1, -1}},
      {"304 without length",
       "HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n",
       false,
       0,
       304,
       2,
       "",
       "",
       {1, -1, -1}},
      {"interim 100",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok",
       false,
       0,
       201,
       2,
       "ok",
       "",
       {1, -1, -1}},
      {"other 1xx is final",
       "HTTP/1.1 102 Processing\r\n\r\n",
       false,
       0,
       102,
       2,
       "",
       "",
       {1, -1, -1}},
      {"HTTP/0.9",
       "<html>old style page</html>",
       true,
       0,
       -1,
       0,
       "<html>old style page</html>",
       "",
       {0, -1, -1}},
      {"short HTTP/0.9 closed", "hi", true, -194, -1, 0xFFFF, "", "", {-2, 0, 0}},
      {"closed before a byte", "", true, 0, -1, 0xFFFF, "", "", {-2, 0, 0}},
      {"closed inside the head",
       "HTTP/1.1 200 OK\r\nContent-",
       true,
       -194,
       -1,
       2,
       "",
       "",
       {-2, 0, 0}},
      {"bad status", "HTTP/1.1 2x0 OK\r\n\r\n", false, -1, -1, 2, "", "", {-2, 0, 0}},
      {"gzip",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(gz.size()) +
           "\r\nConnection: close\r\n\r\n" + gz,
       true,
       0,
       200,
       2,
       page,
       "",
       {0, -1, -1}},
      {"x-gzip chunked",
       "HTTP/1.1 200 OK\r\nContent-Encoding: x-gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
           std::string(hex) + "\r\n" + gz + "\r\n0\r\n\r\n",
       false,
       0,
       200,
       2,
       page,
       "",
       {1, -1, -1}},
      {"gzip bad trailer",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + gz_bad,
       true,
       -194,
       200,
       2,
       page,
       "",
       {0, -1, -1}},
      {"deflate zlib",
       "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\n\r\n" + zl,
       true,
       0,
       200,
       2,
       page,
       "",
       {0, -1, -1}},
      {"deflate raw",
       "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\n\r\n" + raw,
       true,
       0,
       200,
       2,
       page,
       "",
       {0, -1, -1}},
  };
}

TEST(ResponseMachine, CannedResponses) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Result r = Feed(Conn({c.bytes}, c.closes));
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.version, c.version);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.unread, c.unread);
    EXPECT_EQ(r.keep_alive, c.keep_alive);
  }
}

TEST(ResponseMachine, EveryCutGivesTheSameResult) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The response in one piece is the reference for all the cuts.
    Result whole = Feed(Conn({c.bytes}, c.closes));
    // Both ends are included, so the first or the last piece is empty once each.
    for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      FakeConnection split = Conn({c.bytes.substr(0, cut), c.bytes.substr(cut)}, c.closes);
      Result r = Feed(split);
      // How much body comes out before an error may depend on where the bytes were cut, so for a
      // failed response it is levelled out. This happens only if the result is the same; a
      // different error still fails the comparison, and a finished body must match exactly.
      if (whole.result != HTTP_BODY_DONE && r.result == whole.result) r.body = whole.body;
      ASSERT_EQ(r, whole) << "cut at " << cut;
    }
    FakeConnection bytes = Conn({}, c.closes);
    for (char ch : c.bytes) bytes.pieces.push_back(std::string(1, ch));
    // The harshest split: a wait between every two bytes, and room for just 7 bytes of body per
    // read.
    Result r = Feed(bytes, 7);
    if (whole.result != HTTP_BODY_DONE && r.result == whole.result) r.body = whole.body;
    EXPECT_EQ(r, whole);
  }
}

TEST(ResponseMachine, HeadFieldsAndTrailers) {
  Result r = Feed(Conn({"HTTP/1.1 200  Fine Thanks\r\nContent-Type: text/html;\r\n"
                        " charset=utf-8\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "1\r\na\r\n0\r\nX-Sum: 1\r\n\r\n"},
                       false));
  EXPECT_EQ(r.result, 0);
  // The folded Content-Type is joined into one line, keeping the blank that began its second half,
  // and the double blank in the status line survives. Trailers are added behind the head's blank
  // line, without the blank line that ends them.
  EXPECT_EQ(r.head,
            "HTTP/1.1 200  Fine Thanks\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Transfer-Encoding: chunked\r\n\r\nX-Sum: 1\r\n");
  EXPECT_EQ(r.content_length, 1);  // the length becomes what was read
}

TEST(ResponseMachine, CookiesAndLimits) {
  Result r = Feed(Conn({"HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nset-cookie: b=2\r\n"
                        "Content-Length: 0\r\n\r\n"},
                       false));
  // Both spellings of the header name reach the callback, in the order received.
  EXPECT_EQ(r.cookies, (std::vector<std::string>{"a=1", "b=2"}));
  r = Feed(Conn({"HTTP/1.1 200 OK\r\nSet-Cookie: refused\r\n\r\n"}, false));
  EXPECT_EQ(r.result, HTTP_RSP_ERR_BAD);

  std::string two_100 =
      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n"
      "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  HttpResponseOptions options = Defaults();
  // With 0 the first 100 is already too many; 2 admits both and lets the final 200 through.
  options.max_interim = 0;
  EXPECT_EQ(Feed(Conn({two_100}, false), 4096, options).result, HTTP_RSP_ERR_TOO_MANY_100);
  options.max_interim = 2;
  r = Feed(Conn({two_100}, false), 4096, options);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.interim, 2);
  options = Defaults();
  options.max_head = 40;
  EXPECT_EQ(Feed(Conn({"HTTP/1.1 200 OK\r\nX-Long: " + std::string(100, 'x') + "\r\n\r\n"}, false),
                 4096, options)
                .result,
            HTTP_RSP_ERR_HEAD_TOO_LONG);
  options = Defaults();
  // The announced 50 bytes are not waited for: the response ends with its head, and what follows
  // is left for the next one.
  options.no_body = true;
  r = Feed(Conn({"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nHTTP/1.1"}, false), 4096, options);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.unread, "HTTP/1.1");
  options = Defaults();
  // The body is handed over still compressed, so it must equal the gzip bytes themselves.
  options.raw_content = true;
  std::string gz = Compress("abc", 31);
  r = Feed(Conn({"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                 std::to_string(gz.size()) + "\r\n\r\n" + gz},
                false),
           4096, options);
  EXPECT_EQ(r.body, gz);
}

// The head's limit holds wherever bytes join the head: its fields, blank
// lines before the status line, the trailers of a chunked body.
TEST(ResponseMachine, TheHeadLimitHoldsOnEveryPath) {
  const std::string chunked_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* name;
    // Given as pieces so that a case can trickle its bytes over several reads.
    std::vector<std::string> pieces;
    int32_t result;
  };
  const Case cases[] = {
      {"a long field", {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(100, 'x') + "\r\n\r\n"},
       HTTP_RSP_ERR_HEAD_TOO_LONG},
      {"blank lines trickled before the status line",
       std::vector<std::string>(60, "\r\n"),
       HTTP_RSP_ERR_HEAD_TOO_LONG},
      {"blank lines in one piece", {std::string(200, '\n')}, HTTP_RSP_ERR_HEAD_TOO_LONG},
      {"long trailers", {chunked_head, "1\r\na\r\n0\r\n", "X-T: " + std::string(20, 't') + "\r\n", "\r\n"},
       HTTP_RSP_ERR_HEAD_TOO_LONG},
      {"many short trailers",
       {chunked_head, "1\r\na\r\n0\r\n", "A: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\nE: 5\r\n\r\n"},
       HTTP_RSP_ERR_HEAD_TOO_LONG},
      {"within the limit", {chunked_head, "1\r\na\r\n0\r\nA: 1\r\n\r\n"}, 0},
  };
  HttpResponseOptions options = Defaults();
  // The chunked head takes 47 bytes, which leaves 17 for trailers. The long trailer needs 27 and
  // five short ones 30, so both go over, while a single 6-byte trailer ends at 53. The trickled
  // blank lines are 2 bytes each but 120 together, so the count has to carry over from read to
  // read.
  options.max_head = 64;
  for (const Case& c : cases)
    EXPECT_EQ(Feed(Conn(c.pieces, false), 4096, options).result, c.result) << c.name;
}

TEST(ResponseMachine, ProxyConnectionOnlyWhenAsked) {
  std::string bytes =
      "HTTP/1.0 200 OK\r\nProxy-Connection: Keep-Alive timeout=3\r\nContent-Length: 0\r\n\r\n";
  // Without the option the proxy's header is ignored, and an HTTP/1.0 response that says nothing
  // else is not kept alive.
  EXPECT_EQ(Feed(Conn({bytes}, false)).keep_alive, (KeepAliveCall{0, -1, -1}));
  HttpResponseOptions options = Defaults();
  options.proxy_keep_alive = true;
  // The parameter may follow the word directly in the same header: timeout=3 becomes 3000 - 500 =
  // 2500, and max stays -1 because none was given.
  EXPECT_EQ(Feed(Conn({bytes}, false), 4096, options).keep_alive, (KeepAliveCall{1, 2500, -1}));
}

}  // namespace
