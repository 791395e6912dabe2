// Stands in wherever commands must not run (previews, tests, builds without a runner): every
// command fails the ordinary way, so callers need no special case.
#pragma once

#include "core/probes/CommandRunner.hpp"

namespace lumereth {

class UnavailableCommandRunner final : public CommandRunner {
 public:
  CommandResult run(const CommandInvocation&) override {
    return CommandResult{127, "", "Command execution is not available", false};
  }
};

}  // namespace lumereth
