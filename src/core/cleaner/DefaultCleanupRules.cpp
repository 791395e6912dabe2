#include "core/cleaner/DefaultCleanupRules.hpp"

namespace lumereth::DefaultCleanupRules {

std::vector<std::shared_ptr<const CleanupRule>> make(const CleanerSettings&, const std::shared_ptr<CommandRunner>&) {
  // The rules join this list as they are written.
  return {};
}

}  // namespace lumereth::DefaultCleanupRules
