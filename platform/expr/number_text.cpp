#include "platform/expr/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform::expr {

namespace {

constexpr int kSignificant = 15;
constexpr int kMaxDecimals = 60;

// The digits of |n| rounded at `decimals` places, as a text of digits with
// the decimal point `decimals` places from the end (no point when 0).
std::string RoundedDigits(double n, int decimals) {
  const double a = std::fabs(n);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", kSignificant - 1, a);
  // buf: d.dddddddddddddde[+-]XX
  std::string mantissa;
  mantissa += buf[0];
  mantissa.append(buf + 2, kSignificant - 1);
  const int exponent = std::atoi(buf + kSignificant + 2);
  // Digits before the rounding place, counted from the first significant one.
  const int kept = exponent + 1 + decimals;
  std::string digits;  // the number times 10^decimals, as a whole number
  if (a == 0 || kept < 0) {
    digits = "0";
  } else if (kept >= kSignificant) {
    // Nothing to round within the significant digits: the number as it stands.
    std::string s(400, '\0');
    int size = std::snprintf(s.data(), s.size(), "%.*f", decimals, a);
    s.resize(static_cast<std::size_t>(std::max(size, 0)));
    s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
    digits = s;
  } else {
    digits = mantissa.substr(0, static_cast<std::size_t>(kept));
    if (mantissa[static_cast<std::size_t>(kept)] >= '5') {
      int i = kept - 1;
      for (; i >= 0; --i) {
        if (digits[static_cast<std::size_t>(i)] == '9') {
          digits[static_cast<std::size_t>(i)] = '0';
        } else {
          ++digits[static_cast<std::size_t>(i)];
          break;
        }
      }
      if (i < 0) digits.insert(digits.begin(), '1');
    }
    if (digits.empty()) digits = "0";
  }
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  if (decimals == 0) return digits;
  if (digits.size() <= static_cast<std::size_t>(decimals))
    digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
  digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
  return digits;
}

}  // namespace

std::string StrOf(double n, int width, int decimals) {
  if (width <= 0) return std::string();
  const auto w = static_cast<std::size_t>(width);
  if (!std::isfinite(n)) return std::string(w, '*');
  decimals = std::clamp(decimals, 0, kMaxDecimals);
  std::string s = RoundedDigits(n, decimals);
  if (n < 0 && s.find_first_not_of("0.") != std::string::npos) s.insert(0, 1, '-');
  if (s.size() > w) return std::string(w, '*');
  return std::string(w - s.size(), ' ') + s;
}

double RoundTo(double n, int decimals) {
  if (!std::isfinite(n)) return n;
  decimals = std::clamp(decimals, -kSignificant, kMaxDecimals);
  if (decimals >= 0) {
    double r = std::strtod(RoundedDigits(n, decimals).c_str(), nullptr);
    return n < 0 ? -r : r;
  }
  const double scale = std::pow(10.0, -decimals);
  double r = std::strtod(RoundedDigits(n / scale, 0).c_str(), nullptr) * scale;
  return n < 0 ? -r : r;
}

int WholeWidth(double n) { return (n >= 1e10 || n <= -1e9) ? 20 : 10; }

int DefaultWidth(double n, int decimals) { return WholeWidth(n) + (decimals > 0 ? decimals + 1 : 0); }

}  // namespace platform::expr
