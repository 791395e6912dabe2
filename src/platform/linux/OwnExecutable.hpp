// Where the running program's file is, as the kernel knows it: the gate helper and the login
// item are found from there.
#pragma once

#include <filesystem>
#include <optional>

namespace lumereth {

/// The resolved path of this process's executable; nothing when the system will not tell.
std::optional<std::filesystem::path> ownExecutablePath();

}  // namespace lumereth
