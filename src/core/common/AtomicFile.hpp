// Writing a file so that a reader, or a crash at any moment, sees the old content or the new one,
// never a partial file: a temporary file in the same folder, fsync, rename, fsync of the folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <system_error>

namespace lumereth {

/// Writes `bytes` to `path` atomically. The new file gets `permissions` when given, else the
/// permissions of the file it replaces, else 0644 less the umask. The parent folder must exist.
/// Throws std::system_error naming the failing step.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::optional<mode_t> permissions = std::nullopt);

/// Creates `path` holding `bytes` with exactly `permissions`, but only when nothing (not even a
/// dangling link) has that name: gives false then and touches nothing. Not atomic: a crash can
/// leave a partial file. Throws std::system_error naming the failing step.
bool createFileExclusively(const std::filesystem::path& path, std::string_view bytes, mode_t permissions);

/// Creates `folder` and its missing parents (like mkdir -p). Throws std::system_error.
void createDirectories(const std::filesystem::path& folder, mode_t mode = 0755);

}  // namespace lumereth
