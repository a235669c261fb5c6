// Feeds arbitrary bytes to the DER readers and the certificate parser. Every
// reader must stay inside the bytes it was given and report no more than it
// had; a parsed certificate's spans must lie inside the input, and walking
// its names, alternative names and distribution points must end. Any breach
// traps.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "base/mem.h"
#include "crypto/der.h"
#include "crypto/rsa.h"
#include "crypto/x509.h"

namespace {

// Puts one fuzzer input through three passes that share the bounds g_begin and g_end: a recursive
// walk over its DER elements, a try of each single reader on the same bytes, and a full
// certificate parse. The entry point sets the bounds before the passes, because Inside compares
// every reported span with them. A negative or failing result from a reader is a normal refusal
// and ends or skips that part; Check aborts only when a reported success breaks a rule.
const uint8_t* g_begin;
const uint8_t* g_end;

void Check(bool ok) {
  if (!ok) std::abort();
}

// An empty span passes with any pointer, null included, so absent fields need no special case; a
// negative length aborts.
void Inside(const uint8_t* p, int64_t n) {
  Check(n >= 0 && (n == 0 || (p >= g_begin && p + n <= g_end)));
}

// Reads every element of a span, descending into constructed ones.
void Walk(const uint8_t* p, int32_t n, int depth) {
  // The depth limit bounds the recursion, since nested constructed elements could otherwise
  // exhaust the stack.
  while (n > 0 && depth < 24) {
    int32_t tag, length;
    const int32_t h = Der_ReadHeader(p, n, &tag, &length);
    if (h < 0) return;
    // Summed in 64 bits so a huge length cannot wrap past the test. For 30 03 02 01 05, h is 2 and
    // length 3, so 5 <= 5 holds and the inner walk gets 3 bytes.
    Check(int64_t(h) + length <= n);
    Inside(p + h, length);
    if (tag & DER_CONSTRUCTED) Walk(p + h, length, depth + 1);
    p += h + length;
    n -= h + length;
  }
}

void Readers(const uint8_t* p, int32_t n) {
  const uint8_t* span;
  int32_t length, flag;
  uint32_t id;
  DerAttribute attr;
  int32_t used;
  if ((used = Der_ReadInteger(p, n, &span, &length, &flag)) >= 0)
    Check(used <= n), Inside(span, length);
  if ((used = Der_ReadUnsignedInteger(p, n, &span, &length)) >= 0)
    Check(used <= n && length > 0), Inside(span, length);
  // The length here counts bits, so it is rounded up to bytes: 9 bits give (9 + 7) / 8 = 2.
  if ((used = Der_ReadBitString(p, n, &span, &length)) >= 0)
    Check(used <= n), Inside(span, (length + 7) / 8);
  if ((used = Der_ReadAlgorithmId(p, n, &id)) >= 0) Check(used <= n);
  if ((used = Der_ReadDigestInfo(p, n, &id, &span, &length)) >= 0)
    Check(used <= n), Inside(span, length);
  if ((used = Der_ReadAttribute(p, n, &attr)) >= 0) {
    Check(used <= n);
    Inside(attr.oid, attr.oid_length);
    Inside(attr.value, attr.value_length);
  }
  RsaKey key;
  Crypt_RsaKeyInit(&key, 0);
  if (Der_ReadRsaPrivateKey(p, n, &key) >= 0)
    for (const RsaPart& part : key.parts) Inside(part.bytes, part.length);
  // Initialised again so the public read does not start from what the private read left in the
  // key.
  Crypt_RsaKeyInit(&key, 0);
  if (Der_ReadRsaPublicKey(p, n, &key) >= 0) {
    Inside(key.parts[RSA_N].bytes, key.parts[RSA_N].length);
    // Re-encoding what was read measures and writes the same size.
    const int32_t size = Der_WriteRsaPublicKey(&key, nullptr);
    // The measured size must fit the buffer before the second call writes; larger keys are only
    // measured.
    if (size > 0 && size < 4096) {
      uint8_t out[4096];
      Check(Der_WriteRsaPublicKey(&key, out) == size);
    }
  }
  Der_LookupOid(p, n);
  TimeValue t;
  // A day has 24 * 60 * 60 * 1000 = 86400000 milliseconds, so 86399999 is the largest value
  // accepted.
  for (int32_t tag : {DER_TAG_UTC_TIME, DER_TAG_GENERALIZED_TIME})
    if (X509_ParseTime(tag, p, n < 20 ? n : 20, &t)) Check(t.milliseconds >= 0 && t.milliseconds < 86400000);
}

void Names(NameIter* iter) {
  Inside(iter->name, iter->length);
  for (int32_t filter :
       {int32_t(DER_ATTR_ANY), int32_t(DER_ATTR_COMMON_NAME), int32_t(DER_ATTR_UNKNOWN)}) {
    if (!X509_NameIterInit(iter, filter)) continue;
    const uint8_t* value;
    int steps = 0;
    for (int32_t n; (n = X509_NameIterNext(iter, &value)) >= 0; steps++) {
      Inside(value, n);
      // Turns an iteration that never ends into an abort: steps reaches 100000 at the 100001st
      // value.
      Check(steps < 100000);
    }
  }
}

void Certificate_(const uint8_t* p, int32_t n) {
  // Made on the first call, after the entry point has set up the heap, then reused, so each parse
  // runs over what earlier inputs left.
  static Certificate* cert = X509_NewCert(1);
  Check(cert != nullptr);
  if (X509_ParseCert(cert, p, n) != 0) return;
  Inside(cert->der, cert->der_length);
  Inside(cert->tbs, cert->tbs_length);
  Inside(cert->signature, cert->signature_length);
  const uint8_t* serial = nullptr;
  const int32_t serial_length = X509_GetCertSerial(cert, &serial);
  Inside(serial, serial_length);
  Check(cert->version >= 1 && cert->version <= 3);
  Check(cert->not_before.milliseconds >= 0 && cert->not_before.milliseconds < 86400000);
  Names(&cert->issuer);
  Names(&cert->subject);
  // The answer is ignored; the call only exercises the comparison on two parsed names.
  X509_NameEquals(&cert->issuer, cert->subject.name, cert->subject.length);
  // Checked before the loop, which uses the count to index crl_points.
  Check(cert->crl_point_count >= 0 && cert->crl_point_count <= 4);
  for (int i = 0; i < cert->crl_point_count; i++) {
    CrlDistributionPoint& dp = cert->crl_points[i];
    if (dp.kind == 1) Inside(dp.general_name, dp.general_name_length);
    const uint8_t* value;
    for (int32_t len; (len = X509_NameIterNext(&dp.relative, &value)) >= 0;) Inside(value, len);
  }
  Check(cert->policy.qualifier_count >= 0 && cert->policy.qualifier_count <= 4);
  for (int i = 0; i < cert->policy.qualifier_count; i++) {
    Inside(cert->policy.qualifiers[i].first, cert->policy.qualifiers[i].first_length);
    Inside(cert->policy.qualifiers[i].second, cert->policy.qualifiers[i].second_length);
  }
  SanIter san;
  X509_SanIterInit(&san, 9);
  const uint8_t* value;
  for (int32_t len; (len = X509_SanIterNext(cert, &san, &value)) >= 0;) Inside(value, len);
  // Signature checks on keys of sensible size.
  const RsaKey& key = cert->public_key;
  // A modulus of at most 256 bytes, or 2048 bits, keeps the cost of each input down.
  if (key.parts[RSA_N].length > 0 && key.parts[RSA_N].length <= 256) {
    Inside(key.parts[RSA_N].bytes, key.parts[RSA_N].length);
    // Either verdict is acceptable. The Inside calls above have already ruled out negative
    // lengths, so the unsigned casts keep their values.
    Crypt_RsaVerify(&key, cert->signature_algorithm, cert->tbs, uint32_t(cert->tbs_length),
                    cert->signature, uint32_t(cert->signature_length));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool heap = [] {
    MemRegion region = {nullptr, 8 * 1024 * 1024};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  // The 1 MiB limit also makes the narrowing of size to int32_t exact.
  if (!heap || size > 1 << 20) return 0;
  g_begin = data;
  g_end = data + size;
  const int32_t n = int32_t(size);
  Walk(data, n, 0);
  Readers(data, n);
  Certificate_(data, n);
  return 0;
}
