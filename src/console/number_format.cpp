#include "console/number_format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vaultless {

namespace {

// The significant digits of a positive magnitude, rounded half up, and where the point goes.
struct Digits {
  std::string digits;    // the kept digits, no trailing zeros, at least one
  int before_point = 0;  // digits before the decimal point: 1 for 5, 0 for 0.5, -1 for 0.05
};

// The decimal digits of a whole number, appended to `text`.
void append_whole(std::string& text, std::uint64_t whole) {
  char buffer[24] = {};
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, whole).ptr;
  text.append(buffer, end);
}

// The leading decimal digits of a positive magnitude's exact expansion (at least `wanted`, cut
// off, not rounded) and the power of ten of the first, worked out in 64-bit integers: a double
// is a 53-bit whole number over a power of two, and as long as that power is at most 2^60 each
// digit of the fraction is the whole part of ten times what is left. False for magnitudes
// outside 2^-8 to 2^64, whose digits printf works out instead.
bool exact_leading_digits(double magnitude, std::size_t wanted, std::string& all, int& exponent) {
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const auto biased_exponent = static_cast<int>(bits >> 52);  // the sign bit is clear
  if (biased_exponent == 0) return false;                     // below 2^-1022
  constexpr std::uint64_t hidden_bit = std::uint64_t{1} << 52;
  const std::uint64_t significand = (bits & (hidden_bit - 1)) | hidden_bit;
  const int shift = 1075 - biased_exponent;  // magnitude = significand / 2^shift
  if (shift < -11 || shift > 60) return false;
  if (shift <= 0) {
    append_whole(all, significand << -shift);
    exponent = static_cast<int>(all.size()) - 1;
    all.resize(std::max(all.size(), wanted), '0');
    return true;
  }
  const std::uint64_t whole = significand >> shift;
  const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
  std::uint64_t rest = significand & mask;  // the fraction, in units of 2^-shift
  exponent = -1;
  if (whole != 0) {
    append_whole(all, whole);
    exponent = static_cast<int>(all.size()) - 1;
  }
  while (all.size() < wanted) {
    rest *= 10;  // below 10 * 2^60, within 64 bits
    const auto digit = static_cast<char>('0' + (rest >> shift));
    rest &= mask;
    if (all.empty() && digit == '0') {
      --exponent;  // a zero before the first significant digit
    } else {
      all += digit;
    }
  }
  return true;
}

// Rounds on the exact decimal expansion of the double, so that a 5 in the digit after the
// last kept one always rounds up, whatever binary value lies beyond it.
Digits significant_digits(double magnitude, int count) {
  std::string all;
  int exponent = 0;
  if (!exact_leading_digits(magnitude, static_cast<std::size_t>(count) + 1, all, exponent)) {
    // A double's exact expansion has at most 767 significant digits.
    constexpr int exact_digits = 770;
    char buffer[exact_digits + 16] = {};
    std::snprintf(buffer, sizeof buffer, "%.*e", exact_digits, magnitude);
    all.assign(1, buffer[0]);
    const char* p = buffer + 2;  // past the first digit and the point
    while (*p >= '0' && *p <= '9') all += *p++;
    exponent = std::atoi(p + 1);  // p stands on the 'e'
  }

  Digits result{all.substr(0, static_cast<std::size_t>(count)), exponent + 1};
  if (all[static_cast<std::size_t>(count)] >= '5') {
    int i = count - 1;
    for (; i >= 0 && result.digits[static_cast<std::size_t>(i)] == '9'; --i)
      result.digits[static_cast<std::size_t>(i)] = '0';
    if (i >= 0) {
      ++result.digits[static_cast<std::size_t>(i)];
    } else {
      result.digits.insert(result.digits.begin(), '1');
      result.digits.pop_back();
      ++result.before_point;
    }
  }
  const auto last = result.digits.find_last_not_of('0');
  result.digits.erase(last + 1);
  return result;
}

// The exponent form: d.dddE+xx.
std::string exponent_form(const Digits& d) {
  std::string text(1, d.digits[0]);
  if (d.digits.size() > 1) text += '.' + d.digits.substr(1);
  const int exponent = d.before_point - 1;
  text += exponent < 0 ? "E-" : "E+";
  const std::string power = std::to_string(std::abs(exponent));
  if (power.size() < 2) text += '0';
  return text + power;
}

}  // namespace

std::string number_to_text(double x, int digits) {
  std::string text = x < 0 ? "-" : " ";
  if (x == 0) return text + "0";
  // Not produced by the program; kept readable rather than formatted.
  if (!std::isfinite(x)) return text + (std::isnan(x) ? "NaN" : "Inf");

  digits = std::clamp(digits, 1, 17);  // a double holds no more than 17 meaningful digits
  const Digits d = significant_digits(std::fabs(x), digits);
  const int s = static_cast<int>(d.digits.size());
  const int e = d.before_point;
  if (s <= e && e <= digits) {
    text += d.digits + std::string(static_cast<std::size_t>(e - s), '0');
  } else if (s > e && s - e <= digits) {
    if (e >= 1) {
      text += d.digits.substr(0, static_cast<std::size_t>(e)) + '.' +
              d.digits.substr(static_cast<std::size_t>(e));
    } else {
      text += '.' + std::string(static_cast<std::size_t>(-e), '0') + d.digits;
    }
  } else {
    text += exponent_form(d);
  }
  return text;
}

std::string trim_leading_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string format_field(double x, int width, bool grouping) {
  const double magnitude = std::fabs(x);
  double whole = std::floor(magnitude);
  if (magnitude - whole >= 0.5) whole += 1;
  std::string digits;
  if (whole < 0x1p64) {
    append_whole(digits, static_cast<std::uint64_t>(whole));  // exact: whole is a whole number
  } else {
    char buffer[400] = {};
    if (std::isfinite(whole)) std::snprintf(buffer, sizeof buffer, "%.0f", whole);
    digits = buffer;
  }

  if (grouping) {
    for (auto i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0; i -= 3)
      digits.insert(static_cast<std::size_t>(i), 1, ',');
  }
  if (x < 0) digits.insert(digits.begin(), '-');

  const auto w = static_cast<std::size_t>(width < 0 ? 0 : width);
  if (digits.size() > w) return '%' + digits;
  return std::string(w - digits.size(), ' ') + digits;
}

}  // namespace vaultless
