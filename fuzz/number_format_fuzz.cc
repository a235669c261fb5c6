// Writes arbitrary doubles in the fixed, exponential and precision forms of
// the Number methods with every digit count they accept, and in the general
// form in every radix; traps when a text overruns its 64-byte buffer, is not
// NUL-terminated where its length says, or (in radix 10) does not read back
// near the number.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "script/number_builtins.h"
#include "script/numtext.h"

namespace {

using Format = int32_t (*)(double, int, char*);

// Runs one form and checks its buffer; answers the text's value.
double Check(Format format, double x, int digits) {
  char buffer[96];
  std::memset(buffer, 0x5A, sizeof buffer);
  int32_t n = format(x, digits, buffer);
  if (n <= 0 || n >= 64 || buffer[n] != 0 || static_cast<int32_t>(std::strlen(buffer)) != n) {
    std::abort();
  }
  for (int i = 64; i < 96; ++i) {
    if (buffer[i] != 0x5A) std::abort();
  }
  return std::strtod(buffer, nullptr);
}

// Near: within one and a half units of the last digit written (fixed: 10^-f; others:
// relative 10^(1-p)), or of the 16th significant digit, whichever is more.
void CheckNear(double x, double read, double tolerance) {
  // The largest doubles may round up past the double range.
  if (std::isinf(read) && std::fabs(x) + tolerance * 1.5 >= DBL_MAX) return;
  if (!(std::fabs(read - x) <= tolerance * 1.5 + 1e-300)) std::abort();
}

int32_t General(double x, int radix, char* buffer) {
  return Js_NumberToText(x, radix, buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  double x;
  std::memcpy(&x, data, sizeof x);
  if (!std::isfinite(x)) return 0;
  const int f = data[8] % 21;  // 0-20
  Check(General, x, 2 + data[8] % 35);
  CheckNear(x, Check(General, x, 10), std::fabs(x) * 1e-15);
  // Fixed digits past a double's precision come from double arithmetic.
  if (std::fabs(x) < 1e21) {
    CheckNear(x, Check(Js_FormatFixed, x, f), std::fmax(std::pow(10.0, -f), std::fabs(x) * 1e-15));
  }
  CheckNear(x, Check(Js_FormatExponential, x, f), std::fabs(x) * std::pow(10.0, -f));
  CheckNear(x, Check(Js_FormatExponential, x, -1), std::fabs(x) * 1e-15);
  const int p = 1 + data[8] % 21;  // 1-21
  CheckNear(x, Check(Js_FormatPrecision, x, p),
            std::fabs(x) * std::fmax(std::pow(10.0, 1 - p), 1e-15));
  return 0;
}
