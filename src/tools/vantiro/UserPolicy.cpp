#include "UserPolicy.hpp"

#include "core/live/FootprintStore.hpp"
#include "core/common/LumerethPaths.hpp"
#include "core/live/SettingsStore.hpp"

namespace lumereth {

UserPolicy UserPolicy::load(const std::filesystem::path& homeDirectory) {
  const std::filesystem::path folder = LumerethPaths::supportDirectory(homeDirectory);
  return {SettingsStore{folder}.load().policy, FootprintStore{folder}.load()};
}

}  // namespace lumereth
