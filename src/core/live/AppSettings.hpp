// The root of the user's settings as stored in settings.json: the policy and cleaner tunables and
// a few app-level choices. The settings window's view of them lives in live/Preferences.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cleaner/CleanerSettings.hpp"
#include "core/common/JSONSupport.hpp"
#include "core/policy/PolicySettings.hpp"

namespace lumereth {

struct AppSettings {
  static constexpr std::int64_t currentVersion = 1;

  struct UI {
    /// Folders where the cleaner looks for projects: "~", "~/..." or any other path.
    std::vector<std::string> projectRoots = defaultProjectRoots();
    bool launchAtLogin = false;
    bool checksForUpdates = true;

    bool operator==(const UI&) const = default;
    /// "~/Documents/Github", "~/Developer", "~/Projects", "~/Code", in this order.
    static std::vector<std::string> defaultProjectRoots();
  };

  std::int64_t version = currentVersion;
  PolicySettings policy;
  CleanerSettings cleaner;
  UI ui;

  bool operator==(const AppSettings&) const = default;

  /// The project roots as folders, "~" and "~/" resolved against `homeDirectory`.
  std::vector<std::filesystem::path> projectRootURLs(const std::filesystem::path& homeDirectory) const;
};

// Strict both ways: every key is required and every type exact. Leniency comes from TolerantJSON,
// which fills missing and unusable values from the defaults before these run.
void to_json(json& j, const AppSettings::UI& ui);
void from_json(const json& j, AppSettings::UI& ui);
void to_json(json& j, const AppSettings& settings);
void from_json(const json& j, AppSettings& settings);

}  // namespace lumereth
