/*
 * Converts the host of a URL between its Unicode and its ASCII ("xn--") form, label by label, and
 * rebuilds the URL around it. The wrappers at the end lead into Url_ConvertHostCounted, which
 * splits the host at its dots and hands the labels to Url_LabelToAscii or Url_LabelToUnicode. Both
 * prepare a label first and then run the Punycode encoder or decoder; the decoding side also
 * encodes its result again as proof. A label that cannot be converted is written back escaped, so
 * it does not fail the whole URL. Nothing is kept between calls: work happens in locals and in the
 * caller's buffers.
 */
#include "net/idn.h"

#include <string>
#include <vector>

#include "base/charset.h"
#include "net/url.h"

namespace {

// ---- Punycode (RFC 3492) ----

constexpr uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
constexpr uint32_t kInitialBias = 72, kInitialN = 128;
constexpr uint32_t kDelimiter = '-';
// Half the uint32_t range on purpose: one step past it still fits the type, so tests such as
// ++delta > kMaxInt see the overflow before the value can wrap.
constexpr uint32_t kMaxInt = 0x7FFFFFFF;

// Picks the bias for the next number from the size of the last one, so that typical deltas need
// few digits. The encoder and decoder must call it with equal arguments at each step, or their
// thresholds drift apart. For delta 745, 6 points and first set: 745 / 700 = 1, plus 1 / 6 = 0,
// and the result is 36 * 1 / 39 = 0.
uint32_t Adapt(uint32_t delta, uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  uint32_t k = 0;
  while (delta > ((kBase - kTmin) * kTmax) / 2) {
    delta /= kBase - kTmin;
    k += kBase;
  }
  return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

// Values 0-25 become a-z and 26-35 become 0-9, so 10 is 'k' and 27 is '1'. The letters must be
// lower case, because Url_LabelToUnicode compares this output with a lowered label.
char EncodeDigit(uint32_t d) {
  return char(d < 26 ? 'a' + d : '0' + (d - 26));
}

// The digit value of a lower-case letter or a digit; kBase for anything else.
uint32_t DecodeDigit(uint32_t c) {
  if (c >= '0' && c <= '9') return c - '0' + 26;
  if (c >= 'a' && c <= 'z') return c - 'a';
  return kBase;
}

// The smallest digit that does not end a number at position k, kept within 1 to 26. With bias 72,
// positions 36 and 72 give 1 and position 108 gives 26. A digit below the threshold is the last of
// its number, which is why no separators are needed.
uint32_t Threshold(uint32_t k, uint32_t bias) {
  return k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
}

// ---- The preparation profile ----

// Removed before anything else (invisible joiners, zero-width spaces and
// selectors: RFC 3454 table B.1).
constexpr uint32_t kMappedToNothing[][2] = {
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x1806, 0x1806}, {0x180B, 0x180D},
    {0x200B, 0x200D}, {0x2060, 0x2060}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF},
};
// A label holding any of these is rejected: non-ASCII spaces and controls,
// non-characters, surrogates, code points unfit for plain text, ideographic
// description, display-changing and tag code points (RFC 3454 C.1.2, C.2.2,
// C.4-C.9). Dropping them silently would let "a\u00A0b" pass as "ab".
constexpr uint32_t kProhibited[][2] = {
    {0x0080, 0x00A0},   {0x0340, 0x0341},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x2063},   {0x206A, 0x206F},   {0x2FF0, 0x2FFB},   {0x3000, 0x3000},
    {0xD800, 0xDFFF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFF},
    {0x1D173, 0x1D17A}, {0x1FFFE, 0x1FFFF}, {0x2FFFE, 0x2FFFF}, {0x3FFFE, 0x3FFFF},
    {0x4FFFE, 0x4FFFF}, {0x5FFFE, 0x5FFFF}, {0x6FFFE, 0x6FFFF}, {0x7FFFE, 0x7FFFF},
    {0x8FFFE, 0x8FFFF}, {0x9FFFE, 0x9FFFF}, {0xAFFFE, 0xAFFFF}, {0xBFFFE, 0xBFFFF},
    {0xCFFFE, 0xCFFFF}, {0xDFFFE, 0xDFFFF}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    {0xEFFFE, 0xEFFFF}, {0xFFFFE, 0xFFFFF}, {0x10FFFE, 0x10FFFF},
};
// Halfwidth katakana U+FF66-U+FF9D as their fullwidth letters.
constexpr uint16_t kHalfwidthKatakana[] = {
    0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC,
    0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5,
    0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB,
    0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0,
    0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF,
    0x30F3,
};
constexpr uint32_t kVoicedMark = 0x3099, kSemiVoicedMark = 0x309A;

template <size_t N>
bool InRanges(const uint32_t (&ranges)[N][2], uint32_t c) {
  for (const auto& r : ranges) {
    if (c >= r[0] && c <= r[1]) return true;
  }
  return false;
}

// Compacts the label in place; the write index never passes the read index, so no second buffer is
// needed.
template <size_t N>
int32_t RemoveRanges(uint32_t* label, int32_t count, const uint32_t (&ranges)[N][2]) {
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!InRanges(ranges, label[i])) label[n++] = label[i];
  }
  return n;
}

// Handles only lower-case fullwidth letters, as Url_Nameprep has folded the upper-case ones
// before. No result is itself mapped again, which lets the caller's loop come to an end.
uint32_t WidthForm(uint32_t c) {
  if (c >= 0xFF66 && c <= 0xFF9D) return kHalfwidthKatakana[c - 0xFF66];
  if (c == 0xFF65) return 0x30FB;
  if (c == 0xFF9E) return kVoicedMark;
  if (c == 0xFF9F) return kSemiVoicedMark;
  if (c >= 0xFF10 && c <= 0xFF19) return '0' + (c - 0xFF10);
  if (c >= 0xFF41 && c <= 0xFF5A) return 'a' + (c - 0xFF41);
  if (c == 0xFF0D) return '-';
  return c;
}

bool In(uint32_t c, uint32_t lo, uint32_t hi) {
  return c >= lo && c <= hi;
}

// The kana a mark makes of `c`, or 0 when the pair stays apart.
uint32_t Combine(uint32_t c, uint32_t mark) {
  // In both kana blocks this row comes in threes: plain, voiced, semi-voiced. The plain letters
  // are the multiples of 3 (0x306F = 3 * 4133), so c + 1 is the voiced form and c + 2 the
  // semi-voiced one.
  const bool third = (In(c, 0x306F, 0x307B) || In(c, 0x30CF, 0x30DB)) && c % 3 == 0;
  if (mark == kVoicedMark) {
    if (c == 0x309D || c == 0x30FD || third) return c + 1;
    // Here plain and voiced letters alternate with the plain ones odd: 0x30AB with the voiced mark
    // gives 0x30AC. In the next range the plain ones are even, hence the separate test.
    if ((In(c, 0x304B, 0x3061) || In(c, 0x30AB, 0x30C1)) && c % 2 == 1) return c + 1;
    if ((In(c, 0x3064, 0x3068) || In(c, 0x30C4, 0x30C8)) && c % 2 == 0) return c + 1;
    if (c == 0x30A6) return 0x30F4;
    return 0;
  }
  return third ? c + 2 : 0;
}

// Compares lower case only, so the label must have gone through Prepare.
bool StartsWithAce(const uint32_t* label, int32_t count) {
  return count >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' && label[3] == '-';
}

// Step 1 of both label steps: the profile for a label with non-ASCII code
// points, else ASCII lower case. The prepared count, or -8.
int32_t Prepare(const uint32_t* label, int32_t count, std::vector<uint32_t>* out) {
  out->assign(label, label + count);
  bool ascii = true;
  for (uint32_t c : *out) ascii = ascii && c < 0x80;
  if (!ascii) {
    // Works on the copy in out, so the caller's label stays as it came and can still be written
    // back if the step fails.
    const int32_t n = Url_Nameprep(out->data(), count);
    if (n < 0) return -8;
    out->resize(size_t(n));
    return n;
  }
  for (uint32_t& c : *out) {
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  }
  return count;
}

// ---- Rebuilding the URL ----

bool IsSeparator(uint32_t c) {
  return c == 0x2E || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

// Text in `charset` as code points; false when the conversion gives nothing.
bool ToCodePoints(const char* text, int32_t length, int32_t charset, std::vector<uint32_t>* out) {
  CsText source = {reinterpret_cast<const uint8_t*>(text), length};
  // The first call has no output buffer and yields the size to allocate, in bytes, four to a code
  // point. The source is set up afresh for the second call because the first one received it by
  // address.
  const int32_t bound = Cs_Convert(nullptr, &source, CS_UCS4_BE, charset);
  if (bound <= 0) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(bound));
  source = {reinterpret_cast<const uint8_t*>(text), length};
  const int32_t n = Cs_Convert(bytes.data(), &source, CS_UCS4_BE, charset);
  if (n <= 0) return false;
  out->clear();
  for (int32_t i = 0; i + 4 <= n; i += 4)
    out->push_back(uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16 |
                   uint32_t(bytes[i + 2]) << 8 | bytes[i + 3]);
  return !out->empty();
}

// Code points into `charset`, appended; what the charset lacks is dropped.
void AppendCodePoints(const uint32_t* points, int32_t count, int32_t charset, std::string* out) {
  std::vector<uint8_t> bytes;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t c = points[i];
    // High byte first, to match CS_UCS4_BE whatever the byte order of the machine.
    bytes.insert(bytes.end(), {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  }
  CsText source = {bytes.data(), int32_t(bytes.size())};
  const int32_t bound = Cs_Convert(nullptr, &source, charset, CS_UCS4_BE);
  if (bound <= 0) return;
  std::string text(size_t(bound), '\0');
  source = {bytes.data(), int32_t(bytes.size())};
  const int32_t n = Cs_Convert(reinterpret_cast<uint8_t*>(text.data()), &source, charset, CS_UCS4_BE);
  if (n > 0) out->append(text.data(), size_t(n));
}

void AppendEscaped(const char* text, int32_t length, int32_t charset, std::string* out) {
  // Url_EscapeText runs twice, first without a buffer to size the string and then to fill it.
  std::string escaped(size_t(Url_EscapeText(nullptr, text, length, charset)), '\0');
  const int32_t n = Url_EscapeText(escaped.data(), text, length, charset);
  out->append(escaped.data(), size_t(n > 0 ? n : 0));
}

void AppendSpan(const UrlSpan& span, std::string* out) {
  if (span.length > 0) out->append(span.text, size_t(span.length));
}

}  // namespace

int32_t Url_PunycodeEncode(const uint32_t* input, int32_t count, int32_t limit, char* out) {
  for (int32_t j = 0; j < count; ++j) {
    if (input[j] > 0x10FFFF) return -1;  // no code point: the loop would not end
  }
  int32_t length = 0;
  for (int32_t j = 0; j < count; ++j) {
    if (input[j] >= 0x80) continue;
    if (length >= limit) return -8;
    out[length++] = char(input[j]);
  }
  const uint32_t basic = uint32_t(length);
  uint32_t handled = basic;
  if (basic > 0) {
    if (length >= limit) return -8;
    out[length++] = char(kDelimiter);
  }
  uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  while (handled < uint32_t(count)) {
    uint32_t m = kMaxInt;
    for (int32_t j = 0; j < count; ++j) {
      if (input[j] >= n && input[j] < m) m = input[j];
    }
    // Tests by division before multiplying, so the next line cannot exceed kMaxInt.
    if (m - n > (kMaxInt - delta) / (handled + 1)) return -1;
    delta += (m - n) * (handled + 1);
    n = m;
    for (int32_t j = 0; j < count; ++j) {
      if (input[j] < n && ++delta > kMaxInt) return -1;
      if (input[j] != n) continue;
      uint32_t q = delta;
      for (uint32_t k = kBase;; k += kBase) {
        const uint32_t t = Threshold(k, bias);
        if (q < t) break;
        if (length >= limit) return -8;
        // Writes 745 with bias 72 as follows: 1 + 744 % 35 = 10 is 'k', leaving 21; 1 + 20 % 35 =
        // 21 is 'v', leaving 0; 0 is below the threshold 26, so the final digit is 'a'.
        out[length++] = EncodeDigit(t + (q - t) % (kBase - t));
        q = (q - t) / (kBase - t);
      }
      if (length >= limit) return -8;
      out[length++] = EncodeDigit(q);
      bias = Adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    // Moves past the last position for n to the first one for n + 1, keeping delta in step with
    // the decoder's count.
    ++delta;
    ++n;
  }
  return length;
}

// Reverses Url_PunycodeEncode, with the same -1 and -8 results. Digits must be lower case already,
// and out may be partly written on failure.
int32_t Url_PunycodeDecode(const uint32_t* input, int32_t count, int32_t limit, uint32_t* out) {
  int32_t b = -1;
  for (int32_t j = 0; j < count; ++j) {
    // The last delimiter counts, since the ASCII part may contain hyphens itself. Without one, b
    // stays -1: the copy loop does nothing and decoding starts at index 0.
    if (input[j] == kDelimiter) b = j;
  }
  int32_t length = 0;
  for (int32_t j = 0; j < b; ++j) {
    if (input[j] >= 0x80) return -1;
    if (length >= limit) return -8;
    out[length++] = input[j];
  }
  uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  for (int32_t in = b + 1; in < count;) {
    const uint32_t old_i = i;
    uint32_t w = 1;
    for (uint32_t k = kBase;; k += kBase) {
      if (in >= count) return -1;
      const uint32_t digit = DecodeDigit(input[in++]);
      if (digit >= kBase) return -1;
      // Guards i against overflow before the addition; the test on w below does the same for the
      // multiplication.
      if (digit > (kMaxInt - i) / w) return -1;
      i += digit * w;
      const uint32_t t = Threshold(k, bias);
      if (digit < t) break;
      if (w > kMaxInt / (kBase - t)) return -1;
      w *= kBase - t;
    }
    const uint32_t points = uint32_t(length) + 1;
    // i is at least 1 after any insertion, so old_i is 0 only for the first number, matching the
    // encoder's handled == basic.
    bias = Adapt(i - old_i, points, old_i == 0);
    if (i / points > kMaxInt - n) return -1;
    // i encodes both the code point and its place. For "kva" after "bcher", i is 745 and points is
    // 6: n rises by 124 to 252, and the remainder 1 puts it behind the 'b'.
    n += i / points;
    i %= points;
    if (n > 0x10FFFF) return -1;
    if (length >= limit) return -8;
    for (int32_t j = length; j > int32_t(i); --j) out[j] = out[j - 1];
    // Steps past the inserted point, because the next number counts from there.
    out[i++] = n;
    ++length;
  }
  return length;
}

// Rewrites the label in place and returns its new count, which can only shrink, or -8 if a
// prohibited code point is found or nothing remains.
int32_t Url_Nameprep(uint32_t* label, int32_t count) {
  count = RemoveRanges(label, count, kMappedToNothing);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t& c = label[i];
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    // Folds fullwidth capitals to fullwidth small letters, which WidthForm then turns into ASCII.
    if (c >= 0xFF21 && c <= 0xFF3A) c += 0xFF41 - 0xFF21;
  }
  // Repeats until a pass changes nothing. Halfwidth 0xFF76 0xFF9E first becomes 0x30AB 0x3099 and
  // is then joined to 0x30AC. Each join shortens the label, so the loop ends.
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t w = WidthForm(label[i]);
      if (w != label[i]) {
        label[i] = w;
        changed = true;
      }
    }
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t c = label[i];
      const uint32_t joined =
          n > 0 && (c == kVoicedMark || c == kSemiVoicedMark) ? Combine(label[n - 1], c) : 0;
      if (joined) {
        label[n - 1] = joined;
        changed = true;
      } else {
        label[n++] = c;
      }
    }
    count = n;
  }
  for (int32_t i = 0; i < count; ++i) {
    // Runs after removal and mapping, so it judges the final text: 0x200B has been dropped by now,
    // while 0x200E makes the label fail.
    if (InRanges(kProhibited, label[i])) return -8;
  }
  return count > 0 ? count : -8;
}

// Writes the label's ASCII form to out without a NUL and returns its length, or a negative result.
// The encoder writes from out + 4, so out needs room for the prefix plus URL_PUNYCODE_MAX
// characters.
int32_t Url_LabelToAscii(const uint32_t* label, int32_t count, char* out) {
  std::vector<uint32_t> prepared;
  const int32_t n = Prepare(label, count, &prepared);
  if (n <= 0) return -8;
  bool ascii = true;
  // Looked at again after preparation, because a label of fullwidth letters may be plain ASCII by
  // now and then needs no Punycode.
  for (uint32_t c : prepared) ascii = ascii && c < 0x80;
  int32_t length = 0;
  if (ascii) {
    if (n > URL_LABEL_ASCII_MAX) return -8;
    for (uint32_t c : prepared) out[length++] = char(c);
  } else {
    // The prefix marks text that is already encoded; a label that has it and still holds non-ASCII
    // code points cannot be either form.
    if (StartsWithAce(prepared.data(), n)) return -8;
    const int32_t encoded = Url_PunycodeEncode(prepared.data(), n, URL_PUNYCODE_MAX, out + 4);
    if (encoded < 0) return encoded;
    out[0] = 'x', out[1] = 'n', out[2] = '-', out[3] = '-';
    length = 4 + encoded;
  }
  return length >= 1 && length <= URL_LABEL_ASCII_MAX ? length : -8;
}

int32_t Url_LabelToUnicode(const uint32_t* label, int32_t count, uint32_t* out) {
  std::vector<uint32_t> prepared;
  const int32_t n = Prepare(label, count, &prepared);
  // Ordinary ASCII labels leave here with -8, as does a bare "xn--" with nothing to decode.
  if (n <= 4 || !StartsWithAce(prepared.data(), n)) return -8;
  const int32_t decoded = Url_PunycodeDecode(prepared.data() + 4, n - 4, URL_LABEL_UNICODE_MAX, out);
  if (decoded < 0) return decoded;
  char again[URL_LABEL_ASCII_MAX];
  // Encoding the result again must reproduce the prepared label exactly. This turns down text that
  // preparation would change or prohibit, and spellings the encoder never produces: "xn--abc-"
  // decodes to "abc", which encodes as plain "abc".
  const int32_t length = Url_LabelToAscii(out, decoded, again);
  if (length != n) return -8;
  for (int32_t i = 0; i < n; ++i) {
    if (uint32_t(uint8_t(again[i])) != prepared[size_t(i)]) return -8;
  }
  return decoded;
}

namespace {

// Appends one label in the step's form; false when memory ran out. A label
// the step cannot convert is written back as it came, escaped, so that the
// URL stays readable and still loads.
bool AppendLabel(const uint32_t* label, int32_t count, int32_t charset, UrlLabelStep step,
                 std::string* out, int32_t* converted) {
  int32_t n = -8;
  if (step == URL_LABEL_TO_ASCII) {
    char ascii[URL_LABEL_ASCII_MAX];
    n = Url_LabelToAscii(label, count, ascii);
    if (n > 0) {
      out->append(ascii, size_t(n));
      // Only a label that changed counts as converted.
      bool same = n == count;
      // Compares with the label as it came, so lowering alone counts: "WWW" is converted, "www" is
      // not.
      for (int32_t i = 0; same && i < n; ++i) same = label[i] == uint8_t(ascii[i]);
      if (!same) ++*converted;
      return true;
    }
  } else {
    uint32_t unicode[URL_LABEL_UNICODE_MAX];
    n = Url_LabelToUnicode(label, count, unicode);
    if (n > 0) {
      AppendCodePoints(unicode, n, charset, out);
      ++*converted;
      return true;
    }
  }
  if (n == -6) return false;
  std::string text;
  // In the Unicode step this is the normal path for a plain label such as "example", which has
  // nothing to decode. It keeps its original case, since label was never modified.
  AppendCodePoints(label, count, charset, &text);
  AppendEscaped(text.data(), int32_t(text.size()), charset, out);
  return true;
}

}  // namespace

StrBuf Url_ConvertHostCounted(const char* url, int32_t length, int32_t charset, UrlLabelStep step,
                              int32_t* out_converted) {
  int32_t converted = 0;
  // Cleared before the first return, so a null result or a URL without a host reports 0.
  if (out_converted) *out_converted = 0;
  if (!url || length < 0 || charset < 0) return nullptr;
  UrlParts parts;
  Url_Parse(url, length, &parts);
  if (parts.host.length <= 0) return Str_BufFromBytes(url, length);

  std::string out;
  // What precedes the scheme (blanks Url_Parse trims) stays out, as it
  // would in a resolved URL.
  AppendSpan(parts.scheme, &out);
  out += "//";
  // User information keeps its bytes and case; only the host is converted.
  const char* host = parts.host.text;
  int32_t host_length = parts.host.length;
  // Searches backwards for the last '@', so that user information containing one stays whole:
  // "a@b@host" is split before "host".
  for (int32_t i = host_length; i > 0; --i) {
    if (host[i - 1] != '@') continue;
    if (step == URL_LABEL_TO_ASCII) {
      AppendEscaped(host, i, charset, &out);
    } else {
      out.append(host, size_t(i));
    }
    host += i;
    host_length -= i;
    break;
  }
  std::vector<uint32_t> points;
  if (host_length > 0 && !ToCodePoints(host, host_length, charset, &points)) {
    // Without code points the labels cannot be told apart, so the host is escaped as one piece.
    AppendEscaped(host, host_length, charset, &out);
  } else {
    for (size_t at = 0; at < points.size();) {
      size_t end = at;
      while (end < points.size() && !IsSeparator(points[end])) ++end;
      if (end > at &&
          !AppendLabel(points.data() + at, int32_t(end - at), charset, step, &out, &converted))
        return nullptr;
      // Each separator, ideographic or fullwidth ones included, comes out as '.'. Empty labels
      // write nothing but keep their dots, so "a..b" and a trailing dot survive.
      if (end < points.size()) out += '.';
      at = end + 1;
    }
  }
  if (parts.port.length > 0) {
    out += ':';
    AppendSpan(parts.port, &out);
  }
  AppendSpan(parts.path_and_query, &out);
  AppendSpan(parts.fragment, &out);
  if (out_converted) *out_converted = converted;
  return Str_BufFromBytes(out.data(), int32_t(out.size()));
}

StrBuf Url_ConvertHost(const char* url, int32_t length, int32_t charset, UrlLabelStep step) {
  return Url_ConvertHostCounted(url, length, charset, step, nullptr);
}

StrBuf Url_HostToAsciiText(const char* url, int32_t length, int32_t charset) {
  return Url_ConvertHost(url, length, charset, URL_LABEL_TO_ASCII);
}

StrBuf Url_DecodeHostForDisplay(const char* url, int32_t length, int32_t charset) {
  if (!url || length <= 0) return nullptr;
  return Url_ConvertHost(url, length, charset, URL_LABEL_TO_UNICODE);
}

StrAtom Url_ConvertHostAtom(StrAtom url, int32_t charset, UrlLabelStep step) {
  if (!url) return nullptr;
  StrBuf text = Url_ConvertHost(Str_AtomText(url), Str_AtomLength(url), charset, step);
  if (!text) return nullptr;
  StrAtom atom = Str_AtomFromBuf(text);
  // The buffer was only an intermediate and is freed here whether or not the atom could be made.
  Mem_FreeBuffer(text);
  return atom;
}

StrAtom Url_HostToAsciiAtom(StrAtom url, int32_t charset) {
  return Url_ConvertHostAtom(url, charset, URL_LABEL_TO_ASCII);
}

StrAtom Url_HostToUnicodeAtom(StrAtom url, int32_t charset) {
  return Url_ConvertHostAtom(url, charset, URL_LABEL_TO_UNICODE);
}

// The form the scheme registry calls. Each null result is reported as URL_ERR_NO_MEMORY; a label
// that cannot be converted is not among them, as AppendLabel writes it back escaped.
int32_t Url_ConvertHostForResolve(StrAtom url, int32_t charset, StrAtom* out) {
  *out = Url_HostToAsciiAtom(url, charset);
  return *out ? URL_OK : URL_ERR_NO_MEMORY;
}

void Url_InstallHostConverter(SchemeRegistry* registry) {
  registry->convert_host = Url_ConvertHostForResolve;
}
