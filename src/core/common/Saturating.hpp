// Byte arithmetic that never wraps: sums stop at the largest value, differences at zero.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace lumereth {

inline constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

constexpr std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > kMaxBytes - b ? kMaxBytes : a + b;
}

constexpr std::uint64_t saturatingSub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

constexpr std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kMaxBytes / b ? kMaxBytes : a * b;
}

/// A real number of bytes as a whole count: NaN, infinite, zero or negative give 0, 2^64 or more
/// gives the largest value, anything else rounds half away from zero.
inline std::uint64_t bytesFromDouble(double value) {
  if (!std::isfinite(value) || value <= 0) return 0;
  if (value >= 18446744073709551616.0) return kMaxBytes;
  const double rounded = std::round(value);
  if (rounded >= 18446744073709551616.0) return kMaxBytes;
  return static_cast<std::uint64_t>(rounded);
}

/// Truncates toward zero into the signed 64-bit range; NaN gives 0.
inline std::int64_t int64FromDouble(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

/// Clamps to [lo, hi]; NaN gives lo.
constexpr double clampDouble(double value, double lo, double hi) {
  if (!(value >= lo)) return lo;
  return value > hi ? hi : value;
}

/// Negative and NaN count as zero.
constexpr double nonNegative(double value) { return value > 0 ? value : 0; }

}  // namespace lumereth
