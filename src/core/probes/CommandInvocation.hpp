// One run of a command-line tool as the cleaner asks for it: what to start, where, for how long,
// and which variables to add to the child's environment.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumereth {

struct CommandInvocation {
  /// A bare command name, resolved on PATH, or a path.
  std::string executable;
  std::vector<std::string> arguments;
  std::optional<std::filesystem::path> workingDirectory;
  /// Seconds.
  double timeout;
  /// Extra variables for the child; an empty map adds nothing.
  std::map<std::string, std::string> environment;

  CommandInvocation(std::string command, std::vector<std::string> args,
                    std::optional<std::filesystem::path> directory, double seconds,
                    std::map<std::string, std::string> extraEnvironment)
      : executable(std::move(command)),
        arguments(std::move(args)),
        workingDirectory(std::move(directory)),
        timeout(seconds),
        environment(std::move(extraEnvironment)) {}

  /// Set for every Homebrew command, so that it neither updates, reports, cleans up on its own
  /// nor prints hints.
  static const std::map<std::string, std::string> quietHomebrewEnvironment;

  bool operator==(const CommandInvocation&) const = default;
};

}  // namespace lumereth
