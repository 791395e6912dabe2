// The version of a build: dotted numbers, an optional pre-release label and a build number. Used
// for the running build and for the releases the update endpoint announces; only the numbers and
// the build number order versions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/JSONSupport.hpp"

namespace lumereth {

struct AppVersion {
  std::string version;
  std::optional<std::string> label;
  std::int64_t build = 0;

  AppVersion() = default;
  /// Trims the label (an empty one becomes none) and raises a negative build to 0.
  AppVersion(std::string version, std::optional<std::string> label, std::int64_t build);

  bool operator==(const AppVersion&) const = default;

  /// The information-file key that carries the pre-release label.
  static constexpr std::string_view prereleaseLabelKey = "VantiroPrereleaseLabel";
  /// From an information dictionary ("CFBundleShortVersionString", the label key,
  /// "CFBundleVersion"); a missing or malformed entry takes its default.
  static AppVersion current(const json* infoDictionary);
  /// This build's version as the build system recorded it: the project's version, the source
  /// description as label when built from a checkout, and the release build number (0 otherwise).
  static AppVersion ofThisBuild();

  /// `version`, or `version`-`label`.
  std::string tag() const;
  /// `version`, or `version` `label`.
  std::string displayName() const;
  std::string description() const { return tag(); }
  /// Each dot-separated piece as a number; 0 for a piece that is not one.
  std::vector<std::int64_t> numbers() const;

  bool isOlder(const AppVersion& other) const;
  friend bool operator<(const AppVersion& a, const AppVersion& b) { return a.isOlder(b); }
};

void to_json(json& j, const AppVersion& v);
void from_json(const json& j, AppVersion& v);

}  // namespace lumereth
