#include "core/probes/ProcessSignalError.hpp"

#include "core/common/PlatformText.hpp"

namespace lumereth {

namespace {
std::string describe(const ProcessSignalError::Reason& reason) {
  using Kind = ProcessSignalError::Kind;
  switch (reason.kind) {
    case Kind::other: return "The system reported error " + std::to_string(reason.code) + ".";
    case Kind::notPermitted:
      return std::string(platform::kSystemName) + " did not allow it. The process belongs to another user.";
    case Kind::noSuchProcess: return "The process is gone.";
    case Kind::refused: return "Vantiro does not signal that process.";
  }
  return {};
}
}  // namespace

ProcessSignalError::ProcessSignalError(Reason reason) : std::runtime_error(describe(reason)), reason_(reason) {}

}  // namespace lumereth
