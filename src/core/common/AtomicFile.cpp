#include "core/common/AtomicFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace lumereth {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int code) {
  throw std::system_error(code, std::generic_category(), what + " " + path.string());
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write", path, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string randomSuffix() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(8, 'x');
  for (char& c : s) c = kAlphabet[engine() % (sizeof(kAlphabet) - 1)];
  return s;
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::optional<mode_t> permissions) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  mode_t mode = 0;
  bool explicitMode = permissions.has_value();
  if (permissions) {
    mode = *permissions & 07777;
  } else {
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
      mode = existing.st_mode & 07777;
      explicitMode = true;
    } else {
      mode = 0644;
    }
  }

  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = folder / ("." + path.filename().string() + ".tmp-" + randomSuffix());
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) fail("create", temporary, errno);
  }
  if (fd < 0) fail("create", temporary, EEXIST);

  try {
    writeAll(fd, bytes, temporary);
    // open() applied the umask; an explicit or inherited mode must hold exactly.
    if (explicitMode && ::fchmod(fd, mode) != 0) fail("chmod", temporary, errno);
    if (::fsync(fd) != 0) fail("fsync", temporary, errno);
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    fail("close", temporary, code);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    fail("rename", path, code);
  }
  // Make the rename itself durable; failure here leaves a complete file, so it is not an error.
  const int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
}

bool createFileExclusively(const std::filesystem::path& path, std::string_view bytes, mode_t permissions) {
  const mode_t mode = permissions & 07777;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    fail("create", path, errno);
  }
  try {
    writeAll(fd, bytes, path);
    // open() applied the umask.
    if (::fchmod(fd, mode) != 0) fail("chmod", path, errno);
    if (::fsync(fd) != 0) fail("fsync", path, errno);
  } catch (...) {
    ::close(fd);
    ::unlink(path.c_str());
    throw;
  }
  if (::close(fd) != 0) fail("close", path, errno);
  return true;
}

void createDirectories(const std::filesystem::path& folder, mode_t mode) {
  if (folder.empty()) return;
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    fail("mkdir", folder, ENOTDIR);
  }
  if (folder.has_parent_path() && folder.parent_path() != folder) createDirectories(folder.parent_path(), mode);
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) fail("mkdir", folder, errno);
}

}  // namespace lumereth
