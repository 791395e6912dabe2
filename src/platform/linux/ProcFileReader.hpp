// Reads small kernel-generated files (/proc, /sys) into one buffer that is reused from read to
// read, so sampling the whole process table allocates almost nothing for file contents.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumereth {

/// An open descriptor that closes itself; -1 when nothing is open.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

/// Opens a directory for use as the base of the relative reads below; invalid when it cannot.
FileDescriptor openDirectory(const char* path);
FileDescriptor openDirectoryAt(int dirfd, const char* name);

class ProcFileReader {
 public:
  /// The whole contents of `name` (relative to `dirfd`), or nullopt when it cannot be opened or
  /// read (missing, no permission, or the process behind it has gone). The view stays valid until
  /// the next call on this reader.
  std::optional<std::string_view> read(int dirfd, const char* name);
  /// The target of the symbolic link `name`, or nullopt when it cannot be read. Same lifetime rule.
  std::optional<std::string_view> readLink(int dirfd, const char* name);

 private:
  std::string buffer_ = std::string(4096, '\0');
};

}  // namespace lumereth
