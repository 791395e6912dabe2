// Where installed applications live on Linux for one user: Flatpak's user and system
// installations, Snap's, and ~/Applications, where AppImages are usually kept. The desktop entries
// in /usr/share/applications are only launchers and weigh nothing.
#pragma once

#include <filesystem>
#include <vector>

namespace lumereth {

std::vector<std::filesystem::path> linuxApplicationFolders(const std::filesystem::path& home);

}  // namespace lumereth
