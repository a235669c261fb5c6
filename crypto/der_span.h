// Walking DER inside the certificate code: a span of unread bytes and the
// takers that move it past one element, a Name or a time. Internal to
// crypto/; every taker answers false on malformed input and then leaves the
// span unspecified.
#pragma once

#include <cstdint>

#include "crypto/der.h"
#include "crypto/x509.h"

namespace der_span {

struct Span {
  const uint8_t* p;  // next unread byte
  int32_t n;         // bytes left
};

// Takes an element whose identifier octet is `identifier`; its contents go
// to `contents` (and the whole element to `whole` when given).
inline bool Take(Span* s, int32_t identifier, Span* contents, Span* whole = nullptr) {
  const uint8_t* c;
  int32_t length;
  const int32_t used = Der_ReadElement(s->p, s->n, identifier, &c, &length);
  if (used < 0) return false;
  if (whole) *whole = {s->p, used};
  *contents = {c, length};
  s->p += used, s->n -= used;
  return true;
}

inline bool Peek(const Span& s, int32_t identifier) {
  return s.n > 0 && s.p[0] == identifier;
}

// Advances past a reader's consumption; false on a failed read.
inline bool Advance(Span* s, int32_t used) {
  if (used < 0) return false;
  s->p += used, s->n -= used;
  return true;
}

// A UTCTime or GeneralizedTime, read as UTC.
inline bool TakeTime(Span* s, TimeValue* out) {
  if (s->n < 1) return false;
  const int32_t tag = s->p[0];
  Span text;
  return (tag == DER_TAG_UTC_TIME || tag == DER_TAG_GENERALIZED_TIME) && Take(s, tag, &text) &&
         X509_ParseTime(tag, text.p, text.n, out);
}

// Takes a Name and checks that every RDN is a SET of readable attributes.
inline bool TakeName(Span* s, NameIter* out) {
  Span contents, whole;
  if (!Take(s, DER_TAG_SEQUENCE, &contents, &whole)) return false;
  while (contents.n > 0) {
    Span rdn;
    if (!Take(&contents, DER_TAG_SET, &rdn)) return false;
    while (rdn.n > 0) {
      DerAttribute a;
      if (!Advance(&rdn, Der_ReadAttribute(rdn.p, rdn.n, &a))) return false;
    }
  }
  *out = {whole.n, whole.p, 0, -1, nullptr, 0};
  return true;
}

}  // namespace der_span
