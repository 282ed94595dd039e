#include "maths.h"

#include <cstdint>
#include <cstring>

namespace present {
namespace {

constexpr double kLn2 = 0.69314718055994530942;

int64_t Floor(double x) {
  const auto n = static_cast<int64_t>(x);
  return n - (x < static_cast<double>(n) ? 1 : 0);
}

template <typename To, typename From>
To BitCast(From from) {
  static_assert(sizeof(To) == sizeof(From));
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

// The natural logarithm of a normal x > 0: x = m * 2^e with m near 1, and log m from the
// series of atanh.
double Log(double x) {
  const auto bits = BitCast<uint64_t>(x);
  int exponent = static_cast<int>(bits >> 52 & 0x7FF) - 1023;
  auto m = BitCast<double>((bits & ((uint64_t{1} << 52) - 1)) | uint64_t{1023} << 52);
  if (m > 1.41421356237309504880) {
    m /= 2;
    ++exponent;
  }
  const double s = (m - 1) / (m + 1), s2 = s * s;
  double term = s, sum = 0;
  for (int k = 1; k < 41; k += 2, term *= s2) sum += term / k;
  return 2 * sum + exponent * kLn2;
}

// e^x for -700 < x < 700: 2^n times the series of e^r, |r| <= ln 2 / 2.
double Exp(double x) {
  const int64_t n = Floor(x / kLn2 + 0.5);
  const double r = x - static_cast<double>(n) * kLn2;
  double term = 1, sum = 1;
  for (int k = 1; k < 25; ++k) {
    term *= r / k;
    sum += term;
  }
  return sum * BitCast<double>(static_cast<uint64_t>(n + 1023) << 52);
}

}  // namespace

double Power(double x, double y) { return x <= 0 ? 0 : Exp(y * Log(x)); }

}  // namespace present
