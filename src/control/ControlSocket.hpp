// Where the running app serves its screens, and whether an app of this user serves it now.
#pragma once

#include <filesystem>
#include <string_view>

namespace lumereth::ControlSocket {

inline constexpr std::string_view fileName = "control.sock";

/// "control.sock" in the support folder under `homeDirectory`.
std::filesystem::path url(const std::filesystem::path& homeDirectory);

/// True when a process of this user (or root) accepts connections on `socket` within `timeout`
/// seconds: an app already runs, so screens attach to it instead of starting another. Never
/// throws; a stale socket file, another user's server or no file at all is false.
bool isLive(const std::filesystem::path& socket, double timeout = 0.5);

}  // namespace lumereth::ControlSocket
