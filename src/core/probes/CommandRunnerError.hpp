// Why a command could not be started at all. A command that starts and fails is no error: its
// result says so.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <system_error>

namespace lumereth {

class CommandRunnerError : public std::runtime_error {
 public:
  /// `code` is an errno value.
  CommandRunnerError(std::string executable, int code)
      : std::runtime_error("Could not start " + executable + ": " + std::generic_category().message(code) + "."),
        executable_(std::move(executable)),
        code_(code) {}

  const std::string& executable() const { return executable_; }
  int code() const { return code_; }
  std::string description() const { return what(); }
  bool operator==(const CommandRunnerError& other) const {
    return executable_ == other.executable_ && code_ == other.code_;
  }

 private:
  std::string executable_;
  int code_;
};

}  // namespace lumereth
