// The cache index file: checking, reading and writing its records.
#include "net/cache_index.h"

#include <cstring>

#include "crypto/digest.h"

// Turns cache index records into bytes and back, and checks and stamps the header in front of
// them. To read, Cache_CheckIndex runs once over the whole file, then Cache_ReadIndexRecord
// repeatedly on the bytes that are left, each answer telling how far to step. To write, each
// record is sized by Cache_RecordLengthOf and filled by Cache_WriteIndexRecord, and
// Cache_SealIndex comes last because its digest covers the records. Both directions measure with
// Cache_IndexRecordLength, so a record has the same size written and read.
const uint8_t kCacheIndexMagic[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x02, 0x00, 0x00};

namespace {

// Offsets of the fixed words of a record.
enum : int32_t {
  // Reader and writer share these offsets. Changing one keeps the two in step but makes index
  // files already on disk unreadable.
  AT_LENGTH = 0,
  AT_METHOD = 4,
  AT_DATE_DAYS = 8,
  AT_DATE_MS = 12,
  AT_BODY = 16,
  AT_CONTENT_LENGTH = 20,
  AT_HEADER = 24,
  AT_TYPE = 28,
  AT_PARTIAL = 32,
  AT_PROXY = 36,
  AT_EXPIRY_DAYS = 40,
  AT_EXPIRY_MS = 44,
  AT_EXPIRY_KIND = 48,
  AT_FILE_NUMBER = 52,
  AT_URL_LENGTH = 56,
  AT_POST_LENGTH = 60,
  AT_ETAG_LENGTH = 64,
  AT_LAST_MODIFIED_LENGTH = 68,
  AT_PATH_LENGTH = 72,
  AT_CERT_LENGTH = 76,
};

// Stores the lowest byte first whatever the host's byte order, and the place need not be aligned:
// 0x00000218 becomes 18 02 00 00.
void Put32(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
  at[2] = uint8_t(value >> 16);
  at[3] = uint8_t(value >> 24);
}

// Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more does not fit
// a signed int shifted by 24. FF FF FF FF comes back as -1.
int32_t Get32(const uint8_t* at) {
  return int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 |
                 uint32_t(at[3]) << 24);
}

// Rounds up in 64 bits, so the sum cannot wrap before the caller compares it with INT32_MAX: 81
// becomes 88, and 88 stays 88.
int64_t Align(int64_t n) {
  return (n + CACHE_RECORD_ALIGN - 1) / CACHE_RECORD_ALIGN * CACHE_RECORD_ALIGN;
}

// Returns the place after the copied bytes, so calls chain. A length of 0 skips memcpy, which lets
// an absent text have null bytes.
uint8_t* PutSpan(uint8_t* at, const uint8_t* bytes, int32_t length) {
  if (length > 0) memcpy(at, bytes, size_t(length));
  return at + length;
}

}  // namespace

int32_t Cache_IndexRecordLength(int32_t url_length, int32_t post_length, int32_t etag_length,
                                int32_t last_modified_length, int32_t path_length) {
  if (url_length < 0 || post_length < 0 || etag_length < 0 || last_modified_length < 0 ||
      path_length < 0)
    return -1;
  // Texts of 20, 0, 5, 29 and 15 bytes give 80 + 69 = 149, padded to 152. Widening the first term
  // makes the whole sum 64-bit.
  int64_t n = Align(int64_t(CACHE_RECORD_FIXED) + url_length + post_length + etag_length +
                    last_modified_length + path_length);
  return n > INT32_MAX ? -1 : int32_t(n);
}

int32_t Cache_RecordLengthOf(const CacheIndexRecord* r) {
  // A POST section with an empty body still takes its 12 fixed bytes; without has_post it takes
  // none.
  int32_t post = r->has_post ? CACHE_POST_SECTION_FIXED + r->post.length : 0;
  return Cache_IndexRecordLength(r->url.length, post, r->etag.length, r->last_modified.length,
                                 r->path.length);
}

int32_t Cache_CheckIndex(const uint8_t* bytes, int32_t length, int32_t* out_stage) {
  *out_stage = CACHE_CHECK_HEADER;
  // The length is tested first, so neither memcmp nor the subtraction below meets a buffer shorter
  // than the header.
  if (length < CACHE_INDEX_HEADER || memcmp(bytes, kCacheIndexMagic, sizeof kCacheIndexMagic))
    return CACHE_INDEX_MALFORMED;
  *out_stage = CACHE_CHECK_DIGEST;
  Md5State md5;
  uint8_t digest[CACHE_INDEX_DIGEST_SIZE];
  Crypt_Md5Init(&md5);
  Crypt_Md5Update(&md5, bytes + CACHE_INDEX_HEADER, uint32_t(length - CACHE_INDEX_HEADER));
  Crypt_Md5Final(&md5, digest);
  return memcmp(digest, bytes + CACHE_INDEX_DIGEST_OFFSET, sizeof digest) ? CACHE_INDEX_MALFORMED
                                                                          : CACHE_INDEX_OK;
}

int32_t Cache_ReadIndexRecord(const uint8_t* bytes, int32_t length, CacheIndexRecord* out) {
  *out = CacheIndexRecord{};
  // The fixed words may be read only once 80 bytes are known to be there. A malformed answer can
  // leave out partly filled, so only a returned length makes it usable.
  if (length < CACHE_RECORD_FIXED) return CACHE_INDEX_MALFORMED;
  const int32_t record_length = Get32(bytes + AT_LENGTH);
  const int32_t k = Get32(bytes + AT_URL_LENGTH);
  const int32_t p = Get32(bytes + AT_POST_LENGTH);
  const int32_t e = Get32(bytes + AT_ETAG_LENGTH);
  const int32_t l = Get32(bytes + AT_LAST_MODIFIED_LENGTH);
  const int32_t n = Get32(bytes + AT_PATH_LENGTH);
  out->body_length = Get32(bytes + AT_BODY);
  out->header_length = Get32(bytes + AT_HEADER);
  out->cert_length = Get32(bytes + AT_CERT_LENGTH);
  if (record_length < 0 || out->body_length < 0 || out->header_length < 0 ||
      out->cert_length < 0 || record_length > length)
    return CACHE_INDEX_MALFORMED;
  // Negative text lengths make this -1, which no record length equals.
  if (Cache_IndexRecordLength(k, p, e, l, n) != record_length ||
      record_length - CACHE_RECORD_FIXED < k)
    return CACHE_INDEX_MALFORMED;
  out->method = Get32(bytes + AT_METHOD);
  out->date = {Get32(bytes + AT_DATE_DAYS), Get32(bytes + AT_DATE_MS)};
  out->content_length = Get32(bytes + AT_CONTENT_LENGTH);
  out->type_id = Get32(bytes + AT_TYPE);
  out->partial = Get32(bytes + AT_PARTIAL) != 0;
  out->via_proxy = Get32(bytes + AT_PROXY) != 0;
  out->expiry = {Get32(bytes + AT_EXPIRY_DAYS), Get32(bytes + AT_EXPIRY_MS)};
  out->expiry_kind = Get32(bytes + AT_EXPIRY_KIND);
  out->file_number = Get32(bytes + AT_FILE_NUMBER);
  const uint8_t* at = bytes + CACHE_RECORD_FIXED;
  out->url = {at, k};
  at += k;
  // The length test above already places all five texts inside the record, so a section of 12
  // bytes or more has readable words. For a 5-byte body p is 17 and the inner length word must be
  // 5.
  if (p > 0) {
    // The section's own length word must agree with its size.
    if (p < CACHE_POST_SECTION_FIXED || Get32(at + 8) != p - CACHE_POST_SECTION_FIXED)
      return CACHE_INDEX_MALFORMED;
    out->has_post = 1;
    out->post_kind = uint32_t(Get32(at));
    out->post_encoding = uint32_t(Get32(at + 4));
    out->post = {at + CACHE_POST_SECTION_FIXED, p - CACHE_POST_SECTION_FIXED};
    at += p;
  }
  out->etag = {at, e};
  at += e;
  out->last_modified = {at, l};
  at += l;
  out->path = {at, n};
  // The step to the next record, padding included. It is at least 80, so a caller's loop moves on
  // each time.
  return record_length;
}

void Cache_WriteIndexRecord(const CacheIndexRecord* r, uint8_t* out) {
  const int32_t record_length = Cache_RecordLengthOf(r);
  // Clearing first leaves zeros in the padding after the path, so the digest does not depend on
  // what the buffer held before.
  memset(out, 0, size_t(record_length));
  Put32(out + AT_LENGTH, uint32_t(record_length));
  Put32(out + AT_METHOD, uint32_t(r->method));
  Put32(out + AT_DATE_DAYS, uint32_t(r->date.days));
  Put32(out + AT_DATE_MS, uint32_t(r->date.milliseconds));
  Put32(out + AT_BODY, uint32_t(r->body_length));
  Put32(out + AT_CONTENT_LENGTH, uint32_t(r->content_length));
  Put32(out + AT_HEADER, uint32_t(r->header_length));
  Put32(out + AT_TYPE, uint32_t(r->type_id));
  Put32(out + AT_PARTIAL, r->partial ? 1 : 0);
  Put32(out + AT_PROXY, r->via_proxy ? 1 : 0);
  Put32(out + AT_EXPIRY_DAYS, uint32_t(r->expiry.days));
  Put32(out + AT_EXPIRY_MS, uint32_t(r->expiry.milliseconds));
  Put32(out + AT_EXPIRY_KIND, uint32_t(r->expiry_kind));
  Put32(out + AT_FILE_NUMBER, uint32_t(r->file_number));
  Put32(out + AT_URL_LENGTH, uint32_t(r->url.length));
  Put32(out + AT_POST_LENGTH,
        r->has_post ? uint32_t(CACHE_POST_SECTION_FIXED + r->post.length) : 0u);
  Put32(out + AT_ETAG_LENGTH, uint32_t(r->etag.length));
  Put32(out + AT_LAST_MODIFIED_LENGTH, uint32_t(r->last_modified.length));
  Put32(out + AT_PATH_LENGTH, uint32_t(r->path.length));
  Put32(out + AT_CERT_LENGTH, uint32_t(r->cert_length));
  // The texts go out in the order the reader walks them. The record stores lengths and no offsets,
  // so another order here would make the reader cut them in the wrong places.
  uint8_t* at = PutSpan(out + CACHE_RECORD_FIXED, r->url.bytes, r->url.length);
  if (r->has_post) {
    Put32(at, r->post_kind);
    Put32(at + 4, r->post_encoding);
    Put32(at + 8, uint32_t(r->post.length));
    at = PutSpan(at + CACHE_POST_SECTION_FIXED, r->post.bytes, r->post.length);
  }
  at = PutSpan(at, r->etag.bytes, r->etag.length);
  at = PutSpan(at, r->last_modified.bytes, r->last_modified.length);
  PutSpan(at, r->path.bytes, r->path.length);
}

// Needs final records and a length of at least 24. The digest's own bytes lie before the hashed
// range, so it can be written in place.
void Cache_SealIndex(uint8_t* bytes, int32_t length) {
  memcpy(bytes, kCacheIndexMagic, sizeof kCacheIndexMagic);
  Md5State md5;
  Crypt_Md5Init(&md5);
  Crypt_Md5Update(&md5, bytes + CACHE_INDEX_HEADER, uint32_t(length - CACHE_INDEX_HEADER));
  Crypt_Md5Final(&md5, bytes + CACHE_INDEX_DIGEST_OFFSET);
}
