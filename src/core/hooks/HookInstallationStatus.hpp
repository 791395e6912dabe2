// What an agent's configuration file says about the gate hook: nothing, the current hook, a hook
// that must be rewritten, or content the installer cannot read.
#pragma once

#include <string>
#include <variant>

namespace lumereth {

namespace hook_status {
struct malformed {
  std::string reason;
  bool operator==(const malformed&) const = default;
};
struct notInstalled {
  bool operator==(const notInstalled&) const = default;
};
struct installed {
  bool operator==(const installed&) const = default;
};
struct needsUpdate {
  bool operator==(const needsUpdate&) const = default;
};
}  // namespace hook_status

using HookInstallationStatus = std::variant<hook_status::malformed, hook_status::notInstalled,
                                            hook_status::installed, hook_status::needsUpdate>;

/// "installed", "needsUpdate", "notInstalled" or "malformed: " + the reason; for logs and tests.
std::string describe(const HookInstallationStatus& status);

}  // namespace lumereth
