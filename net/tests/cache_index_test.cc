// The cache index file's bytes: record lengths, exact layout, the digest
// check and every way a record can be malformed.
#include "net/cache_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds index records from plain strings, writes them into a byte buffer and checks the result
// word by word at fixed offsets, then reads it back or damages it and expects a refusal. Spans
// only borrow the strings held in a Texts, so that object has to outlive each record made from it.
// Record tests work on the bare record; the file tests put a header in front, and that has to be
// sealed after the record bytes are in place, because its digest covers them.
CacheIndexSpan Span(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size())};
}

// Copies by the span's own length, so no terminator is needed. Call it only on spans from a
// successful read: a negative length would turn into a huge size.
std::string Text(CacheIndexSpan span) {
  return std::string(reinterpret_cast<const char*>(span.bytes), size_t(span.length));
}

// Assembles the word byte by byte, so unaligned offsets work. The top byte is widened to unsigned
// before its shift, since a promoted int would be shifted into its sign bit.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

// Least significant byte first, matching Word: 0xFFFFFFF8 is stored as F8 FF FF FF.
void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// The defaults take 9, 0, 5, 29 and 19 bytes, so a record is 80 + 62 = 142 bytes, padded to 144.
struct Texts {
  std::string url = "http://a/";
  std::string post;
  bool has_post = false;
  std::string etag = "\"abc\"";
  std::string last_modified = "Sun, 06 Nov 1994 08:49:37 GMT";
  std::string path = "/cache/00000001.dcf";
};

// The spans point into t, so a temporary Texts must not outlive the full expression it is used in.
CacheIndexRecord MakeRecord(const Texts& t) {
  CacheIndexRecord r{};
  r.method = t.has_post ? 3 : 1;
  r.date = {20000, 1234};
  r.body_length = 500;
  r.content_length = 500;
  r.header_length = 120;
  r.type_id = 10;
  r.partial = 1;
  r.via_proxy = 0;
  r.expiry = {20001, 99};
  r.expiry_kind = 1;
  r.file_number = 1;
  r.cert_length = 0;
  r.url = Span(t.url);
  r.has_post = t.has_post;
  r.post_kind = 2;
  r.post_encoding = 1;
  r.post = Span(t.post);
  r.etag = Span(t.etag);
  r.last_modified = Span(t.last_modified);
  r.path = Span(t.path);
  return r;
}

std::vector<uint8_t> Written(const CacheIndexRecord& r) {
  // The 0xAA fill makes a byte the writer skips show up; with a zero fill, unwritten padding would
  // pass unnoticed.
  std::vector<uint8_t> bytes(size_t(Cache_RecordLengthOf(&r)), 0xAA);
  Cache_WriteIndexRecord(&r, bytes.data());
  return bytes;
}

TEST(CacheIndex, RecordLengthsArePaddedToEight) {
  // The five lengths are added to the fixed 80 bytes and rounded up to a multiple of 8, so 80 + 8
  // + 17 = 105 gives 112. A negative length answers -1, and so does a sum beyond int32_t, as
  // 0x7FFFFFF0 + 100 + 80 is.
  struct Case {
    int32_t k, p, e, l, n, expected;
  } cases[] = {
      {10, 0, 8, 0, 27, 128},  // 125 up to 128
      {0, 0, 0, 0, 0, 80},
      {1, 0, 0, 0, 0, 88},
      {8, 17, 0, 0, 0, 112},  // a POST of 5 bytes: P = 17
      {-1, 0, 0, 0, 0, -1},
      {0x7FFFFFF0, 0, 0, 0, 100, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Cache_IndexRecordLength(c.k, c.p, c.e, c.l, c.n), c.expected) << c.k << " " << c.n;
}

TEST(CacheIndex, RecordBytesAreExactAndRoundTrip) {
  Texts t;
  t.has_post = true;
  t.post = "a=1&b";
  CacheIndexRecord r = MakeRecord(t);
  std::vector<uint8_t> bytes = Written(r);
  // The POST section is three words and the body: 12 + 5 = 17. In all 80 + 9 + 17 + 5 + 29 + 19 =
  // 159, which leaves one padding byte.
  const size_t used = 80 + t.url.size() + 17 + t.etag.size() + t.last_modified.size() + t.path.size();
  ASSERT_EQ(bytes.size(), (used + 7) / 8 * 8);
  // The first word counts the padding too.
  EXPECT_EQ(Word(bytes, 0), bytes.size());
  EXPECT_EQ(Word(bytes, 4), 3u);
  EXPECT_EQ(Word(bytes, 8), 20000u);
  EXPECT_EQ(Word(bytes, 12), 1234u);
  EXPECT_EQ(Word(bytes, 16), 500u);
  EXPECT_EQ(Word(bytes, 24), 120u);
  EXPECT_EQ(Word(bytes, 28), 10u);
  EXPECT_EQ(Word(bytes, 32), 1u);
  EXPECT_EQ(Word(bytes, 48), 1u);
  EXPECT_EQ(Word(bytes, 56), t.url.size());
  EXPECT_EQ(Word(bytes, 60), 17u);
  // The URL ends at 89, so this third word of the POST section sits at the odd offset 97.
  EXPECT_EQ(Word(bytes, 80 + t.url.size() + 8), 5u);  // the body's own length word
  EXPECT_EQ(std::string(bytes.begin() + 80, bytes.begin() + 80 + long(t.url.size())), t.url);
  for (size_t i = used; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << "padding at " << i;

  CacheIndexRecord back;
  ASSERT_EQ(Cache_ReadIndexRecord(bytes.data(), int32_t(bytes.size()), &back),
            int32_t(bytes.size()));
  EXPECT_EQ(back.method, 3);
  EXPECT_EQ(back.date.days, 20000);
  EXPECT_EQ(back.expiry.milliseconds, 99);
  EXPECT_EQ(back.content_length, 500);
  EXPECT_EQ(back.partial, 1);
  EXPECT_EQ(back.has_post, 1);
  EXPECT_EQ(back.post_kind, 2u);
  EXPECT_EQ(Text(back.post), t.post);
  EXPECT_EQ(Text(back.url), t.url);
  EXPECT_EQ(Text(back.etag), t.etag);
  EXPECT_EQ(Text(back.last_modified), t.last_modified);
  EXPECT_EQ(Text(back.path), t.path);
}

TEST(CacheIndex, EmptyIndexIsMagicAndDigestOfNothing) {
  // Left uninitialised, so both the magic and the digest have to come from the seal.
  uint8_t file[CACHE_INDEX_HEADER];
  Cache_SealIndex(file, sizeof file);
  const uint8_t md5_empty[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                 0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
  EXPECT_EQ(memcmp(file, kCacheIndexMagic, 8), 0);
  EXPECT_EQ(memcmp(file + 8, md5_empty, 16), 0);
  int32_t stage = 0;
  EXPECT_EQ(Cache_CheckIndex(file, sizeof file, &stage), 0);
}

TEST(CacheIndex, AnyChangedByteOrShortFileIsRejected) {
  Texts t;
  CacheIndexRecord r = MakeRecord(t);
  std::vector<uint8_t> record = Written(r);
  std::vector<uint8_t> file(CACHE_INDEX_HEADER);
  file.insert(file.end(), record.begin(), record.end());
  Cache_SealIndex(file.data(), int32_t(file.size()));
  int32_t stage = 0;
  ASSERT_EQ(Cache_CheckIndex(file.data(), int32_t(file.size()), &stage), 0);
  // One flipped bit at every offset. The first 8 bytes fail as magic; the later ones are either
  // the stored digest or data it covers, so they fail at the digest stage.
  for (size_t i = 0; i < file.size(); ++i) {
    std::vector<uint8_t> changed = file;
    changed[i] ^= 0x01;
    EXPECT_EQ(Cache_CheckIndex(changed.data(), int32_t(changed.size()), &stage), -1) << i;
    EXPECT_EQ(stage, i < 8 ? CACHE_CHECK_HEADER : CACHE_CHECK_DIGEST) << i;
  }
  // One byte less than the 8 of magic and 16 of digest.
  EXPECT_EQ(Cache_CheckIndex(file.data(), 23, &stage), -1);
  EXPECT_EQ(stage, CACHE_CHECK_HEADER);
  EXPECT_EQ(Cache_CheckIndex(file.data(), int32_t(file.size()) - 1, &stage), -1);
}

TEST(CacheIndex, MalformedRecordsAreRefused) {
  Texts t;
  t.has_post = true;
  t.post = "xy";
  const std::vector<uint8_t> good = Written(MakeRecord(t));
  const size_t post_at = 80 + t.url.size();
  // Each case overwrites one word of a 160-byte record whose contents sum to 156. Length 168 runs
  // past the buffer and 152 is below the sum; the huge URL length would overflow a plain int32_t
  // sum; a body length of 3 contradicts a POST section of 12 + 2 bytes.
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"record length too long", 0, uint32_t(good.size() + 8)},
      {"record length not the sum", 0, uint32_t(good.size() - 8)},
      {"negative record length", 0, 0xFFFFFFF8u},
      {"negative url length", 56, 0xFFFFFFFFu},
      {"negative post length", 60, 0xFFFFFFFFu},
      {"negative etag length", 64, 0xFFFFFFFFu},
      {"negative body length", 16, 0x80000000u},
      {"negative header length", 24, 0xFFFFFFFFu},
      {"negative chain length", 76, 0xFFFFFFFFu},
      {"post body length disagrees", post_at + 8, 3},
      {"huge url", 56, 0x7FFFFFF0u},
  };
  for (const Case& c : cases) {
    // A fresh copy per case, so each refusal has a single cause.
    std::vector<uint8_t> bad = good;
    PutWord(bad, c.at, c.value);
    CacheIndexRecord out;
    EXPECT_EQ(Cache_ReadIndexRecord(bad.data(), int32_t(bad.size()), &out), -1) << c.what;
  }
  // A POST section shorter than its three words.
  Texts small;
  std::vector<uint8_t> bytes = Written(MakeRecord(small));
  PutWord(bytes, 60, 4);
  // The URL drops from 9 to 5 as the POST section rises from 0 to 4, so the total still fits and
  // only the section's 12-byte minimum can refuse it.
  PutWord(bytes, 56, uint32_t(small.url.size()) - 4);  // keeps the sum
  CacheIndexRecord out;
  EXPECT_EQ(Cache_ReadIndexRecord(bytes.data(), int32_t(bytes.size()), &out), -1);
  // Every cut of a good record is refused.
  for (size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_EQ(Cache_ReadIndexRecord(good.data(), int32_t(cut), &out), -1) << cut;
}

}  // namespace
