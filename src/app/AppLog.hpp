// The app's diagnostic output: every line goes to standard error and, once the support folder
// exists, to a log file there that never grows past a fixed size (the previous file is kept as
// one ".1" generation), so a long-running app cannot fill the disk with its own chatter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "core/common/FileDescriptor.hpp"

namespace lumereth {

class AppLog {
 public:
  static constexpr std::string_view fileName = "vantiro-app.log";
  static constexpr std::uint64_t defaultCapacity = 1024 * 1024;

  explicit AppLog(std::uint64_t capacity = defaultCapacity) : capacity_(capacity) {}
  AppLog(const AppLog&) = delete;
  AppLog& operator=(const AppLog&) = delete;

  /// Starts copying lines into `folder`/vantiro-app.log; false (and stderr only) when it cannot.
  bool openFile(const std::filesystem::path& folder);
  /// Writes one line; a line feed or carriage return inside `text` becomes a space, so nothing a
  /// peer sends can forge a line of its own. Safe from any thread.
  void line(std::string_view text);

 private:
  void rotateIfFull(std::uint64_t incoming);

  const std::uint64_t capacity_;
  std::mutex mutex_;
  std::filesystem::path path_;
  FileDescriptor file_;
  std::uint64_t size_ = 0;
};

}  // namespace lumereth
