#include "core/hooks/HookInstallerError.hpp"

namespace lumereth {

namespace {
std::string describe(HookInstallerError::Kind kind, const std::string& message) {
  switch (kind) {
    case HookInstallerError::Kind::malformedConfiguration:
      return "The hook configuration is malformed: " + message;
    case HookInstallerError::Kind::unsupportedJSON:
      return "The hook configuration has an unsupported shape: " + message;
  }
  return message;
}
}  // namespace

HookInstallerError::HookInstallerError(Kind kind, std::string message)
    : std::runtime_error(describe(kind, message)), kind_(kind), message_(std::move(message)) {}

}  // namespace lumereth
