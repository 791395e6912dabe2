#include "core/live/SettingsStore.hpp"

#include "core/common/LumerethPaths.hpp"
#include "core/live/TolerantJSON.hpp"

namespace lumereth {

std::filesystem::path SettingsStore::url() const { return directory / LumerethPaths::settingsFileName; }

SettingsStore::Loaded SettingsStore::loadReportingProblem() const {
  const AppSettings defaults;
  TolerantResult<AppSettings> stored = TolerantJSON::load(url(), defaults);
  if (stored.usedStoredData || !stored.problem.empty()) {
    stored.value.version = AppSettings::currentVersion;
    return {std::move(stored.value), std::move(stored.problem)};
  }
  // No settings.json: earlier builds kept the cleaner's settings in a file of their own.
  Loaded loaded{defaults, {}};
  loaded.settings.cleaner =
      TolerantJSON::load(directory / LumerethPaths::legacyCleanerSettingsFileName, defaults.cleaner).value;
  return loaded;
}

void SettingsStore::save(const AppSettings& settings) const { TolerantJSON::save(settings, url()); }

}  // namespace lumereth
