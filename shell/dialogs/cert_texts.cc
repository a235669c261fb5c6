/*
 * Turns the fields of a parsed certificate into UTF-16 display strings, keeping no state and
 * leaving the certificate unchanged. Shell_CertInfoRows gathers the viewer's texts: it calls one
 * text function per row and adds an extension row only where that extension's field is not zero.
 * Names are read through copies of the certificate's iterators, and each value passes through
 * ValueText, which cuts and converts it. A null certificate gives a fallback text, an empty text
 * or no rows.
 */
#include "shell/dialogs/cert_texts.h"

#include <string_view>

#include "base/time.h"
#include "crypto/cert_store.h"
#include "crypto/der.h"
#include "crypto/x509.h"
#include "device/device.h"

namespace {

// Attribute types in the order the name texts show them, with their labels.
struct NameLabel {
  int32_t type;
  const char16_t* label;
};
// The output follows this order, not the certificate's: Shell_CertNameText searches the name anew
// for each entry. An attribute type missing here is not shown.
constexpr NameLabel kNameLabels[] = {
    {DER_ATTR_EMAIL, u"E = "},        {DER_ATTR_COMMON_NAME, u"CN = "},
    {DER_ATTR_ORG_UNIT, u"OU = "},    {DER_ATTR_ORGANIZATION, u"O = "},
    {DER_ATTR_STREET, u"ST = "},      {DER_ATTR_LOCALITY, u"L = "},
    {DER_ATTR_STATE, u"S = "},        {DER_ATTR_COUNTRY, u"C = "},
};

struct Named {
  uint32_t bit;
  const char16_t* name;
};
constexpr Named kKeyUses[] = {
    {0x1, u"Digital Signature"}, {0x2, u"Non-Repudiation"}, {0x4, u"Key Encipherment"},
    {0x8, u"Data Encipherment"}, {0x10, u"Key Agreement"},  {0x20, u"Key Cert Sign"},
    {0x40, u"CRL Sign"},         {0x80, u"Encipher Only"},  {0x100, u"Decipher Only"},
};
constexpr Named kExtKeyUses[] = {
    {0x1, u"Server Authentication"}, {0x2, u"Client Authentication"}, {0x4, u"Code Signing"},
    {0x8, u"E-Mail Protection"},     {0x10, u"Time Stamping"},        {0x20, u"OCSP Signing"},
};
// Here `bit` holds a whole algorithm id, compared for equality, not a mask as in the two tables
// above; this table must not go to Names.
constexpr Named kAlgorithms[] = {
    {DER_ALG_RSA, u"RSA Encryption"},
    {DER_ALG_MD2_RSA, u"MD2 with RSA Encryption"},
    {DER_ALG_MD5_RSA, u"MD5 with RSA Encryption"},
    {DER_ALG_SHA1_RSA, u"SHA-1 with RSA Encryption"},
    {DER_ALG_SHA1_RSA_OIW, u"SHA-1 with RSA Signature"},
};

// The viewer's field names, rows 0 to 7, then the three extensions.
constexpr const char16_t* kFixedFields[CERT_INFO_FIXED_ROWS] = {
    u"Version",    u"Signature algorithm", u"Serial number", u"Issued by",
    u"Valid from", u"Valid until",         u"Issued to",     u"RSA public key bits",
};

// A value of at most CERT_TEXT_VALUE_MAX bytes, never ending inside a
// UTF-8 sequence.
std::u16string ValueText(const uint8_t* value, int32_t length) {
  if (value == nullptr || length <= 0) return {};
  int32_t n = length < CERT_TEXT_VALUE_MAX ? length : CERT_TEXT_VALUE_MAX;
  // value[n] is the first byte left out, in bounds because n < length. If it continues a
  // character, the cut moves back to that character's lead byte and drops it whole: with 1030
  // bytes and a two-byte character at 1022 and 1023, n goes from 1023 to 1022.
  if (n < length) {
    while (n > 0 && (value[n] & 0xC0) == 0x80) --n;  // value[n] continues a character
  }
  return Dev_Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(value), size_t(n)));
}

// The first value of that type in the name, or -1.
int32_t FirstOfType(const NameIter& name, int32_t type, const uint8_t** value) {
  NameIter it = name;
  if (!X509_NameIterInit(&it, type)) return -1;
  const int32_t length = X509_NameIterNext(&it, value);
  // The caller reads *value after this reset, so the bytes must outlive the iterator.
  X509_NameIterReset(&it);
  return length;
}

std::u16string Names(uint32_t bits, const Named* table, size_t count) {
  std::u16string text;
  for (size_t i = 0; i < count; ++i) {
    // Bits without an entry are passed over: 0x5 against kKeyUses gives "Digital Signature, Key
    // Encipherment", and 0 gives an empty text.
    if (!(bits & table[i].bit)) continue;
    if (!text.empty()) text += u", ";
    text += table[i].name;
  }
  return text;
}

std::u16string Ascii(std::string_view text) {
  return std::u16string(text.begin(), text.end());
}

// The fields by the format: the length measured first, then written.
std::string Format(const char* format, const TimeFields& fields) {
  // The length answered for a null buffer leaves out the terminator, hence the extra byte below
  // and the resize that cuts it off again.
  const int32_t needed = Time_Format(nullptr, 0, format, &fields);
  if (needed <= 0) return {};
  std::string text(size_t(needed) + 1, '\0');
  const int32_t written = Time_Format(text.data(), needed + 1, format, &fields);
  text.resize(size_t(written > 0 ? written : 0));
  return text;
}

}  // namespace

std::u16string Shell_CertDisplayName(const Certificate* cert) {
  if (cert != nullptr) {
    // The preference order is the numeric order of the attribute types, so renumbering them would
    // change the name shown. An attribute present with length 0 still ends the search, with an
    // empty text.
    for (int32_t type = DER_ATTR_COMMON_NAME; type >= DER_ATTR_COUNTRY; --type) {
      const uint8_t* value = nullptr;
      const int32_t length = FirstOfType(cert->subject, type, &value);
      if (length >= 0) return ValueText(value, length);
    }
  }
  return u"No Name";
}

std::u16string Shell_CertLabel(const Certificate* cert) {
  if (cert != nullptr && cert->entry != nullptr && cert->entry->name != nullptr &&
      cert->entry->name_length > 0) {
    // An 8-bit label: each byte one character.
    const auto* name = reinterpret_cast<const uint8_t*>(cert->entry->name);
    // Going through uint8_t keeps high bytes positive: 0xE9 becomes U+00E9, where a signed char
    // would widen to U+FFE9.
    return std::u16string(name, name + cert->entry->name_length);
  }
  return Shell_CertDisplayName(cert);
}

std::u16string Shell_CertNameText(const Certificate* cert, int subject) {
  std::u16string text;
  if (cert == nullptr) return text;
  for (const NameLabel& l : kNameLabels) {
    NameIter it = subject ? cert->subject : cert->issuer;
    if (!X509_NameIterInit(&it, l.type)) continue;
    const uint8_t* value = nullptr;
    int32_t length;
    // A repeated type gets its label each time, as in "OU = A, OU = B". Only a negative length
    // ends the loop, so an empty value still shows its label.
    while ((length = X509_NameIterNext(&it, &value)) >= 0) {
      if (!text.empty()) text += u", ";
      text += l.label;
      text += ValueText(value, length);
    }
    X509_NameIterReset(&it);
  }
  return text;
}

std::u16string Shell_CertVersionText(int32_t version) {
  if (version >= 1 && version <= 3) return u"V" + Ascii(std::to_string(version));
  return u"Unknown";
}

std::u16string Shell_CertAlgorithmText(uint32_t algorithm) {
  for (const Named& a : kAlgorithms) {
    if (a.bit == algorithm) return a.name;
  }
  return u"Unkown Sign Algorithm";
}

std::u16string Shell_CertSerialText(const uint8_t* serial, int32_t length) {
  if (serial == nullptr || length <= 0) return u"Unknown";
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string text;
  text.reserve(size_t(length) * 3);
  for (int32_t i = 0; i < length; ++i) {
    if (i > 0) text += u':';
    text += kHex[serial[i] >> 4];
    text += kHex[serial[i] & 15];
  }
  return text;
}

std::u16string Shell_CertValidityText(const Certificate* cert, int until) {
  if (cert == nullptr) return {};
  TimeFields fields;
  Time_ToLocalFields(until ? &cert->not_after : &cert->not_before, &fields);
  // The zone as a number always, "+0000" in UTC too.
  std::string zone = Format("%Z", fields);
  if (zone.empty()) zone = "+0000";
  return Ascii(Format("%a %b %d %H:%M:%S ", fields) + zone + Format(" %Y", fields));
}

std::u16string Shell_CertKeyText(const Certificate* cert) {
  if (cert == nullptr) return {};
  // The modulus length is in bytes: 256 give "2048 Bits", and the result is always a multiple of
  // 8. An unknown algorithm gives "0 Bits" without looking at the key.
  const int32_t bits =
      cert->signature_algorithm == DER_ALG_UNKNOWN ? 0 : int32_t(cert->public_key.parts[RSA_N].length) * 8;
  return Ascii(std::to_string(bits)) + u" Bits";
}

std::u16string Shell_CertConstraintsText(int32_t basic_constraints, int32_t path_length) {
  std::u16string text =
      basic_constraints == 1 ? u"Subject Type = CA" : u"Subject Type = End Entity";
  text += u", Path Length Constraint = ";
  text += path_length >= 0 ? Ascii(std::to_string(path_length)) : u"Not Defined";
  return text;
}

std::u16string Shell_CertKeyUsageText(uint32_t bits) {
  return Names(bits, kKeyUses, sizeof kKeyUses / sizeof kKeyUses[0]);
}

std::u16string Shell_CertExtKeyUsageText(uint32_t bits) {
  return Names(bits, kExtKeyUses, sizeof kExtKeyUses / sizeof kExtKeyUses[0]);
}

int32_t Shell_CertInfoRows(const Certificate* cert, CertInfoRow rows[CERT_INFO_ROWS]) {
  // Cleared before the null test, so a reused array never keeps rows of an earlier certificate.
  for (int32_t i = 0; i < CERT_INFO_ROWS; ++i) rows[i] = {};
  if (cert == nullptr) return 0;
  for (int32_t i = 0; i < CERT_INFO_FIXED_ROWS; ++i) rows[i].field = kFixedFields[i];
  rows[0].value = Shell_CertVersionText(cert->version);
  rows[1].value = Shell_CertAlgorithmText(cert->signature_algorithm);
  rows[2].value = Shell_CertSerialText(cert->serial, cert->serial_length);
  rows[3].value = Shell_CertNameText(cert, 0);
  rows[4].value = Shell_CertValidityText(cert, 0);
  rows[5].value = Shell_CertValidityText(cert, 1);
  rows[6].value = Shell_CertNameText(cert, 1);
  rows[7].value = Shell_CertKeyText(cert);
  // Extension rows close up instead of having fixed places: with key uses alone they stand in row
  // 8 and the answer is 9. All three fill rows 8 to 10, the end of the array, so another extension
  // needs a larger CERT_INFO_ROWS.
  int32_t row = CERT_INFO_FIXED_ROWS;
  if (cert->basic_constraints != 0)
    rows[row++] = {u"Basic constraints",
                   Shell_CertConstraintsText(cert->basic_constraints, cert->path_length)};
  if (cert->key_usage != 0) rows[row++] = {u"Key uses", Shell_CertKeyUsageText(cert->key_usage)};
  if (cert->ext_key_usage != 0)
    rows[row++] = {u"Extended key uses", Shell_CertExtKeyUsageText(cert->ext_key_usage)};
  return row;
}
