// Character classes, byte strings and memory: the lowest layer of the
// engine's text handling.
//
// Does not: know about character sets, locales or anything beyond ASCII case
// folding; look for a NUL in a span; allocate. All text here is bytes.
//
// A span is (pointer, signed 32-bit length); a length below 1 is empty.
// Memory operations take signed lengths; a length below 1 does nothing.
#pragma once

#include <cstdint>

// The class of every byte value, as a mask of the bits below.
extern const uint32_t kStrCharClass[256];
// ASCII case tables: only A-Z / a-z change.
extern const uint8_t kStrLowerCase[256];
extern const uint8_t kStrUpperCase[256];

// Class bits. A byte's class has a bit when the byte is in the set named.
enum : uint32_t {
  STR_CLASS_UPPER = 0x1,                  // A-Z
  STR_CLASS_LOWER = 0x2,                  // a-z
  STR_CLASS_CONTROL = 0x4,                // 0x00-0x1F, 0x7F
  STR_CLASS_OCTAL = 0x8,                  // 0-7
  STR_CLASS_DIGIT = 0x10,                 // 0-9
  STR_CLASS_SPACE = 0x20,                 // 0x09-0x0D, 0x20
  STR_CLASS_TAB = 0x40,                   // 0x09
  STR_CLASS_HEX = 0x80,                   // 0-9 A-F a-f
  STR_CLASS_PUNCT = 0x100,                // printable ASCII that is no letter, digit or space
  STR_CLASS_BLANK = 0x200,                // 0x20
  STR_CLASS_LINE_END = 0x400,             // LF, CR
  STR_CLASS_HIGH = 0x800,                 // 0x80-0xFF
  STR_CLASS_HYPHEN = 0x1000,              // -
  STR_CLASS_UNDERSCORE = 0x2000,          // _
  STR_CLASS_COMMA = 0x4000,               // ,
  STR_CLASS_PLUS = 0x8000,                // +
  STR_CLASS_EQUALS = 0x10000,             // =
  STR_CLASS_SELECTOR_START = 0x20000,     // # . : [
  STR_CLASS_COMMA_BRACE = 0x40000,        // , {
  STR_CLASS_SEMI_BRACE = 0x80000,         // ; }
  STR_CLASS_BANG_SEMI_BRACE = 0x100000,   // ! ; }
  STR_CLASS_ATTR_OPERATOR = 0x200000,     // = ] | ~
  STR_CLASS_FORM_SAFE = 0x400000,         // * - . _
  STR_CLASS_URL_MARK = 0x800000,          // ! ' ( ) * - . _ ~
  STR_CLASS_URL_RESERVED = 0x1000000,     // $ & + , / : ; = ? @
  STR_CLASS_HTTP_SEPARATOR = 0x2000000,   // " ( ) , . : ; < > @ [ \ ]
  STR_CLASS_NAME_START_MARK = 0x4000000,  // : _
  STR_CLASS_NAME_MARK = 0x8000000,        // - .
  STR_CLASS_GREATER = 0x10000000,         // >
};

// 1 when the byte's class has any bit of the mask.
inline int Str_CharHasClass(uint8_t byte, uint32_t mask) {
  return (kStrCharClass[byte] & mask) != 0;
}

// One list of the named predicates: name and mask. The single-bit ones come
// first, then the unions that the tokenizers test in one step.
#define LARK_STR_PREDICATES(X)                     \
  X(Str_IsUpper, 0x1)                              \
  X(Str_IsLower, 0x2)                              \
  X(Str_IsControl, 0x4)                            \
  X(Str_IsOctalDigit, 0x8)                         \
  X(Str_IsDigit, 0x10)                             \
  X(Str_IsSpace, 0x20)                             \
  X(Str_IsTab, 0x40)                               \
  X(Str_IsHexDigit, 0x80)                          \
  X(Str_IsPunct, 0x100)                            \
  X(Str_IsBlank, 0x200)                            \
  X(Str_IsLineEnd, 0x400)                          \
  X(Str_IsHigh, 0x800)                             \
  X(Str_IsHyphen, 0x1000)                          \
  X(Str_IsUnderscore, 0x2000)                      \
  X(Str_IsComma, 0x4000)                           \
  X(Str_IsPlus, 0x8000)                            \
  X(Str_IsEquals, 0x10000)                         \
  X(Str_IsSelectorStart, 0x20000)                  \
  X(Str_IsCommaOrBrace, 0x40000)                   \
  X(Str_IsSemicolonOrBrace, 0x80000)               \
  X(Str_IsBangSemicolonOrBrace, 0x100000)          \
  X(Str_IsAttrOperator, 0x200000)                  \
  X(Str_IsFormSafeMark, 0x400000)                  \
  X(Str_IsUrlMark, 0x800000)                       \
  X(Str_IsUrlReserved, 0x1000000)                  \
  X(Str_IsHttpSeparator, 0x2000000)                \
  X(Str_IsNameStartMark, 0x4000000)                \
  X(Str_IsNameMark, 0x8000000)                     \
  X(Str_IsGreater, 0x10000000)                     \
  X(Str_IsControlOrHigh, 0x804)                    \
  X(Str_IsAlpha, 0x3)                              \
  X(Str_IsAlnum, 0x13)                             \
  X(Str_IsControlOrBlank, 0x204)                   \
  X(Str_IsHexOrDigit, 0x90)                        \
  X(Str_IsAlnumOrPunct, 0x113)                     \
  X(Str_IsControlBlankOrHigh, 0xA04)               \
  X(Str_IsPrintable, 0x313)                        \
  X(Str_IsControlBlankOrEquals, 0x10204)           \
  X(Str_IsControlBlankOrComma, 0x4204)             \
  X(Str_IsAlphaOrHigh, 0x803)                      \
  X(Str_IsWordChar, 0x3813)                        \
  X(Str_IsAlnumBlankOrHigh, 0xB13)                 \
  X(Str_IsSelectorOrComma, 0x60000)                \
  X(Str_IsFormSafe, 0x400013)                      \
  X(Str_IsUnreserved, 0x800013)                    \
  X(Str_IsControlBlankHighOrSeparator, 0x2000A04)  \
  X(Str_IsSpaceOrTab, 0x240)                       \
  X(Str_IsNameChar, 0xC000013)                     \
  X(Str_IsIdentChar, 0x8002013)                    \
  X(Str_IsNameStart, 0x4000003)                    \
  X(Str_IsControlBlankOrGreater, 0x10000204)       \
  X(Str_IsControlBlankEqualsOrGreater, 0x10010204) \
  X(Str_IsAlphaOrUnderscore, 0x2003)               \
  X(Str_IsAlnumOrUnderscore, 0x2013)

#define LARK_STR_PREDICATE(name, mask)          \
  inline int name(uint8_t byte) {               \
    return (kStrCharClass[byte] & (mask)) != 0; \
  }
LARK_STR_PREDICATES(LARK_STR_PREDICATE)
#undef LARK_STR_PREDICATE

// 0-9 for '0'-'9', 10-35 for letters a-z / A-Z, -1 otherwise.
int Num_DigitValue(uint8_t byte);

// C strings (NUL-terminated).
int32_t Str_Length(const char* text);
char* Str_Copy(char* destination, const char* source);
char* Str_Append(char* destination, const char* source);
// Copies the whole source with its NUL when n exceeds its length, otherwise
// exactly n bytes and no NUL.
char* Str_CopyN(char* destination, const char* source, int32_t n);
char* Str_AppendN(char* destination, const char* source, int32_t n);
int Str_Compare(const char* a, const char* b);
int Str_CompareNoCase(const char* a, const char* b);
int Str_CompareN(const char* a, const char* b, int32_t n);
int Str_CompareNNoCase(const char* a, const char* b, int32_t n);

// Spans.
enum : int {
  STR_COMPARE_NO_CASE = 1,  // compare through the lower-case table
  STR_COMPARE_PREFIX = 2,   // a that starts with b compares equal
};
int Str_CompareSpans(const char* a, int32_t length_a, const char* b, int32_t length_b, int flags);
int Str_SpanEquals(const char* a, int32_t length_a, const char* b, int32_t length_b);
int Str_SpanEqualsNoCase(const char* a, int32_t length_a, const char* b, int32_t length_b);
int Str_SpanEqualsCStr(const char* bytes, int32_t length, const char* text);
int Str_SpanEqualsCStrNoCase(const char* bytes, int32_t length, const char* text);
int Str_SpanStartsWith(const char* bytes, int32_t length, const char* prefix,
                       int32_t prefix_length);
int Str_SpanStartsWithNoCase(const char* bytes, int32_t length, const char* prefix,
                             int32_t prefix_length);
int Str_SpanStartsWithCStr(const char* bytes, int32_t length, const char* prefix);
int Str_SpanStartsWithCStrNoCase(const char* bytes, int32_t length, const char* prefix);
// Trimming: leading (Skip) or leading and trailing (Trim) bytes of class
// 0x204 (Space) or double quotes (Quotes).
void Str_SpanSkipSpace(const char** bytes, int32_t* length);
void Str_SpanTrimSpace(const char** bytes, int32_t* length);
void Str_SpanSkipQuotes(const char** bytes, int32_t* length);
void Str_SpanTrimQuotes(const char** bytes, int32_t* length);

// Hashes: below 516595003, 0 for empty text.
uint32_t Str_HashSpan(const char* bytes, int32_t length);
uint32_t Str_HashCStr(const char* text);
uint32_t Str_HashSpanNoCase(const char* bytes, int32_t length);
uint32_t Str_HashCStrNoCase(const char* text);

// Memory: the results of the C library functions of the same purpose.
void* Mem_FindByte(const void* address, int byte, int32_t length);
void* Mem_FindByteNoCase(const void* address, int byte, int32_t length);
int Mem_Compare(const void* a, const void* b, int32_t length);  // -1, 0 or 1
void Mem_Copy(void* destination, const void* source, int32_t length);
void Mem_Move(void* destination, const void* source, int32_t length);
void Mem_Set(void* address, int byte, int32_t length);
