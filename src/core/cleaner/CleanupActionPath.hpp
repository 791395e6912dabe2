// The pseudo-paths that stand for cleanup actions instead of items on disk. All begin
// "command://"; a downloads group carries its folder and cutoff inside the path, so the executor
// can judge the folder's items again at the moment it runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/Date.hpp"

namespace lumereth::CleanupActionPath {

inline constexpr std::string_view commandPrefix = "command://";
inline constexpr std::string_view homebrewCleanup = "command://homebrew/cleanup";
inline constexpr std::string_view unavailableSimulators = "command://simctl/devices/unavailable";
inline constexpr std::string_view simulatorRuntimePrefix = "command://simctl/runtime/";
inline constexpr std::string_view downloadsPrefix = "command://downloads/older-than/";

struct DownloadsGroup {
  std::filesystem::path root;
  Date cutoff;
  bool operator==(const DownloadsGroup&) const = default;
};

/// The cutoff in whole seconds (truncated), then the standardized folder as URL-safe base64
/// without padding.
std::string downloadsGroup(const std::filesystem::path& root, Date cutoff);
/// Nothing unless the path is a well-formed downloads group whose folder is absolute.
std::optional<DownloadsGroup> downloadsGroup(std::string_view path);

/// The simulator runtime action for `identifier`, percent-encoded as a URL path.
std::string simulatorRuntime(std::string_view identifier);

/// "%41" becomes "A"; nothing when an escape is malformed or decodes to invalid UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace lumereth::CleanupActionPath
