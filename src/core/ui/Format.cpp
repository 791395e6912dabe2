#include "core/ui/Format.hpp"

#include <cmath>
#include <cstdio>

#include "core/common/Saturating.hpp"
#include "core/common/HomePath.hpp"
#include "core/common/Text.hpp"

namespace lumereth::ui::Format {

namespace {

/// A whole number written without exponent or decimals; non-finite values count as 0.
std::string wholeNumber(double value) {
  if (!std::isfinite(value)) value = 0;
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f", value);
  return buffer;
}

}  // namespace

std::string scaled(std::uint64_t value, double base) {
  const double v = static_cast<double>(value);
  const double k = std::round(v / base);
  if (k < base) return wholeNumber(k) + " KB";
  const double m = std::round(v / (base * base));
  if (m < base) return wholeNumber(m) + " MB";
  const double g = v / (base * base * base);
  if (std::round(g * 10) / 10 < base) return oneDecimal(g) + " GB";
  return oneDecimal(v / (base * base * base * base)) + " TB";
}

std::string memory(std::uint64_t bytes) { return scaled(bytes, 1024); }

std::string disk(std::uint64_t bytes) { return scaled(bytes, 1000); }

std::string oneDecimal(double value) {
  if (!std::isfinite(value)) value = 0;
  const double tenths = std::round(nonNegative(value) * 10);
  const double whole = std::floor(tenths / 10);
  const double digit = tenths - whole * 10;
  std::string text = wholeNumber(whole);
  if (digit >= 1) text += "." + wholeNumber(digit);
  return text;
}

std::string percent(double fraction) { return wholeNumber(std::round(clampDouble(fraction, 0, 1) * 100)) + "%"; }

std::string cpu(double percent) {
  const double p = nonNegative(percent);
  if (p < 0.05) return "0%";
  if (p < 9.95) return oneDecimal(p) + "%";
  return wholeNumber(std::round(p)) + "%";
}

std::string count(std::int64_t n, std::string_view singular, std::optional<std::string_view> plural) {
  if (n == 1) return "1 " + std::string(singular);
  return std::to_string(n) + " " + (plural ? std::string(*plural) : std::string(singular) + "s");
}

std::string duration(double seconds) {
  const std::int64_t minutes = int64FromDouble(nonNegative(seconds) / 60);
  if (minutes < 1) return "less than a minute";
  const std::int64_t hours = minutes / 60;
  if (hours < 1) return std::to_string(minutes) + " min";
  const std::int64_t days = hours / 24;
  if (days < 1) return count(hours, "hour");
  if (days <= 59) return count(days, "day");
  if (days > 729) return count(days / 365, "year");
  return count(days / 30, "month");
}

std::string ago(std::optional<Date> date, Date now) {
  if (!date) return "unknown";
  const double elapsed = secondsBetween(*date, now);
  if (!(elapsed >= 60)) return "just now";
  return duration(elapsed) + " ago";
}

std::string lastPathComponent(std::string_view path) { return std::string(lumereth::lastPathComponent(path)); }

std::string abbreviatedPath(std::string_view path, std::string_view home) { return lumereth::abbreviatedPath(path, home); }

}  // namespace lumereth::ui::Format
