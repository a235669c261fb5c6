// Content decoders on bodies made by gzip(1) and python3's zlib: gzip and
// x-gzip with and without the optional header fields, deflate zlib-wrapped
// and raw (including a raw stored block that looks like a zlib header), and
// damaged bodies: wrong or cut trailers, cut data, corrupt data, bad magic.
// Every body is fed whole, cut at every byte, in one-byte pieces and read
// through a one-byte buffer: the result must not change.
#include "net/http_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/tests/python_files.h"

namespace {

// Serves its pieces one read at a time, with a wait (no bytes) between
// pieces; the last bytes come with HTTP_BODY_DONE, or the end comes on its
// own read when end_apart is set.
struct PieceSource {
  // Read walks these with piece and at, its position inside the current piece. Empty strings are
  // allowed and hand over nothing, which is how a cut at either end of a body is fed.
  std::vector<std::string> pieces;
  size_t piece = 0;
  size_t at = 0;
  bool waited = false;
  bool end_apart = false;
  // While this is set the last bytes come with HTTP_BODY_MORE, so the failure arrives on a read of
  // its own and takes the place of HTTP_BODY_DONE.
  int32_t failure = 0;  // answered once the pieces are used up, when set

  // Matches the decoder's source callback, with context pointing at the PieceSource. It never
  // hands over more than capacity bytes, never joins two pieces in one read, and keeps answering
  // the end or the failure once the pieces are used up.
  static int32_t Read(void* context, uint8_t* buffer, int32_t capacity, int32_t* count) {
    auto* s = static_cast<PieceSource*>(context);
    *count = 0;
    // Steps past used-up and empty pieces. For "hello ", "", "world" the read after "hello " moves
    // on and answers a wait. The next read skips the empty piece without a second wait, because
    // waited is still set, and hands over "world".
    while (s->piece < s->pieces.size() && s->at == s->pieces[s->piece].size()) {
      ++s->piece;
      s->at = 0;
      if (!s->waited && s->piece < s->pieces.size()) {
        s->waited = true;
        return HTTP_BODY_MORE;
      }
    }
    // Reset only when the read gets past the wait, so the next boundary between pieces gives a
    // wait of its own.
    s->waited = false;
    if (s->piece == s->pieces.size()) return s->failure ? s->failure : HTTP_BODY_DONE;
    const std::string& p = s->pieces[s->piece];
    size_t n = std::min(size_t(capacity), p.size() - s->at);
    memcpy(buffer, p.data() + s->at, n);
    s->at += n;
    *count = int32_t(n);
    // True only in the final piece. A trailing empty piece keeps this false for the real last
    // bytes, so the end then comes apart from them even without end_apart.
    bool last = s->piece + 1 == s->pieces.size() && s->at == p.size();
    if (last && !s->end_apart && !s->failure) {
      // Moves past the final piece, so a further read finds the source used up and answers
      // HTTP_BODY_DONE with no bytes.
      s->piece = s->pieces.size();
      return HTTP_BODY_DONE;
    }
    return HTTP_BODY_MORE;
  }
};

struct Outcome {
  int32_t result;
  std::string body;
  bool operator==(const Outcome& o) const { return result == o.result && body == o.body; }
};

// Lets gtest print a failed comparison as a result and a size instead of dumping kilobytes of
// binary body.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "result " << o.result << ", " << o.body.size() << " bytes";
}

// Drives one decoder to its end and gathers everything it handed out. The source is taken by
// value, so each call starts at the first piece, and the decoder's pointer to it stays good until
// the decoder is freed below. Without a buffer the body is only counted.
Outcome Decode(HttpDecoderKind kind, PieceSource source, int32_t capacity,
               bool with_buffer = true) {
  HttpDecoder* d = Http_NewDecoder(kind, {PieceSource::Read, &source});
  EXPECT_NE(d, nullptr);
  // Starts as HTTP_BODY_MORE, which no case expects, so a decoder that never finishes shows up as
  // a wrong result.
  Outcome out{HTTP_BODY_MORE, {}};
  std::vector<uint8_t> buffer(size_t(capacity) + 1);
  // Bounds the number of reads, since reads without bytes are legal and a decoder stuck on them
  // would otherwise hang the test.
  for (int guard = 0; guard < 1000000; ++guard) {
    // Set to -1 before each read, so a decoder that returns without writing the count fails the
    // range check, on failures too.
    int32_t count = -1;
    int32_t result = Http_DecoderRead(d, with_buffer ? buffer.data() : nullptr, capacity, &count);
    EXPECT_GE(count, 0);
    EXPECT_LE(count, capacity);
    if (with_buffer) {
      // Appended before the result is looked at, because the last bytes may come together with the
      // end or with a failure.
      out.body.append(reinterpret_cast<char*>(buffer.data()), size_t(count));
    } else {
      // Stands in for the bytes that were dropped, so that the body's size can still be compared
      // with a decode that kept them.
      out.body.append(size_t(count), '?');
    }
    if (result != HTTP_BODY_MORE) {
      out.result = result;
      if (result == HTTP_BODY_DONE) {  // stays finished
        EXPECT_EQ(Http_DecoderRead(d, buffer.data(), capacity, &count), HTTP_BODY_DONE);
        EXPECT_EQ(count, 0);
      }
      break;
    }
  }
  Http_FreeDecoder(d);
  return out;
}

PieceSource Whole(const std::string& bytes) {
  return PieceSource{{bytes}};
}

// The same outcome: the same result, and for a complete body the same bytes
// (a damaged one may stop at a different point depending on the pieces).
::testing::AssertionResult Same(const Outcome& a, const Outcome& b) {
  if (a.result != b.result || (a.result == HTTP_BODY_DONE && a.body != b.body)) {
    return ::testing::AssertionFailure() << a << " against " << b;
  }
  return ::testing::AssertionSuccess();
}

// Writes the bodies: payload, gzip(1)'s and python's gzip members, zlib and
// raw deflate, a raw stored block that passes for a zlib header, damaged ones.
const char kMakeBodies[] = R"(
import struct, subprocess, sys, zlib
payload = b"".join(b"line %d of the body, some text to squeeze\n" % i for i in range(110))
payload += bytes(range(256)) * 2
def raw(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()
def trailer(data):
    return struct.pack("<II", zlib.crc32(data) & 0xffffffff, len(data) & 0xffffffff)
def member(flags, extra=b""):
    return b"\x1f\x8b\x08" + bytes([flags]) + b"\0\0\0\0\0\3" + extra
out = {}
out["payload"] = payload
out["gzip_tool"] = subprocess.run(["gzip", "-c", "-n", "-9"], input=payload, capture_output=True, check=True).stdout
out["gzip_plain"] = member(0) + raw(payload) + trailer(payload)
fields = b"\x05\0ABCDE" + b"name.txt\0" + b"a comment\0" + b"\x12\x34"
out["gzip_fields"] = member(0x04 | 0x08 | 0x10 | 0x02, fields) + raw(payload) + trailer(payload)
out["gzip_empty"] = member(0) + raw(b"") + trailer(b"")
good = out["gzip_plain"]
out["gzip_bad_crc"] = good[:-8] + bytes([good[-8] ^ 1]) + good[-7:]
out["gzip_bad_length"] = good[:-1] + bytes([good[-1] ^ 0x40])
out["gzip_cut_trailer"] = good[:-3]
out["gzip_no_trailer"] = good[:-8]
out["gzip_cut_data"] = good[:len(good) // 2]
out["gzip_cut_header"] = good[:7]
out["gzip_reserved_flag"] = member(0x20) + raw(payload) + trailer(payload)
out["gzip_bad_magic"] = b"\x1f\x8c" + good[2:]
out["zlib"] = zlib.compress(payload, 9)
out["raw"] = raw(payload)
out["raw_tiny"] = raw(b"ab")
block = bytes(range(29))
out["stored_block"] = b"\x08\x1d\x00\xe2\xff" + block + raw(b"")
out["stored_payload"] = block
z = bytearray(zlib.compress(payload, 9))
z[len(z) // 3] ^= 0x55
out["zlib_corrupt"] = bytes(z)
z = zlib.compress(payload, 9)
out["zlib_bad_adler"] = z[:-1] + bytes([z[-1] ^ 1])
out["zlib_cut"] = z[:len(z) // 2]
for name, data in out.items():
    open(sys.argv[1] + "/" + name, "wb").write(data)
)";

// The bodies are made once for the suite by one python3 run and read back by name in each test.
// SetUp stops every test with the same message when that run failed, so no test works on empty
// bodies.
class DecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new PythonFiles;
    bool ok = false;
    files_->Run(kMakeBodies, files_->folder(), &ok);
    // Both are needed: the script has to succeed and gzip(1) has to have produced some output.
    made_ = ok && !files_->Read("gzip_tool").empty();
  }
  static void TearDownTestSuite() {
    delete files_;
    files_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(made_) << "python3 with zlib and gzip(1) are needed to make the bodies";
  }
  static std::string Body(const char* name) { return files_->Read(name); }

  static PythonFiles* files_;
  static bool made_;
};
PythonFiles* DecoderTest::files_;
bool DecoderTest::made_;

// One body, the decoder it goes to and how its decode must end. The tests below share the table,
// so a new row is also cut at every byte and fed one byte at a time.
struct Case {
  const char* name;
  HttpDecoderKind kind;
  int32_t result;        // the last read's result
  const char* expected;  // the body's file when whole, else nullptr
};

// In stored_block the first two bytes are 08 1d, or 2077, which is 31 times 67 and so passes
// zlib's header check. Read as raw deflate, they open a stored block whose length is 1d 00, or 29
// bytes, and the raw reading must win. Broken gzip magic or a reserved flag gives
// HTTP_BODY_NOT_GZIP, while a header that is merely cut short is HTTP_BODY_CORRUPT. The complete
// bodies without an expected file are compared with literals in WholeBodies.
const Case kCases[] = {
    {"gzip_tool", HTTP_DECODE_GZIP, HTTP_BODY_DONE, "payload"},
    {"gzip_plain", HTTP_DECODE_GZIP, HTTP_BODY_DONE, "payload"},
    {"gzip_fields", HTTP_DECODE_GZIP, HTTP_BODY_DONE, "payload"},
    {"gzip_empty", HTTP_DECODE_GZIP, HTTP_BODY_DONE, nullptr},
    {"zlib", HTTP_DECODE_DEFLATE, HTTP_BODY_DONE, "payload"},
    {"raw", HTTP_DECODE_DEFLATE, HTTP_BODY_DONE, "payload"},
    {"stored_block", HTTP_DECODE_DEFLATE, HTTP_BODY_DONE, "stored_payload"},
    {"gzip_bad_crc", HTTP_DECODE_GZIP, HTTP_BODY_CORRUPT, nullptr},
    {"gzip_bad_length", HTTP_DECODE_GZIP, HTTP_BODY_CORRUPT, nullptr},
    {"gzip_cut_trailer", HTTP_DECODE_GZIP, HTTP_BODY_CORRUPT, nullptr},
    {"gzip_no_trailer", HTTP_DECODE_GZIP, HTTP_BODY_CORRUPT, nullptr},
    {"gzip_cut_data", HTTP_DECODE_GZIP, HTTP_BODY_CORRUPT, nullptr},
    {"gzip_cut_header", HTTP_DECODE_GZIP, HTTP_BODY_CORRUPT, nullptr},
    {"gzip_reserved_flag", HTTP_DECODE_GZIP, HTTP_BODY_NOT_GZIP, nullptr},
    {"gzip_bad_magic", HTTP_DECODE_GZIP, HTTP_BODY_NOT_GZIP, nullptr},
    {"zlib_corrupt", HTTP_DECODE_DEFLATE, HTTP_BODY_CORRUPT, nullptr},
    {"zlib_bad_adler", HTTP_DECODE_DEFLATE, HTTP_BODY_CORRUPT, nullptr},
    {"zlib_cut", HTTP_DECODE_DEFLATE, HTTP_BODY_CORRUPT, nullptr},
    {"raw_tiny", HTTP_DECODE_DEFLATE, HTTP_BODY_DONE, nullptr},
};

// The payload is 5132 bytes, 4620 of text and 512 of byte values, so with a 4096-byte buffer it
// takes at least two reads.
TEST_F(DecoderTest, WholeBodies) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Outcome whole = Decode(c.kind, Whole(Body(c.name)), 4096);
    EXPECT_EQ(whole.result, c.result);
    if (c.expected) {
      EXPECT_EQ(whole.body, Body(c.expected));
    }
  }
  EXPECT_EQ(Decode(HTTP_DECODE_DEFLATE, Whole(Body("raw_tiny")), 16).body, "ab");
  EXPECT_EQ(Decode(HTTP_DECODE_GZIP, Whole(Body("gzip_empty")), 16).body, "");
}

// A damaged body may hand out what decoded before the damage, but never more
// than the payload's front.
TEST_F(DecoderTest, DamagedBodiesDeliverOnlyTheFront) {
  std::string payload = Body("payload");
  for (const Case& c : kCases) {
    if (c.result == HTTP_BODY_DONE) continue;
    SCOPED_TRACE(c.name);
    Outcome o = Decode(c.kind, Whole(Body(c.name)), 4096);
    // A changed byte in the middle of the stream can decode to wrong bytes before anything
    // notices, so this body's output need not match the payload.
    if (std::string(c.name) != "zlib_corrupt") {
      // substr stops at the payload's end, so output longer than the payload fails here as well.
      EXPECT_EQ(o.body, payload.substr(0, o.body.size()));
    }
  }
}

TEST_F(DecoderTest, EveryCutGivesTheSameResult) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string body = Body(c.name);
    Outcome whole = Decode(c.kind, Whole(body), 4096);
    // Both ends are included: cut 0 puts an empty piece first, and a cut at the full size puts one
    // last.
    for (size_t cut = 0; cut <= body.size(); ++cut) {
      PieceSource split{{body.substr(0, cut), body.substr(cut)}};
      // Odd cuts get the end on a read of its own and even ones with the last bytes, so both ways
      // of ending are tried across the whole body.
      split.end_apart = cut % 2 == 1;
      Outcome o = Decode(c.kind, split, 4096);
      ASSERT_TRUE(Same(o, whole)) << "cut at " << cut;
    }
  }
}

TEST_F(DecoderTest, OneBytePiecesAndOneByteBuffers) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string body = Body(c.name);
    Outcome whole = Decode(c.kind, Whole(body), 4096);
    // The source waits between all of these pieces, so the decoder also has to resume from a read
    // without bytes at every position of the header, data and trailer.
    PieceSource bytes;
    for (char ch : body) bytes.pieces.push_back(std::string(1, ch));
    EXPECT_TRUE(Same(Decode(c.kind, bytes, 4096), whole));
    EXPECT_TRUE(Same(Decode(c.kind, Whole(body), 1), whole));
    EXPECT_TRUE(Same(Decode(c.kind, Whole(body), 1000), whole));
    // A null buffer makes the decoder drop its output but still count it. The sizes are compared
    // for damaged bodies too, which Same does not do.
    Outcome dropped = Decode(c.kind, Whole(body), 777, false);
    EXPECT_EQ(dropped.result, whole.result);
    EXPECT_EQ(dropped.body.size(), whole.body.size());
  }
}

// Half a body arrives and then the source fails. The decoder must hand on the source's own code
// and not report the cut as HTTP_BODY_CORRUPT, which is what the same half gives when the source
// ends normally.
TEST_F(DecoderTest, SourceFailuresPassThrough) {
  for (HttpDecoderKind kind : {HTTP_DECODE_GZIP, HTTP_DECODE_DEFLATE, HTTP_DECODE_IDENTITY}) {
    std::string body = Body(kind == HTTP_DECODE_GZIP ? "gzip_plain" : "zlib");
    PieceSource failing{{body.substr(0, body.size() / 2)}};
    failing.failure = -193;
    EXPECT_EQ(Decode(kind, failing, 4096).result, -193);
  }
}

// The empty piece in the middle must not end the body early, and the 11 bytes need at least three
// reads through a 4-byte buffer.
TEST(IdentityDecoder, HandsRawBytesThrough) {
  PieceSource source{{"hello ", "", "world"}};
  Outcome o = Decode(HTTP_DECODE_IDENTITY, source, 4);
  EXPECT_EQ(o.result, HTTP_BODY_DONE);
  EXPECT_EQ(o.body, "hello world");
  EXPECT_EQ(Decode(HTTP_DECODE_IDENTITY, PieceSource{{}}, 4).body, "");
  // A body without a single byte counts as complete for the compressed kinds as well, whereas
  // gzip_cut_header, with seven bytes, is corrupt.
  EXPECT_EQ(Decode(HTTP_DECODE_DEFLATE, PieceSource{{}}, 4), (Outcome{HTTP_BODY_DONE, ""}));
  EXPECT_EQ(Decode(HTTP_DECODE_GZIP, PieceSource{{}}, 4), (Outcome{HTTP_BODY_DONE, ""}));
}

// The match ignores case and covers the whole name, so "gzip2" is not taken for gzip. Unknown and
// empty names fall back to identity.
TEST(DecoderKind, NamesContentCodings) {
  struct {
    const char* text;
    HttpDecoderKind kind;
  } const cases[] = {{"gzip", HTTP_DECODE_GZIP},       {"X-GZIP", HTTP_DECODE_GZIP},
                     {"Deflate", HTTP_DECODE_DEFLATE}, {"identity", HTTP_DECODE_IDENTITY},
                     {"gzip2", HTTP_DECODE_IDENTITY},  {"", HTTP_DECODE_IDENTITY}};
  for (const auto& c : cases) {
    EXPECT_EQ(Http_DecoderKindFor(c.text, int32_t(strlen(c.text))), c.kind) << c.text;
  }
  // The given length decides and not the terminator: the first four bytes of "gzipped" are "gzip".
  EXPECT_EQ(Http_DecoderKindFor("gzipped", 4), HTTP_DECODE_GZIP);
}

}  // namespace
