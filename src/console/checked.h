#pragma once
// Integers whose additions and multiplications end the run with the overflow error (6)
// instead of wrapping, and conversions of reals that do the same.

#include <cmath>
#include <cstdint>
#include <limits>
#include <source_location>

#include "console/run_end.h"

namespace vaultless {

// An integer of type T with checked arithmetic.
template <class T>
class Checked {
 public:
  constexpr Checked() = default;
  constexpr Checked(T value) : value_(value) {}  // NOLINT: converts from a plain integer

  constexpr T value() const { return value_; }

  Checked plus(Checked other, std::source_location where = std::source_location::current()) const {
    T result{};
    if (__builtin_add_overflow(value_, other.value_, &result)) fail(6, where);
    return result;
  }
  Checked minus(Checked other, std::source_location where = std::source_location::current()) const {
    T result{};
    if (__builtin_sub_overflow(value_, other.value_, &result)) fail(6, where);
    return result;
  }
  Checked times(Checked other, std::source_location where = std::source_location::current()) const {
    T result{};
    if (__builtin_mul_overflow(value_, other.value_, &result)) fail(6, where);
    return result;
  }

  friend constexpr auto operator<=>(Checked, Checked) = default;

 private:
  T value_{};  // the integer itself
};

using ByteCount = Checked<std::int32_t>;  // every byte count of the program

// x rounded to the nearest whole number, ties away from zero, as std::round gives it, but
// worked out here: the program is then not linked with the maths library, whose loading was
// a tenth of the page faults of a run on an empty drive (bench/README.md, "The fixed cost,
// again").
inline double nearest_whole(double x) {
  if (!(std::fabs(x) < 0x1p52)) return x;  // whole already, infinite or not a number
  const double whole = static_cast<double>(static_cast<std::int64_t>(x));  // toward zero
  const double rest = x - whole;  // exact: both lie within one binade of each other
  const double rounded = rest >= 0.5 ? whole + 1 : rest <= -0.5 ? whole - 1 : whole;
  return std::copysign(rounded, x);  // -0.3 becomes -0, as std::round makes it
}

// A real stored into an integer: rounded to nearest, ties away from zero; error 6 if it cannot
// hold.
template <class T>
T to_integer(double x, std::source_location where = std::source_location::current()) {
  const double rounded = nearest_whole(x);
  if (!(rounded >= static_cast<double>(std::numeric_limits<T>::min()) &&
        rounded <= static_cast<double>(std::numeric_limits<T>::max())))
    fail(6, where);
  return static_cast<T>(rounded);
}

// A real stored into a single-precision variable; error 6 beyond its range.
inline float to_single(double x, std::source_location where = std::source_location::current()) {
  if (!std::isfinite(x) || std::fabs(x) > static_cast<double>(std::numeric_limits<float>::max()))
    fail(6, where);
  return static_cast<float>(x);
}

}  // namespace vaultless
