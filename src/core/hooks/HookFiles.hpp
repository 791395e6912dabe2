// File handling for the agents' hook configurations: finding the real file behind a link,
// reading it, keeping a time-stamped backup and writing the new content with the old permissions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "core/common/Date.hpp"

namespace lumereth::hook_files {

/// The file to read and rewrite for `configurationURL`: a link's fully resolved target (throws
/// HookFileAccessError::unavailable when nothing is there), else the path with its folders' links
/// resolved.
std::filesystem::path resolveTarget(const std::filesystem::path& configurationURL);

/// The file's bytes, or nothing when it does not exist. Throws std::system_error, or
/// std::runtime_error for something that is not a regular file or is implausibly large.
std::optional<std::string> readIfPresent(const std::filesystem::path& path);

/// The file's permission bits; 0600 when it does not exist. Throws std::system_error.
mode_t permissionsOrDefault(const std::filesystem::path& path);

/// Throws HookFileAccessError::notWritable unless `mode` has a write bit and this process may write.
void requireWritable(const std::filesystem::path& path, mode_t mode);

/// `now` in UTC as 2026-03-01T08-15-30.250Z: ISO 8601 with milliseconds, ":" made file-name safe.
std::string backupStamp(Date now);

/// Writes `bytes` beside `configurationURL` under the first free backup name, never replacing
/// anything. Gives the backup's path.
std::filesystem::path writeBackup(const std::filesystem::path& configurationURL, std::string_view bytes,
                                  mode_t mode, Date now);

/// Replaces (or creates, with its folders) `path` atomically with exactly `mode`.
void writeWithPermissions(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

}  // namespace lumereth::hook_files
