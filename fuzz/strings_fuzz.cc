// Runs every text scanner, the number parsers and the text formatters over
// one input and traps on any inconsistency: tokens and rests must stay inside
// the text and add up, the substring search must agree with a plain search,
// token loops must make progress, measuring must match writing, decoding
// must undo encoding, and the builder must match a plain string.
//
// Input: byte 0 a parameter (split mode, radix, byte), byte 1 the length of
// a pattern (low 4 bits) that follows, then the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/bytes.h"
#include "base/mem.h"
#include "base/num_format.h"
#include "base/strings.h"
#include "base/text_scan.h"

namespace {

// Aborts rather than asserts, so the checks still trap in a build with NDEBUG defined.
void Require(bool ok) {
  if (!ok) std::abort();
}

// A borrowed span into the fuzzer's input. It has no terminating NUL and may hold NUL bytes, so
// its length must travel with it.
struct Text {
  const char* data;
  int32_t length;
};

// Rest and token inside the text, and for a forward scan in drop mode the
// pieces add up to the text.
void CheckScan(const Text& t, const TextScan& s, int found) {
  const char* end = t.data + t.length;
  // An empty piece may point one past the last byte; the length is tested for being negative
  // before it is added to the pointer.
  Require(s.rest >= t.data && s.rest_length >= 0 && s.rest + s.rest_length <= end);
  Require(s.token >= t.data && s.token_length >= 0 && s.token + s.token_length <= end);
  Require(found == 0 || found == 1);
}

// Scanners rewrite their state in place, so each run needs a fresh one: the whole text as rest and
// an empty token.
TextScan Start(const Text& t) {
  return {t.data, t.length, t.data, 0};
}

int IsVowel(uint8_t b) {
  // strchr also matches the terminator of its set, so without the second test a zero byte would
  // count as a vowel.
  return std::strchr("aeiouAEIOU", b) != nullptr && b != 0;
}

// Runs each scanner once on its own fresh state. Ops 17 to 19 match no case and skip the checks
// through the continue.
void Scans(const Text& t, const char* set, int mode, uint8_t byte) {
  for (int op = 0; op < 20; ++op) {
    TextScan s = Start(t);
    int found = 0;
    switch (op) {
      case 0:
        found = Str_ScanToChar(&s, byte, mode);
        break;
      case 1:
        found = Str_ScanToCharNoCase(&s, byte, mode);
        break;
      case 2:
        found = Str_ScanToChars(&s, set, mode);
        break;
      case 3:
        found = Str_ScanPastChars(&s, set, mode);
        break;
      case 4:
        // The remainder keeps the shift within 0 to 28, giving a mask of one bit: byte 30 gives 1u
        // << 1.
        found = Str_ScanToClass(&s, 1u << (byte % 29), mode);
        break;
      case 5:
        found = Str_ScanPastClass(&s, 0x204, mode);
        break;
      case 6:
        found = Str_ScanToClassOrChars(&s, 0x400, set, mode);
        break;
      case 7:
        found = Str_ScanPastClassOrChars(&s, 0x13, set, mode);
        break;
      case 8:
        found = Str_ScanToMatch(&s, IsVowel, mode);
        break;
      case 9:
        found = Str_ScanPastMatch(&s, Str_IsDigit, mode);
        break;
      case 10:
        found = Str_ScanToLineEnd(&s, mode);
        break;
      case 11:
        found = Str_ScanBackToChar(&s, byte, mode);
        break;
      case 12:
        found = Str_ScanBackToCharNoCase(&s, byte, mode);
        break;
      case 13:
        found = Str_ScanBackToClass(&s, 0x204, mode);
        break;
      case 14:
        found = Str_ScanBackPastClass(&s, 0x3, mode);
        break;
      case 15:
        found = Str_ScanBackToMatch(&s, IsVowel, mode);
        break;
      case 16:
        found = Str_ScanBackPastMatch(&s, Str_IsDigit, mode);
        break;
      default:
        continue;
    }
    CheckScan(t, s, found);
    // Ops 0 to 9 scan forward and drop exactly one byte: a text of 5 split at offset 2 gives 2 + 1
    // + 2. The line-end scan is exempt from this sum.
    if (op <= 10 && mode == STR_SPLIT_DROP && found && op != 10) {
      Require(s.token_length + 1 + s.rest_length == t.length);
    }
    // A miss, forward or backward, must hand over the whole text as the token and leave no rest.
    if (!found) Require(s.rest_length == 0 && s.token_length == t.length);
  }
}

void Substrings(const Text& t, const char* pattern, int mode) {
  // strlen stops at the first NUL, so a pattern with an embedded NUL is searched for only up to
  // there.
  int32_t n = static_cast<int32_t>(std::strlen(pattern));
  for (int no_case = 0; no_case < 2; ++no_case) {
    TextScan s = Start(t);
    int found = no_case ? Str_ScanToSubstringNoCase(&s, pattern, mode)
                        : Str_ScanToSubstring(&s, pattern, mode);
    CheckScan(t, s, found);
    // A plain search for the first occurrence.
    int32_t at = -1;
    // An empty pattern matches at 0 in a non-empty text and nowhere in an empty one, which is why
    // the length is tested here.
    for (int32_t i = 0; t.length > 0 && i + n <= t.length && at < 0; ++i) {
      bool match = true;
      for (int32_t j = 0; j < n && match; ++j) {
        // The unsigned casts matter: bytes from 0x80 up could otherwise become negative indexes
        // into the case table.
        uint8_t a = static_cast<uint8_t>(t.data[i + j]), b = static_cast<uint8_t>(pattern[j]);
        match = no_case ? kStrLowerCase[a] == kStrLowerCase[b] : a == b;
      }
      if (match) at = i;
    }
    Require(found == (at >= 0 ? 1 : 0));
    if (found && mode == STR_SPLIT_DROP) {
      // In drop mode the pattern belongs to neither piece: "ba" in "abab" is found at 1, so the
      // token is 1 byte and the rest starts at 3.
      Require(s.token_length == at && s.rest == t.data + at + n);
    }
  }
}

// Unlike the scans, one state is carried from call to call until the tokenizer reports no more
// tokens.
void Tokens(const Text& t, const char* set) {
  for (int op = 0; op < 6; ++op) {
    TextScan s = Start(t);
    for (int steps = 0;; ++steps) {
      // Every token takes at least one byte off the rest, so a text of n bytes gives at most n
      // tokens and one final failing call.
      Require(steps <= t.length + 1);
      int32_t before = s.rest_length;
      int got = 0;
      switch (op) {
        case 0:
          got = Str_NextTokenOutsideClass(&s, 0x204);
          break;
        case 1:
          got = Str_NextTokenInClass(&s, 0x13);
          break;
        case 2:
          got = Str_NextTokenOutsideChars(&s, set);
          break;
        case 3:
          got = Str_NextTokenInChars(&s, set);
          break;
        case 4:
          got = Str_NextTokenOutsideMatch(&s, IsVowel);
          break;
        default:
          got = Str_NextTokenInMatch(&s, Str_IsDigit);
          break;
      }
      CheckScan(t, s, got);
      if (!got) {
        Require(s.rest_length == 0);
        break;
      }
      Require(s.token_length > 0 && s.rest_length < before);
    }
  }
}

// The radix may be 0, 1 or 37 here. Those values still go through both parsers, which must account
// for every byte, but skip the round trip.
void Numbers(const Text& t, int radix) {
  const char* end;
  int32_t remaining;
  int overflow;
  int32_t v = Num_ParseInt(t.data, t.length, &end, &remaining, radix, &overflow);
  Require(end >= t.data && end + remaining == t.data + t.length &&
          (overflow == 0 || overflow == 1));
  uint32_t u = Num_ParseUInt(t.data, t.length, &end, &remaining, radix, &overflow);
  Require(end >= t.data && end + remaining == t.data + t.length);
  // What is formatted parses back.
  if (radix >= 2 && radix <= 36) {
    char buf[40];
    int32_t n = Num_FormatIntRadix(buf, v, radix, radix & 1);
    // The length may not depend on the last argument or on whether a buffer is given. 33 is the
    // longest case: INT32_MIN in radix 2 is a sign and 32 digits.
    Require(n == Num_FormatIntRadix(nullptr, v, radix, 0) && n <= 33);
    // Holds after an overflow too, since v is whatever value the parser returned.
    Require(Num_ParseInt(buf, n, nullptr, nullptr, radix, &overflow) == v);
    n = Num_FormatUIntRadix(buf, u, radix, 0);
    Require(Num_ParseUInt(buf, n, nullptr, nullptr, radix, nullptr) == u);
  }
}

// Calls f with null to measure, then again to write into a string of exactly that size. The
// callable must give the same answer twice, so it may not consume any state.
template <typename F>
std::string Both(F f) {
  int32_t need = f(nullptr);
  Require(need >= 0);
  std::string out(static_cast<size_t>(need), '\0');
  Require(f(out.data()) == need);
  return out;
}

void Formatting(const Text& t, int upper) {
  std::string encoded =
      Both([&](char* d) { return Str_PercentEncode(d, t.data, t.length, upper); });
  std::string decoded = Both([&](char* d) {
    return Str_PercentDecode(d, encoded.data(), static_cast<int32_t>(encoded.size()));
  });
  Require(decoded == std::string(t.data, t.length));
  // The raw text may hold malformed escapes; decoding it must still never make it longer.
  std::string raw = Both([&](char* d) { return Str_PercentDecode(d, t.data, t.length); });
  Require(static_cast<int32_t>(raw.size()) <= t.length);
  for (int trim = 0; trim < 2; ++trim) {
    std::string c = Both([&](char* d) { return Str_CollapseSpace(d, t.data, t.length, trim); });
    Require(static_cast<int32_t>(c.size()) <= t.length);
  }
  // The results are dropped; the agreement of measuring and writing inside Both is the whole test.
  Both([&](char* d) { return Str_PutHex(d, t.data, t.length, upper); });
  Both([&](char* d) { return Str_PutCaseMapped(d, t.data, t.length, upper); });
}

// Makes the same appends to a builder and to a std::string. The appends must stay between Begin
// and End, and the buffer is compared only after End.
void Builder(const Text& t, const char* pattern) {
  StrBuf buf = Str_BufFromBytes(pattern, static_cast<int32_t>(std::strlen(pattern)));
  if (!buf) return;
  std::string model = pattern;
  StrBuilder b;
  Str_BuilderBegin(buf, &b);
  Require(Str_BuilderAppendBytes(buf, &b, t.data, t.length));
  model.append(t.data, t.length);
  // Source and destination are one buffer here, so the append must copy the text as it stood
  // before: "abc" becomes "abcabc".
  Require(Str_BuilderAppendBuf(buf, &b, buf));  // its own text
  model += model;
  Require(Str_BuilderAppendCollapsed(buf, &b, t.data, t.length, 1));
  model += Both([&](char* d) { return Str_CollapseSpace(d, t.data, t.length, 1); });
  Str_BuilderEnd(buf, &b);
  // The buffer may be shorter than the model, which keeps embedded NULs: pattern "ab" and text
  // "x", NUL, "y" must leave a length of 3. This bound also keeps the memcmp inside the model.
  Require(Str_BufLength(buf) <= static_cast<int32_t>(model.size()));
  Require(std::memcmp(*buf, model.data(), Str_BufLength(buf)) == 0);
  // Text past an embedded NUL is not part of a C-string buffer.
  Require(Str_BufLength(buf) == static_cast<int32_t>(std::strlen(model.c_str())));
  Mem_FreeBuffer(buf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Set up once and kept for all later inputs; the builder's buffers need the heap in place first.
  static void* heap = [] {
    MemRegion region = {nullptr, 26214400};
    return Mem_InitHeapOverRegions(&region, -1);
  }();
  // The lower bound covers the two parameter bytes; the upper one limits the cost of the nested
  // plain search.
  if (!heap || size < 2 || size > 4096) return 0;
  uint8_t param = data[0];
  // At most 15, which leaves room for the NUL in the 16-byte array.
  size_t pattern_length = data[1] & 15;
  if (size < 2 + pattern_length) return 0;
  char pattern[16];
  std::memcpy(pattern, data + 2, pattern_length);
  pattern[pattern_length] = 0;
  // With 10 input bytes and a pattern length of 3, the text is the 5 bytes from offset 5.
  Text t = {reinterpret_cast<const char*>(data + 2 + pattern_length),
            static_cast<int32_t>(size - 2 - pattern_length)};

  // One byte drives several choices at once: 7 gives mode 2, search byte 7, radix 7 and an upper
  // flag of 1.
  int mode = 1 + param % 3;
  Scans(t, pattern, mode, param);
  Substrings(t, pattern, mode);
  Tokens(t, pattern);
  Numbers(t, param % 38);
  Formatting(t, param & 1);
  Builder(t, pattern);
  return 0;
}
