// Finds the gate helper that belongs to the running program, for the app and the tool alike. A
// hook must point at a helper that stays where it is: one the platform runs from a temporary copy
// of a download would vanish, and one in a build folder moves with a rebuild elsewhere or goes with a
// clean, costing the hook its trust, when an installed one would stay.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumereth {

struct GateHelperLocation {
  enum class Kind { found, translocated, missing };

  Kind kind = Kind::missing;
  std::filesystem::path path;  ///< empty when missing

  bool operator==(const GateHelperLocation&) const = default;

  static GateHelperLocation found(std::filesystem::path path) { return {Kind::found, std::move(path)}; }
  static GateHelperLocation translocated(std::filesystem::path path) { return {Kind::translocated, std::move(path)}; }
  static GateHelperLocation missing() { return {}; }
  std::optional<std::filesystem::path> url() const {
    if (kind == Kind::missing) return std::nullopt;
    return path;
  }
};

/// Where the running program is, as far as finding its helper goes.
struct GateSearch {
  std::filesystem::path bundle{};                     ///< searched only when it is an ".app" bundle
  std::optional<std::filesystem::path> executable{};  ///< the running program, links resolved
  bool helpersFolder = true;                          ///< also "Helpers" beside the executable's folder
  std::vector<std::filesystem::path> installFolders{};  ///< preferred when the executable runs from a build folder
};

/// The questions the search asks of the file system, kept apart so that the order can be tried without one.
struct GateFileChecks {
  std::function<bool(const std::filesystem::path&)> isExecutable{};
  std::function<bool(const std::filesystem::path&)> isInsideBuildFolder = [](const std::filesystem::path&) { return false; };
};

namespace GateHelperLocator {

inline constexpr std::string_view helperName = "vantiro-gate";

/// In order: the bundle's "Contents/Helpers"; the "Helpers" folder beside the executable's folder;
/// when the executable's own helper lies in a build folder, the helper in each absolute install
/// folder that does not; last, the executable's own folder.
std::vector<std::filesystem::path> candidates(const GateSearch& search, const GateFileChecks& checks);

/// The first candidate that is executable, lexically normal.
GateHelperLocation locate(const GateSearch& search, const GateFileChecks& checks);

}  // namespace GateHelperLocator

}  // namespace lumereth
