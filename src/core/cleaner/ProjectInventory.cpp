#include "core/cleaner/ProjectInventory.hpp"

#include "core/cleaner/CleanupPaths.hpp"

namespace lumereth {

void ProjectInventory::recordActivity(const std::optional<Date>& date, const std::filesystem::path& url) {
  if (!date || activityTargets.empty()) return;
  std::string path = CleanupPaths::standardized(url);
  while (path != "/" && !path.empty()) {
    if (activityTargets.contains(path)) {
      const auto [it, inserted] = activityDates.try_emplace(path, *date);
      if (!inserted && *date > it->second) it->second = *date;
    }
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) break;
    path.resize(slash == 0 ? 1 : slash);
  }
}

}  // namespace lumereth
