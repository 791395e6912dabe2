#include "core/live/SettingsStore.hpp"

#include <system_error>

#include "core/live/LumerethPaths.hpp"
#include "core/live/TolerantJSON.hpp"

namespace lumereth {

std::filesystem::path SettingsStore::url() const { return directory / LumerethPaths::settingsFileName; }

AppSettings SettingsStore::load() const {
  AppSettings settings;
  std::error_code ec;
  if (std::filesystem::exists(url(), ec)) {
    if (auto data = TolerantJSON::readFile(url())) settings = TolerantJSON::decode(*data, settings).value;
    settings.version = AppSettings::currentVersion;
    return settings;
  }
  if (auto data = TolerantJSON::readFile(directory / LumerethPaths::legacyCleanerSettingsFileName))
    settings.cleaner = TolerantJSON::decode(*data, settings.cleaner).value;
  return settings;
}

void SettingsStore::save(const AppSettings& settings) const { TolerantJSON::save(settings, url()); }

}  // namespace lumereth
