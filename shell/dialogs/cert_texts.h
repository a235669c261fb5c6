// The texts the certificate dialogs show for a certificate: its display
// name and label, issuer and subject, version, signature algorithm, serial
// number, validity times, key size, basic constraints and key uses.
//
// Does not: verify anything, or read names in encodings other than UTF-8
// (other string types pass through the same conversion).
//
// Name attribute values are cut to 1023 bytes, at a character boundary.
// Validity times are local time with the device's offset at that instant
// ("+0900"), so that two devices in different zones show one instant alike.
#pragma once

#include <cstdint>
#include <string>

struct Certificate;

enum : int32_t {
  CERT_TEXT_VALUE_MAX = 1023,  // bytes of a name attribute's value kept
  CERT_INFO_ROWS = 11,         // rows of the viewer's information list
  CERT_INFO_FIXED_ROWS = 8,    // rows every certificate fills
};

// The first subject attribute of CN, OU, O, ST, L, S, C; "No Name" when none.
std::u16string Shell_CertDisplayName(const Certificate* cert);
// The store entry's own name when it has one, else the display name.
std::u16string Shell_CertLabel(const Certificate* cert);
// Every attribute of the name, by type (E, CN, OU, O, ST, L, S, C), each as
// its label ("CN = ") and value, joined with ", ". `subject` 0: the issuer.
std::u16string Shell_CertNameText(const Certificate* cert, int subject);
std::u16string Shell_CertVersionText(int32_t version);
std::u16string Shell_CertAlgorithmText(uint32_t algorithm);
std::u16string Shell_CertSerialText(const uint8_t* serial, int32_t length);
// Local time: "Mon Jan 02 15:04:05 +0900 2006". `until` 0: the start.
std::u16string Shell_CertValidityText(const Certificate* cert, int until);
std::u16string Shell_CertKeyText(const Certificate* cert);
std::u16string Shell_CertConstraintsText(int32_t basic_constraints, int32_t path_length);
std::u16string Shell_CertKeyUsageText(uint32_t bits);
std::u16string Shell_CertExtKeyUsageText(uint32_t bits);

// The viewer's eleven rows: field name and value; rows without a field
// are empty. Answers how many rows are filled.
struct CertInfoRow {
  std::u16string field;
  std::u16string value;
};
int32_t Shell_CertInfoRows(const Certificate* cert, CertInfoRow rows[CERT_INFO_ROWS]);
