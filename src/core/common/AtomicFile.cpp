#include "core/common/AtomicFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/common/FileDescriptor.hpp"
#include "core/common/WholeFile.hpp"

namespace lumereth {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int code) {
  throw std::system_error(code, std::generic_category(), what + " " + path.string());
}

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kSuffixLength = 8;
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string temporaryPrefix(const std::filesystem::path& path) {
  return "." + path.filename().string() + std::string(kTemporaryMark);
}

std::string randomSuffix() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  std::string s(kSuffixLength, 'x');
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
  FileDescriptor fd;
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temporary = folder / (temporaryPrefix(path) + randomSuffix());
    fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd && errno != EEXIST) fail("create", temporary, errno);
  }
  if (!fd) fail("create", temporary, EEXIST);

  try {
    writeAll(fd.get(), bytes, "write " + temporary.string());
    // open() applied the umask; an explicit or inherited mode must hold exactly.
    if (explicitMode && ::fchmod(fd.get(), mode) != 0) fail("chmod", temporary, errno);
    // After a successful fsync the data is on disk, so what close() might say adds nothing.
    if (::fsync(fd.get()) != 0) fail("fsync", temporary, errno);
    fd.reset();
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail("rename", path, errno);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // Make the rename itself durable; failure here leaves a complete file, so it is not an error.
  if (const FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); directory)
    ::fsync(directory.get());
}

bool createFileExclusively(const std::filesystem::path& path, std::string_view bytes, mode_t permissions) {
  const mode_t mode = permissions & 07777;
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd) {
    if (errno == EEXIST) return false;
    fail("create", path, errno);
  }
  try {
    writeAll(fd.get(), bytes, "write " + path.string());
    // open() applied the umask.
    if (::fchmod(fd.get(), mode) != 0) fail("chmod", path, errno);
    if (::fsync(fd.get()) != 0) fail("fsync", path, errno);
  } catch (...) {
    fd.reset();
    ::unlink(path.c_str());
    throw;
  }
  return true;
}

std::size_t removeInterruptedWrites(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const std::string prefix = temporaryPrefix(path);
  std::size_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + kSuffixLength || !name.starts_with(prefix)) continue;
    if (name.find_first_not_of(kAlphabet, prefix.size()) != std::string::npos) continue;
    // Only a plain file of ours: anything else with a look-alike name was put there by someone else.
    std::error_code statusError;
    if (!it->is_regular_file(statusError) || it->is_symlink(statusError)) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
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

void createPrivateFolder(const std::filesystem::path& folder) {
  if (folder.has_parent_path() && folder.parent_path() != folder) createDirectories(folder.parent_path());
  createDirectories(folder, 0700);
  const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) fail("open", folder, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) fail("stat", folder, errno);
  // Whoever owns the folder can read the user's state and serve the gate's socket in it.
  if (info.st_uid != ::geteuid())
    throw std::runtime_error("The folder " + folder.string() + " belongs to another user (user id " +
                             std::to_string(info.st_uid) + "), so it is not used: remove it or give it to user id " +
                             std::to_string(::geteuid()) + ".");
  if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) fail("chmod", folder, errno);
}

}  // namespace lumereth
