// Case mapping of whole texts by the Unicode case mappings, for the script
// strings' toUpperCase and toLowerCase: every character of the Basic
// Multilingual Plane with an upper- or lower-case form in the Unicode
// Character Database takes it (Latin, Greek, Cyrillic, Armenian, full-width
// Latin, ...), including the mappings to more than one character (German
// sharp s upper-cases to "SS"), and a capital sigma lower-cases to the final
// form at the end of a word.
//
// Does not: change characters beyond the Basic Multilingual Plane (script
// strings count UTF-16 units), follow the language-dependent mappings
// (Turkish, Lithuanian), or change a character whose mapped form the text's
// charset cannot hold (it stays as it was). The Japanese charsets keep their
// own mapping of the JIS X 0208 letters (Cs_CharChangeCase). Invalid
// sequences are dropped, as Cs_ChangeCase drops them. The mapped text may be
// longer or shorter than the source.
#pragma once

#include <cstdint>

// The full mapping of code point cp (to upper case when to_upper is nonzero):
// writes 1 to 3 code points into out and answers their number; a character
// without a mapping answers itself.
int32_t Cs_UnicodeCaseMap(uint32_t cp, int to_upper, uint32_t out[3]);
// 1 when cp is a letter (general categories Lu, Ll, Lt, Lm, Lo), else 0.
int Cs_UnicodeIsLetter(uint32_t cp);

// The text of n bytes in charset id, case-mapped into dst; with dst null only
// measures. Answers the bytes written (or needed).
int32_t Cs_ChangeCaseUnicode(const uint8_t* bytes, int32_t n, uint8_t* dst, int32_t id,
                             int to_upper);
