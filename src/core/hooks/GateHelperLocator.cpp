#include "core/hooks/GateHelperLocator.hpp"

namespace lumereth::GateHelperLocator {

namespace fs = std::filesystem;

std::vector<fs::path> candidates(const GateSearch& search, const GateFileChecks& checks) {
  std::vector<fs::path> found;
  if (search.bundle.extension() == ".app") found.push_back(search.bundle / "Contents/Helpers" / helperName);
  if (!search.executable) return found;
  const fs::path folder = search.executable->lexically_normal().parent_path();
  if (search.helpersFolder) found.push_back(folder.parent_path() / "Helpers" / helperName);
  const fs::path beside = folder / helperName;
  if (!search.installFolders.empty() && checks.isInsideBuildFolder(beside)) {
    for (const fs::path& installFolder : search.installFolders) {
      const fs::path installed = installFolder / helperName;
      if (installFolder.is_absolute() && !checks.isInsideBuildFolder(installed)) found.push_back(installed);
    }
  }
  found.push_back(beside);
  return found;
}

GateHelperLocation locate(const GateSearch& search, const GateFileChecks& checks) {
  for (const fs::path& candidate : candidates(search, checks)) {
    if (!checks.isExecutable(candidate)) continue;
    fs::path standardized = candidate.lexically_normal();
    if (standardized.native().find("/AppTranslocation/") != std::string::npos)
      return GateHelperLocation::translocated(std::move(standardized));
    return GateHelperLocation::found(std::move(standardized));
  }
  return GateHelperLocation::missing();
}

}  // namespace lumereth::GateHelperLocator
