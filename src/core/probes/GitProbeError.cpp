#include "core/probes/GitProbeError.hpp"

#include <utility>

namespace lumereth {

namespace {
std::string describe(GitProbeError::Kind kind, const std::string& detail) {
  using Kind = GitProbeError::Kind;
  std::string text;
  switch (kind) {
    case Kind::unavailable: text = "Git is not available."; break;
    case Kind::failed: text = "Git could not read the repository."; break;
    case Kind::timedOut: text = "Git did not answer in time."; break;
    case Kind::unreadableOutput: text = "Git's answer could not be read."; break;
  }
  return detail.empty() ? text : text + " " + detail;
}
}  // namespace

GitProbeError::GitProbeError(Kind kind, std::string detail)
    : std::runtime_error(describe(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

}  // namespace lumereth
