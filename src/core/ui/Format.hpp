// The number, size, duration and path texts that every window shares, so a figure reads the same
// wherever it appears.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/Date.hpp"

namespace lumereth::ui::Format {

/// Bytes in steps of `base`: whole KB and MB, GB and TB with at most one decimal.
std::string scaled(std::uint64_t value, double base);
/// Memory sizes count in steps of 1024.
std::string memory(std::uint64_t bytes);
/// Disk sizes count in steps of 1000, as file managers show them.
std::string disk(std::uint64_t bytes);
/// Rounded to tenths, negatives and non-finite values as 0; a zero tenth is left out ("2", "2.5").
std::string oneDecimal(double value);
/// A fraction of 1 as a whole percentage, clamped to 0...100.
std::string percent(double fraction);
/// CPU in percent of one core: "0%", one decimal below 10, whole numbers above.
std::string cpu(double percent);
/// "1 agent", "2 agents"; `plural` replaces the singular + "s" form.
std::string count(std::int64_t n, std::string_view singular, std::optional<std::string_view> plural = std::nullopt);
/// A rough length of time: "less than a minute", "5 min", "3 hours", "2 days", "3 months", "2 years".
std::string duration(double seconds);
/// "unknown" without a date, "just now" within a minute, else the duration + " ago".
std::string ago(std::optional<Date> date, Date now);
std::string lastPathComponent(std::string_view path);
/// The path with the home folder shown as "~"; other paths unchanged.
std::string abbreviatedPath(std::string_view path, std::string_view home);

}  // namespace lumereth::ui::Format
