// Why an item could not be moved to the Trash. The description is the system's own message.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

namespace lumereth {

class TrashError : public std::runtime_error {
 public:
  TrashError(std::filesystem::path path, const std::string& message)
      : std::runtime_error(message), path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }
  /// Shown to the user as the failure message for the item.
  std::string description() const { return what(); }
  bool operator==(const TrashError& other) const { return path_ == other.path_ && description() == other.description(); }

 private:
  std::filesystem::path path_;
};

}  // namespace lumereth
