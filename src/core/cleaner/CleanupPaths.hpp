// Path text as the cleaner compares it: one spelling per folder, so cache keys, de-duplication and
// "inside a root" tests agree whatever form a rule or the user gave.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumereth::CleanupPaths {

/// Lexically normal ("." and ".." resolved, doubled slashes merged) and without a trailing slash,
/// except for "/" itself. Links are not resolved: the disk is not consulted.
std::string standardized(const std::filesystem::path& path);

/// The pieces between "/" separators, empty pieces dropped ("command://a/b" gives "command:", "a", "b").
std::vector<std::string_view> components(std::string_view path);

/// `path` equals `root` or lies below it; both are standardized texts.
bool isSameOrInside(std::string_view path, std::string_view root);

}  // namespace lumereth::CleanupPaths
