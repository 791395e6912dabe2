#include "platform/linux/LinuxApplicationFolders.hpp"

namespace lumereth {

std::vector<std::filesystem::path> linuxApplicationFolders(const std::filesystem::path& home) {
  return {home / ".local/share/flatpak", "/var/lib/flatpak", "/var/lib/snapd/snaps", "/snap", home / "Applications"};
}

}  // namespace lumereth
