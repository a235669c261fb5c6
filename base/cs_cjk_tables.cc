/*
 * Expands the compact text of each two-byte family into a decoding grid and an encoding table, and
 * answers lookups from them. Cs_CjkTables picks the family, Built expands it on the first request,
 * and later calls get the same static tables. Cs_CjkDecode and Cs_CjkEncode go through it, so
 * either can trigger the expansion.
 */
#include "base/cs_cjk_tables.h"

#include <cstring>

namespace {

#include "base/cs_tables_cjk.inc"

struct FamilySource {
  const CsCjkGridShape* shape;  // the grid's cells
  const char* grid;             // the grid text
  const uint16_t (*extra)[2];   // one-way encodings {code point, code}
  int32_t extra_count;          // their number
};

template <size_t N>
constexpr int32_t Count(const uint16_t (&)[N][2]) {
  return int32_t(N);
}

// Indexed by CsCjkFamily, so the order here must follow that enum.
const FamilySource kSources[CS_CJK_FAMILY_COUNT] = {
    {&kCsSjisShape, kCsSjisGrid, kCsSjisEncodeExtra, Count(kCsSjisEncodeExtra)},
    {&kCsKoreanShape, kCsKoreanGrid, kCsKoreanEncodeExtra, Count(kCsKoreanEncodeExtra)},
    {&kCsChineseShape, kCsChineseGrid, kCsChineseEncodeExtra, Count(kCsChineseEncodeExtra)},
    {&kCsBig5Shape, kCsBig5Grid, kCsBig5EncodeExtra, Count(kCsBig5EncodeExtra)},
};

// Room for 126 first bytes by 191 second bytes, 24066 cells. Expand does not compare a shape with
// this limit, so a larger shape needs it raised.
constexpr int32_t kMaxCells = 126 * 191;

// About 175 KB per family. Since 0 stands for none, neither table can hold a mapping to 0.
struct Family {
  uint16_t decode[kMaxCells];  // cell -> code point, 0 = none
  uint16_t encode[65536];      // code point -> code, 0 = none
};

int32_t Columns(const CsCjkGridShape& s) {
  return s.second_hi - s.second_lo + 1;
}

// Reads one UTF-8 character of the generated text (always well formed).
uint32_t ReadUtf8(const uint8_t** p) {
  const uint8_t* s = *p;
  uint32_t v;
  if (s[0] < 0xE0) {
    v = uint32_t(s[0] & 0x1F) << 6 | (s[1] & 0x3F);
    *p = s + 2;
  } else {
    v = uint32_t(s[0] & 0x0F) << 12 | uint32_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
    *p = s + 3;
  }
  return v;
}

// Fills the grid row by row from a small text language. A character sets one cell, hex digits with
// '=' set one cell by number, a decimal count with '+' continues upwards from the previous code
// point, and a count with another sign leaves that many cells empty. After U+4E00, "2+" adds
// U+4E01 and U+4E02.
void Expand(const FamilySource& source, Family* f) {
  std::memset(f, 0, sizeof *f);
  const CsCjkGridShape& shape = *source.shape;
  int32_t cells = (shape.first_hi - shape.first_lo + 1) * Columns(shape);
  const auto* p = reinterpret_cast<const uint8_t*>(source.grid);
  int32_t cell = 0;
  uint32_t previous = 0;
  while (*p && cell < cells) {
    if (*p >= 0x80) {
      previous = ReadUtf8(&p);
      f->decode[cell++] = uint16_t(previous);
      continue;
    }
    // The sign after the digits decides their base, so both readings are built together: "12" is
    // 12 as a count and 0x12 as a code point.
    uint32_t number = 0, hex = 0;
    while ((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F')) {
      uint32_t d = *p <= '9' ? *p - '0' : *p - 'A' + 10;
      number = number * 10 + d;
      hex = hex * 16 + d;
      ++p;
    }
    uint8_t op = *p++;
    if (op == '=') {
      previous = hex;
      f->decode[cell++] = uint16_t(previous);
    } else if (op == '+') {
      for (uint32_t i = 0; i < number && cell < cells; ++i)
        f->decode[cell++] = uint16_t(++previous);
    } else {
      cell += int32_t(number);
    }
  }
  // The lower code wins where two cells share a character.
  for (int32_t i = 0; i < cells; ++i) {
    uint16_t v = f->decode[i];
    // Cells are visited in rising code order, so the first one to claim a character has the lowest
    // code. With first_lo 81, second_lo 40 and 191 columns, cell 192 is row 1, column 1: code
    // 8241.
    if (v && !f->encode[v])
      f->encode[v] = uint16_t((shape.first_lo + i / Columns(shape)) << 8 |
                              (shape.second_lo + i % Columns(shape)));
  }
  // Runs after the grid pass, so an extra never replaces a code taken from the grid.
  for (int32_t i = 0; i < source.extra_count; ++i) {
    uint16_t v = source.extra[i][0];
    if (v && !f->encode[v]) f->encode[v] = source.extra[i][1];
  }
}

// Each family is built once, on its first use (a thread-safe static
// initialisation), so that a page in one script expands only its own tables.
template <int32_t F>
const CsCjkTables& Built() {
  // Static because the returned tables point into it; each F has its own copy.
  static Family family;
  static const CsCjkTables tables = [] {
    Expand(kSources[F], &family);
    const CsCjkGridShape& shape = *kSources[F].shape;
    return CsCjkTables{family.decode, family.encode, shape, Columns(shape)};
  }();
  return tables;
}

}  // namespace

const CsCjkTables& Cs_CjkTables(CsCjkFamily family) {
  switch (family) {
    case CS_CJK_SJIS:
      return Built<CS_CJK_SJIS>();
    case CS_CJK_KOREAN:
      return Built<CS_CJK_KOREAN>();
    case CS_CJK_CHINESE:
      return Built<CS_CJK_CHINESE>();
    default:
      return Built<CS_CJK_BIG5>();
  }
}

int32_t Cs_CjkDecode(CsCjkFamily family, uint8_t first, uint8_t second) {
  return Cs_CjkDecodeWith(Cs_CjkTables(family), first, second);
}

int32_t Cs_CjkEncode(CsCjkFamily family, uint32_t v) {
  // The encoding table has 65536 entries, so larger values must stop here.
  if (v > 0xFFFF) return -1;
  uint16_t code = Cs_CjkTables(family).encode[v];
  return code ? code : -1;
}

uint16_t Cs_SjisHalfKana(uint8_t second) {
  // Keeps the index within 0 to 86.
  if (second < 0x40 || second > 0x96) return 0;
  return kCsSjisHalfKana[second - 0x40];
}
