// Finds the gate helper that belongs to the running app. A hook must point at a helper that
// stays where it is: one the platform runs from a temporary copy of a download would vanish.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

namespace GateHelperLocator {

inline constexpr std::string_view helperName = "vantiro-gate";

/// The first executable of: the bundle's "Contents/Helpers" (only for an ".app" bundle), the
/// "Helpers" folder beside the executable's folder, the executable's own folder. `isExecutable`
/// is asked about each path in that order.
GateHelperLocation locate(const std::filesystem::path& bundleURL, const std::optional<std::filesystem::path>& executableURL,
                          const std::function<bool(const std::string&)>& isExecutable);

}  // namespace GateHelperLocator

}  // namespace lumereth
