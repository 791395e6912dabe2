#include "UserPolicy.hpp"

#include "core/live/FootprintStore.hpp"
#include "core/common/LumerethPaths.hpp"
#include "core/live/SettingsStore.hpp"

namespace lumereth {

UserPolicy UserPolicy::load(const std::filesystem::path& homeDirectory) {
  const std::filesystem::path folder = LumerethPaths::supportDirectory(homeDirectory);
  const PolicySettings settings = SettingsStore{folder}.load().policy;
  return {settings, FootprintStore{folder}.load(settings)};
}

}  // namespace lumereth
