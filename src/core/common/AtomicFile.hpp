// Writing a file so that a reader, or a crash at any moment, sees the old content or the new one,
// never a partial file: a temporary file in the same folder, fsync, rename, fsync of the folder.
#pragma once

#include <cstddef>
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

/// Makes `folder` a place only this user can enter: created 0700 when missing (its parents with
/// the usual permissions), tightened to 0700 when it exists. Throws std::runtime_error when it
/// belongs to another user, std::system_error when it cannot be created or changed.
void createPrivateFolder(const std::filesystem::path& folder);

/// Removes what interrupted writeFileAtomically calls for `path` left behind: plain files named
/// like its temporaries, beside `path`. Gives how many went. Call only while nothing else writes
/// `path`, or an unfinished write of another process loses its temporary.
std::size_t removeInterruptedWrites(const std::filesystem::path& path);

}  // namespace lumereth
