// Runs a command-line tool for the cleaner: the rules that ask tools for facts and the cleanup
// actions that tools carry out.
#pragma once

#include "core/probes/CommandInvocation.hpp"
#include "core/probes/CommandResult.hpp"
#include "core/probes/CommandRunnerError.hpp"

namespace lumereth {

/// Safe to call from several threads at once; blocks until the command ends or its time is up.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  /// Runs `executable` with `arguments` exactly as given and captures both outputs as text. When
  /// the timeout passes the command is stopped and the result says timedOut. Throws
  /// CommandRunnerError only when the process cannot be started.
  virtual CommandResult run(const CommandInvocation& invocation) = 0;
};

}  // namespace lumereth
