#include "platform/linux/OwnExecutable.hpp"

#include <system_error>

namespace lumereth {

std::optional<std::filesystem::path> ownExecutablePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  // A replaced or deleted binary reads as "… (deleted)": nothing stable to point a hook at.
  if (error || !path.is_absolute() || path.native().ends_with(" (deleted)")) return std::nullopt;
  return path;
}

}  // namespace lumereth
