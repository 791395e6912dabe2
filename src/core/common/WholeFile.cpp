#include "core/common/WholeFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/common/FileDescriptor.hpp"

namespace lumereth {

namespace {

WholeFile refused(std::string reason, int error = 0) {
  return WholeFile{WholeFile::Status::refused, {}, std::move(reason), error};
}

WholeFile failed(int error) {
  if (error == ENOENT || error == ENOTDIR) return WholeFile{WholeFile::Status::missing, {}, {}, error};
  return refused(std::generic_category().message(error), error);
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "of an unknown kind";
}

}  // namespace

WholeFile WholeFile::read(const std::filesystem::path& path, std::size_t limit) {
  // O_NONBLOCK: opening a named pipe would otherwise wait for a writer. Regular files ignore it.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return failed(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failed(errno);
  if (!S_ISREG(info.st_mode)) return refused(std::string("not a regular file (") + kindOf(info.st_mode) + ")");
  const std::string tooLarge = "larger than the limit of " + std::to_string(limit) + " bytes";
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > limit) return refused(tooLarge);

  // One byte beyond the limit tells a file that grew past it since fstat from one that ends there.
  const std::size_t ceiling = limit + 1;
  std::string bytes(std::min<std::size_t>(ceiling, static_cast<std::size_t>(info.st_size) + 1), '\0');
  std::size_t length = 0;
  while (true) {
    if (length == bytes.size()) {
      if (length >= ceiling) return refused(tooLarge);
      bytes.resize(std::min(ceiling, std::max<std::size_t>(bytes.size() * 2, 4096)));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + length, bytes.size() - length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return refused(std::generic_category().message(errno), errno);
    }
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  bytes.resize(length);
  return WholeFile{Status::read, std::move(bytes), {}, 0};
}

void writeAll(int fd, std::string_view bytes, const std::string& what) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing would loop for ever; report it as the failure it is.
    if (n <= 0) throw std::system_error(n < 0 ? errno : EIO, std::generic_category(), what);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace lumereth
