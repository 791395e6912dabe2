#include "core/updates/AppVersion.hpp"

#include <algorithm>
#include <charconv>

#include "core/common/Text.hpp"

namespace lumereth {

namespace {

/// A decimal integer with an optional sign and nothing else.
std::optional<std::int64_t> decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

AppVersion::AppVersion(std::string version_, std::optional<std::string> label_, std::int64_t build_)
    : version(std::move(version_)), build(std::max<std::int64_t>(build_, 0)) {
  if (label_) {
    const std::string_view trimmed = trimWhitespace(*label_);
    if (!trimmed.empty()) label = std::string(trimmed);
  }
}

AppVersion AppVersion::current(const json* info) {
  const auto text = [info](std::string_view key) -> std::optional<std::string> {
    if (!info || !info->is_object()) return std::nullopt;
    const auto found = info->find(key);
    if (found == info->end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  const std::optional<std::string> build = text("CFBundleVersion");
  return AppVersion(text("CFBundleShortVersionString").value_or("0.1.0"), text(prereleaseLabelKey),
                    build ? decimal(*build).value_or(0) : 0);
}

std::string AppVersion::tag() const { return label ? version + "-" + *label : version; }

std::string AppVersion::displayName() const { return label ? version + " " + *label : version; }

std::vector<std::int64_t> AppVersion::numbers() const {
  std::vector<std::int64_t> out;
  for (const std::string_view piece : splitView(version, '.')) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    out.push_back(error == std::errc() && end == piece.data() + piece.size() ? value : 0);
  }
  return out;
}

bool AppVersion::isOlder(const AppVersion& other) const {
  const std::vector<std::int64_t> mine = numbers();
  const std::vector<std::int64_t> theirs = other.numbers();
  for (std::size_t i = 0; i < std::max(mine.size(), theirs.size()); ++i) {
    const std::int64_t a = i < mine.size() ? mine[i] : 0;
    const std::int64_t b = i < theirs.size() ? theirs[i] : 0;
    if (a != b) return a < b;
  }
  return build < other.build;
}

void to_json(json& j, const AppVersion& v) {
  j = json{{"version", v.version}, {"build", v.build}};
  putOptional(j, "label", v.label);
}

void from_json(const json& j, AppVersion& v) {
  using namespace jsonread;
  requireObject(j, "AppVersion");
  v = AppVersion(requireString(j, "version"), optionalString(j, "label"), requireInt64(j, "build"));
}

}  // namespace lumereth
