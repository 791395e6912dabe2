#include "core/hooks/GateHelperLocator.hpp"

#include <vector>

namespace lumereth::GateHelperLocator {

namespace fs = std::filesystem;

GateHelperLocation locate(const fs::path& bundleURL, const std::optional<fs::path>& executableURL,
                          const std::function<bool(const std::string&)>& isExecutable) {
  std::vector<fs::path> candidates;
  if (bundleURL.extension() == ".app") candidates.push_back(bundleURL / "Contents/Helpers" / helperName);
  if (executableURL) {
    const fs::path folder = executableURL->lexically_normal().parent_path();
    candidates.push_back(folder.parent_path() / "Helpers" / helperName);
    candidates.push_back(folder / helperName);
  }
  for (const fs::path& candidate : candidates) {
    if (!isExecutable(candidate.string())) continue;
    fs::path standardized = candidate.lexically_normal();
    if (standardized.native().find("/AppTranslocation/") != std::string::npos)
      return GateHelperLocation::translocated(std::move(standardized));
    return GateHelperLocation::found(std::move(standardized));
  }
  return GateHelperLocation::missing();
}

}  // namespace lumereth::GateHelperLocator
