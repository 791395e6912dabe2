// Why the installer will not touch a configuration file it found: a link pointing nowhere, or a
// file the user made read-only.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace lumereth {

class HookFileAccessError : public std::runtime_error {
 public:
  enum class Kind { unavailable, notWritable };

  HookFileAccessError(Kind kind, std::filesystem::path path);
  static HookFileAccessError unavailable(std::filesystem::path path) { return {Kind::unavailable, std::move(path)}; }
  static HookFileAccessError notWritable(std::filesystem::path path) { return {Kind::notWritable, std::move(path)}; }

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  /// The sentence shown to the user.
  std::string description() const { return what(); }
  bool operator==(const HookFileAccessError& other) const { return kind_ == other.kind_ && path_ == other.path_; }

 private:
  Kind kind_;
  std::filesystem::path path_;
};

}  // namespace lumereth
