#include "AppLog.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>

#include "core/common/ControlCharacters.hpp"
#include "core/common/WholeFile.hpp"

namespace lumereth {

namespace {

// A log line that cannot be written is dropped: there is nowhere left to report it.
void writeLine(int fd, const std::string& bytes) {
  try {
    writeAll(fd, bytes, "log");
  } catch (const std::system_error&) {
  }
}

int openForAppend(const std::filesystem::path& path, int extraFlags = 0) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | extraFlags, 0600);
}

std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

bool AppLog::openFile(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  path_ = folder / fileName;
  file_.reset(openForAppend(path_));
  if (!file_) return false;
  struct stat info {};
  size_ = ::fstat(file_.get(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  return true;
}

void AppLog::line(std::string_view text) {
  const std::string clean = escapedControlCharacters(text);
  std::lock_guard lock(mutex_);
  writeLine(standardError_, "vantiro-app: " + clean + "\n");
  if (!file_) return;
  const std::string entry = timestamp() + " " + clean + "\n";
  rotateIfFull(entry.size());
  if (!file_) return;
  writeLine(file_.get(), entry);
  size_ += entry.size();
}

void AppLog::rotateIfFull(std::uint64_t incoming) {
  if (size_ + incoming <= capacity_ || size_ == 0) return;
  file_.reset();
  std::filesystem::path previous = path_;
  previous += ".1";
  std::error_code error;
  std::filesystem::rename(path_, previous, error);
  // When ".1" cannot take the old lines (say, a folder has its name), dropping them keeps the
  // cap; appending on would let the file grow without limit.
  file_.reset(openForAppend(path_, error ? O_TRUNC : 0));
  size_ = 0;
}

}  // namespace lumereth
