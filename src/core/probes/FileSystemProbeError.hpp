// Why the file-system probe could not read an item: the item and the system's error number.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <system_error>

namespace lumereth {

class FileSystemProbeError : public std::runtime_error {
 public:
  /// `code` is an errno value.
  FileSystemProbeError(std::filesystem::path path, int code)
      : std::runtime_error(std::generic_category().message(code)), path_(std::move(path)), code_(code) {}

  const std::filesystem::path& path() const { return path_; }
  int code() const { return code_; }
  /// The system's sentence for the error ("Permission denied"); callers add the path themselves,
  /// as the scan's warnings already do.
  std::string description() const { return what(); }
  bool operator==(const FileSystemProbeError& other) const { return path_ == other.path_ && code_ == other.code_; }

 private:
  std::filesystem::path path_;
  int code_;
};

}  // namespace lumereth
