// Text detectors and the detector multiplexer: filters that find web
// addresses and telephone numbers in plain text, and one filter that runs
// registered detectors side by side over the same input and emits the text
// as a sequence of tokens, matches tagged with their detector's id and the
// stretches between them with the class's plain kind.
//
// Does not: register any detector by itself (the multiplexer with an empty
// list emits the text unchanged as plain tokens), scan mail addresses itself
// (the mail detector takes the resource-loading side's address-list scanner
// through Strm_SetMailAddressScanner; until it is installed only "mailto:"
// links made of parameters are found), or remember anything across windows whose data moves: the
// detectors keep byte offsets into the source window's data. The mode a
// source passes is the charset id of its text (-1 unknown reads as bytes).
#pragma once

#include <cstdint>

#include "base/stream.h"

// A registered detector.
struct MatcherRegistration {
  int32_t id;                   // token kind of its matches, one registration per id
  const FilterClass* detector;  // the detector's class
  int32_t priority;             // higher wins over overlapping matches
  int32_t owned;                // 1: the class record is freed with the list
};

// The multiplexer class.
struct KeyValueFilterClass {
  FilterClass base;                    // the filter operations
  int32_t plain_kind;                  // token kind of plain text (0)
  int32_t tokens_per_round;            // matches one detector may deliver per round (5)
  int32_t region_step;                 // bytes a round looks at, and its growth (500)
  MatcherRegistration* registrations;  // Mem_Alloc'd array, null when empty
  int32_t registration_count;          // entries in use
};
int Strm_InitKeyValueFilter(KeyValueFilterClass* filter_class);
void Strm_TermKeyValueFilter(KeyValueFilterClass* filter_class);
int Strm_RegisterMatcher(KeyValueFilterClass* filter_class, int32_t id, const FilterClass* detector,
                         int32_t priority);

// Web addresses.
struct UrlDetectorClass {
  FilterClass base;    // the filter operations
  int32_t max_length;  // longest address taken, -1 = no limit
};
void Strm_InitUrlDetector(UrlDetectorClass* filter_class);

// Telephone numbers. Character tests see the ASCII value of a character.
using PhoneCharTestFn = int (*)(uint8_t ascii);
struct PhoneScheme {
  char name[17];   // up to 16 bytes, ":" included, NUL-terminated
  int32_t length;  // bytes
};
enum : int32_t {
  PHONE_NATIONAL = 0,       // starts with 0
  PHONE_INTERNATIONAL = 1,  // starts with +
  PHONE_SERVICE = 2,        // starts with * or #
  PHONE_SCHEME = 3,         // after a scheme such as tel:
};
struct PhoneDetectorClass {
  FilterClass base;           // the filter operations
  uint32_t flags;             // bit 0: full-width scheme names in Japanese text
  PhoneCharTestFn digit;      // digit class, "#" or "*"
  PhoneCharTestFn separator;  // "(", ")", "-", "."
  PhoneCharTestFn lead;       // "+", "0", "#", "*"
  PhoneCharTestFn letter;     // neither digit nor separator
  int32_t scheme_count;       // at most 8
  PhoneScheme schemes[8];     // compared ignoring case
  int32_t max_digits[4];      // per PHONE_* kind
  int32_t min_digits[4];
  char initials[17];  // upper and lower case of each scheme's first letter
};
void Strm_InitPhoneDetector(PhoneDetectorClass* filter_class);
int Strm_PhoneAddScheme(PhoneDetectorClass* filter_class, const char* scheme);

// Mail addresses and "mailto:" links.
struct MailDetectorClass {
  FilterClass base;    // the filter operations
  int32_t max_length;  // longest word looked at, -1 = no limit
  uint32_t flags;      // bit 0: accept unknown "mailto" parameters
};
void Strm_InitMailDetector(MailDetectorClass* filter_class);

// The address-list scanner: a comma-separated list of mail addresses at the
// start of scan->rest. 0 taken (rest stands behind it), 1 more input needed,
// 2 stopped early (the token holds what was scanned).
struct TextScan;
using MailAddressScanFn = int (*)(TextScan* scan, int final_flag, int flags);
void Strm_SetMailAddressScanner(MailAddressScanFn scan);
