// The few facts the cleaner reads from property-list files (XML or binary): an application
// bundle's identifier and a launch agent's program. Only a regular file of modest size is parsed,
// so a link, a pipe or a huge file in a user's Library costs nothing.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace lumereth {

class PropertyList {
 public:
  /// Files above this size are not read.
  static constexpr std::size_t largestFile = 1 << 20;

  /// Nothing unless `path` is a regular file that parses as a property list.
  static std::optional<PropertyList> read(const std::filesystem::path& path);

  /// The string stored under `key` of the top-level dictionary.
  std::optional<std::string> string(const char* key) const;
  /// The first string in the array stored under `key` of the top-level dictionary.
  std::optional<std::string> firstStringIn(const char* key) const;

 private:
  explicit PropertyList(void* root);
  std::shared_ptr<void> root_;
};

/// "CFBundleIdentifier" of "Contents/Info.plist", else of "Info.plist", inside `bundle`.
std::optional<std::string> readBundleIdentifier(const std::filesystem::path& bundle);

}  // namespace lumereth
