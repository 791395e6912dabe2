// The source folders are the layers. A unit may use its own layer and the ones below it; anything
// else would let a low-level change drag the runtime or the screens along, and core must stay free
// of platform code so every part runs with substitutes. This test reads the includes themselves,
// so a new folder or a stray include fails here rather than in a review.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TestPaths.hpp"

namespace {

namespace fs = std::filesystem;

// Lowest first. Folders on one line form one layer and may use each other.
const std::vector<std::vector<std::string>> kLayers = {
    {"core/common"},
    {"core/models"},
    {"core/probes", "core/policy", "core/hooks", "core/cleaner", "core/updates", "ipc"},
    {"core/agents"},
    {"core/live"},
    {"core/ui", "core/cli", "control"},
    {"tools", "app", "gate"},
};

std::optional<std::size_t> layerOf(const std::string& path) {
  for (std::size_t rank = 0; rank < kLayers.size(); ++rank)
    for (const std::string& folder : kLayers[rank])
      if (path.starts_with(folder + "/")) return rank;
  return std::nullopt;
}

bool isPlatform(const std::string& path) { return path.starts_with("platform/"); }

/// The quoted includes of a file, as written.
std::vector<std::string> quotedIncludes(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, 8, "#include") != 0) continue;
    const auto open = line.find('"', start);
    const auto close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close != std::string::npos) out.push_back(line.substr(open + 1, close - open - 1));
  }
  return out;
}

TEST(Layering, NoFolderIncludesAHigherLayerAndCoreNeverIncludesPlatformCode) {
  const fs::path src = fs::path(VANTIRO_SOURCE_DIR) / "src";
  std::vector<std::string> violations;
  std::size_t filesRead = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const auto extension = entry.path().extension();
    if (extension != ".hpp" && extension != ".cpp" && extension != ".h") continue;
    const std::string self = fs::relative(entry.path(), src).generic_string();
    ++filesRead;
    const bool selfIsPlatform = isPlatform(self);
    const auto selfLayer = layerOf(self);
    if (!selfIsPlatform && !selfLayer) {
      violations.push_back(self + " sits in a folder that has no layer yet");
      continue;
    }
    for (const std::string& included : quotedIncludes(entry.path())) {
      if (included.find('/') == std::string::npos) continue;  // a neighbour in the same folder
      if (isPlatform(included)) {
        if (!selfIsPlatform && *selfLayer != kLayers.size() - 1)
          violations.push_back(self + " includes platform code " + included);
        continue;
      }
      const auto includedLayer = layerOf(included);
      if (!includedLayer) continue;  // system or generated headers
      if (selfIsPlatform) continue;  // platform code implements core's interfaces
      if (*includedLayer > *selfLayer) violations.push_back(self + " includes the higher layer " + included);
    }
  }
  EXPECT_GT(filesRead, 100u);
  for (const std::string& violation : violations) ADD_FAILURE() << violation;
}

}  // namespace
