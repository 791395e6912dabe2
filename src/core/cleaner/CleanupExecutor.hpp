// Carries out what the user chose: a path goes to the Trash, a "command://" action becomes a
// fixed command line, and a downloads group sends the folder's old items to the Trash, judged
// again at the moment it runs.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/cleaner/CleanupActionPath.hpp"
#include "core/common/JSONSupport.hpp"
#include "core/probes/CommandRunner.hpp"
#include "core/probes/Trasher.hpp"

namespace lumereth {

struct CleanupExecutionResult {
  /// As passed in.
  std::string path;
  bool succeeded = false;
  std::string message;
  bool operator==(const CleanupExecutionResult&) const = default;
};
void to_json(json& j, const CleanupExecutionResult& result);

class CleanupExecutionError : public std::runtime_error {
 public:
  enum class Kind { unsupportedAction };
  static CleanupExecutionError unsupportedAction(std::string path) { return {Kind::unsupportedAction, std::move(path)}; }

  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  std::string description() const { return what(); }
  bool operator==(const CleanupExecutionError& other) const { return kind_ == other.kind_ && path_ == other.path_; }

 private:
  CleanupExecutionError(Kind kind, std::string path);
  Kind kind_;
  std::string path_;
};

class CleanupExecutor {
 public:
  CleanupExecutor(std::shared_ptr<Trasher> trasher, std::shared_ptr<CommandRunner> commandRunner)
      : trasher_(std::move(trasher)), commandRunner_(std::move(commandRunner)) {}

  /// One result per path, in order; each path finishes before the next starts. Never throws.
  std::vector<CleanupExecutionResult> clean(const std::vector<std::string>& paths) const;

  /// The command line of an action; throws CleanupExecutionError for an action it does not know.
  static CommandInvocation invocation(const std::string& action);
  /// Why a finished command did not succeed, as the user reads it.
  static std::string commandFailure(const CommandResult& result);

 private:
  CleanupExecutionResult cleanOne(const std::string& path) const;
  CleanupExecutionResult cleanDownloads(const std::string& path, const CleanupActionPath::DownloadsGroup& group) const;

  std::shared_ptr<Trasher> trasher_;
  std::shared_ptr<CommandRunner> commandRunner_;
};

}  // namespace lumereth
