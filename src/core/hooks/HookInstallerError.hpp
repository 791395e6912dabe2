// Why an agent's hook configuration cannot be changed: it does not parse, or its hooks are not
// shaped the way the installer can edit without risking the user's other settings.
#pragma once

#include <stdexcept>
#include <string>

namespace lumereth {

class HookInstallerError : public std::runtime_error {
 public:
  enum class Kind { malformedConfiguration, unsupportedJSON };

  HookInstallerError(Kind kind, std::string message);
  static HookInstallerError malformedConfiguration(std::string message) {
    return {Kind::malformedConfiguration, std::move(message)};
  }
  static HookInstallerError unsupportedJSON(std::string message) { return {Kind::unsupportedJSON, std::move(message)}; }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  /// The sentence shown to the user.
  std::string description() const { return what(); }
  bool operator==(const HookInstallerError& other) const {
    return kind_ == other.kind_ && message_ == other.message_;
  }

 private:
  Kind kind_;
  std::string message_;
};

}  // namespace lumereth
