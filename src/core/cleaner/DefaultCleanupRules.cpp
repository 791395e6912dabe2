#include "core/cleaner/DefaultCleanupRules.hpp"

#include "core/cleaner/AgentRules.hpp"
#include "core/cleaner/CacheRules.hpp"
#include "core/cleaner/DeveloperRules.hpp"
#include "core/cleaner/SimulatorRules.hpp"
#include "core/cleaner/StorageRules.hpp"

namespace lumereth::DefaultCleanupRules {

std::vector<std::shared_ptr<const CleanupRule>> make(const CleanerSettings& settings,
                                                     const std::shared_ptr<CommandRunner>& commandRunner) {
  return {
      std::make_shared<NodeModulesRule>(settings),
      std::make_shared<BuildArtifactsRule>(settings),
      std::make_shared<ClaudeSimulatorBuildRule>(settings),
      std::make_shared<PackageCacheRule>(settings),
      std::make_shared<ToolCacheRule>(settings),
      std::make_shared<HomebrewCacheRule>(commandRunner),
      std::make_shared<AgentDataRule>(settings),
      std::make_shared<AgentWorktreeRule>(),
      std::make_shared<SimulatorRuntimeRule>(commandRunner),
      std::make_shared<AndroidSDKRule>(settings),
      std::make_shared<StaleProjectRule>(settings),
      std::make_shared<GeneralStorageRule>(settings),
      std::make_shared<AppCacheRule>(settings),
      std::make_shared<LeftoverApplicationRule>(settings, commandRunner),
      std::make_shared<LargeFileRule>(settings),
  };
}

}  // namespace lumereth::DefaultCleanupRules
