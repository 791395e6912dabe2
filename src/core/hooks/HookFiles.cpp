#include "core/hooks/HookFiles.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "core/common/AtomicFile.hpp"
#include "core/common/WholeFile.hpp"
#include "core/hooks/HookFileAccessError.hpp"

namespace lumereth::hook_files {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int code) {
  throw std::system_error(code, std::generic_category(), what + " " + path.string());
}

// Agents' configuration files are a few kilobytes; this only stops a wrong file from filling memory.
constexpr std::size_t kSizeLimit = 16 * 1024 * 1024;

/// Errors that mean "no file there": missing, a file where a folder should be, a loop of links.
bool isAbsence(int code) { return code == ENOENT || code == ENOTDIR || code == ELOOP; }

/// Where a dangling chain of links points, for the error message.
fs::path danglingTarget(const fs::path& link) {
  fs::path current = link;
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(current, ec)); ++hops) {
    const fs::path next = fs::read_symlink(current, ec);
    if (ec) break;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  const fs::path resolved = fs::weakly_canonical(current, ec);
  return ec ? current.lexically_normal() : resolved;
}

}  // namespace

fs::path resolveTarget(const fs::path& configurationURL) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(configurationURL, ec))) {
    fs::path target = fs::canonical(configurationURL, ec);
    if (!ec) return target;
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::too_many_symbolic_link_levels ||
        ec == std::errc::not_a_directory)
      throw HookFileAccessError::unavailable(danglingTarget(configurationURL));
    throw fs::filesystem_error("resolve link", configurationURL, ec);
  }
  if (!configurationURL.has_parent_path()) return configurationURL;
  return fs::weakly_canonical(configurationURL.parent_path()) / configurationURL.filename();
}

std::optional<std::string> readIfPresent(const fs::path& path) {
  WholeFile file = WholeFile::read(path, kSizeLimit);
  switch (file.status) {
    case WholeFile::Status::read: return std::move(file.bytes);
    case WholeFile::Status::missing: return std::nullopt;
    case WholeFile::Status::refused: break;
  }
  if (isAbsence(file.error)) return std::nullopt;
  if (file.error != 0) fail("read", path, file.error);
  throw std::runtime_error("read " + path.string() + ": " + file.reason);
}

mode_t permissionsOrDefault(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (isAbsence(errno)) return 0600;
    fail("stat", path, errno);
  }
  return st.st_mode & 07777;
}

void requireWritable(const fs::path& path, mode_t mode) {
  // The mode check matters when running as root, for whom access() ignores the permission bits.
  if ((mode & 0222) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
    throw HookFileAccessError::notWritable(path);
}

std::string backupStamp(Date now) {
  using namespace std::chrono;
  // Years 1 to 9999 keep the stamp at its fixed width.
  double seconds = secondsSince1970(now);
  if (!std::isfinite(seconds)) seconds = 0;
  seconds = std::clamp(seconds, -62135596800.0, 253402300799.999);
  // Round away the binary fraction's noise first, so .250 never reads as .249.
  const long long micros = std::llround(seconds * 1e6);
  const sys_time<milliseconds> instant{milliseconds(micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000))};
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{instant - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d-%02d-%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

fs::path writeBackup(const fs::path& configurationURL, std::string_view bytes, mode_t mode, Date now) {
  const fs::path folder = configurationURL.parent_path();
  createDirectories(folder);
  const std::string name = configurationURL.filename().string() + ".vantiro-backup-" + backupStamp(now);
  for (int attempt = 1;; ++attempt) {
    const fs::path candidate = folder / (attempt == 1 ? name : name + "-" + std::to_string(attempt));
    try {
      if (createFileExclusively(candidate, bytes, mode)) return candidate;
    } catch (const std::system_error&) {
      throw HookFileAccessError::notWritable(candidate);
    }
  }
}

void writeWithPermissions(const fs::path& path, std::string_view bytes, mode_t mode) {
  createDirectories(path.parent_path());
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    writeFileAtomically(path, bytes, mode);
    return;
  }
  try {
    writeFileAtomically(path, bytes, mode);
  } catch (const std::system_error&) {
    throw HookFileAccessError::notWritable(path);
  }
}

}  // namespace lumereth::hook_files
