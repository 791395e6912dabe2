// The app's diagnostic output: every line goes to standard error and, once the support folder
// exists, to a log file there that never grows past a fixed size (the previous file is kept as
// one ".1" generation), so a long-running app cannot fill the disk with its own chatter.
#pragma once

#include <unistd.h>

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

  explicit AppLog(std::uint64_t capacity = defaultCapacity, int standardError = STDERR_FILENO)
      : capacity_(capacity), standardError_(standardError) {}
  AppLog(const AppLog&) = delete;
  AppLog& operator=(const AppLog&) = delete;

  /// Starts copying lines into `folder`/vantiro-app.log; false (and stderr only) when it cannot.
  bool openFile(const std::filesystem::path& folder);
  /// Writes one line with its control characters escaped, so nothing a peer sends can forge a
  /// line of its own or reach the terminal as an escape sequence. Safe from any thread.
  void line(std::string_view text);

 private:
  void rotateIfFull(std::uint64_t incoming);

  const std::uint64_t capacity_;
  const int standardError_;
  std::mutex mutex_;
  std::filesystem::path path_;
  FileDescriptor file_;
  std::uint64_t size_ = 0;
};

}  // namespace lumereth
