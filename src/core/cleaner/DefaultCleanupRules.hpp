// The standard list of cleanup rules, in the order the scanner runs them.
#pragma once

#include <memory>
#include <vector>

#include "core/cleaner/CleanerSettings.hpp"
#include "core/cleaner/CleanupRule.hpp"
#include "core/probes/CommandRunner.hpp"

namespace lumereth::DefaultCleanupRules {

/// Rules that read settings get a copy; rules that ask tools get the runner.
std::vector<std::shared_ptr<const CleanupRule>> make(const CleanerSettings& settings,
                                                     const std::shared_ptr<CommandRunner>& commandRunner);

}  // namespace lumereth::DefaultCleanupRules
