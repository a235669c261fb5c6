// Base64 and quoted-printable: the codecs of credentials, stored passwords
// and MIME parts.
//
// Does not: allocate (except the StrBuf forms), check that Base64 text is
// canonical, or decode more than one quoted-printable line per call.
//
// Base64 uses the RFC 2045 alphabet unless another 64-character alphabet is
// given; output groups are filled up with "=". Decoding skips bytes outside
// the alphabet, ends at "=" or the end of the text, and never writes beyond
// the capacity it is given.
#pragma once

#include <cstdint>

#include "base/strings.h"

// Encodes n bytes. With a line length above 0 the separator (default CR LF)
// follows every line_length output characters and also ends the output.
// Output null: the size the output needs; else the bytes written.
int32_t Http_Base64Encode(char* output, const uint8_t* bytes, int32_t n, const char* alphabet,
                          int32_t line_length, const char* separator);
// A new StrBuf with the Base64 text (no line breaks), or null.
StrBuf Http_Base64ToBuf(const uint8_t* bytes, int32_t n);
// Append the Base64 text of bytes / a NUL-terminated text / a buffer; nonzero on success.
int Http_AppendBase64(StrBuf buf, StrBuilder* builder, const uint8_t* bytes, int32_t n);
int Http_AppendBase64Text(StrBuf buf, StrBuilder* builder, const char* text);
int Http_AppendBase64Buf(StrBuf buf, StrBuilder* builder, StrBuf other);

// 0xFF for every byte, then each alphabet character's index.
void Http_Base64DecodeTable(const char* alphabet, uint8_t table[256]);
// Decodes groups of four characters; before each character one occurrence
// of the separator (may be null) is skipped. Output null: measures. Answers
// the bytes produced (at most capacity when writing).
int32_t Http_Base64Decode(const char* text, int32_t length, uint8_t* output, int32_t capacity,
                          const char* separator, const uint8_t* table);
// The same with the separator CR LF. *out_length: in the output's
// capacity, out the bytes produced. Answers the input length.
int32_t Http_Base64DecodeLines(const char* text, int32_t length, uint8_t* output,
                               int32_t* out_length);

// Decodes one quoted-printable line ending in CR LF (a soft line break ends
// the call without a line break written). The output must hold length
// bytes. Answers the input bytes consumed; 0 (and *out_length 0) when the
// input holds no CR LF or is empty.
int32_t Http_QuotedPrintableDecode(const char* text, int32_t length, uint8_t* output,
                                   int32_t* out_length);
