// Reading a small file that anyone could have replaced: only a regular file (no link is followed
// at the last component, no FIFO can block the read), and never more than a limit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace lumereth {

/// The content of `path` when it is a regular file of at most `maxBytes`; nothing when it is
/// missing, something else, larger, or unreadable.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace lumereth
