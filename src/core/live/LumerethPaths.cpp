#include "core/live/LumerethPaths.hpp"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace lumereth::LumerethPaths {

namespace {
std::filesystem::path applicationSupport(const std::filesystem::path& home) {
  return home / "Library" / "Application Support";
}
}  // namespace

std::filesystem::path supportDirectory(const std::filesystem::path& homeDirectory) {
  return applicationSupport(homeDirectory) / "Vantiro";
}

std::filesystem::path legacySupportDirectory(const std::filesystem::path& homeDirectory) {
  return applicationSupport(homeDirectory) / "Lumereth";
}

std::filesystem::path homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (found && found->pw_dir && found->pw_dir[0] == '/') return found->pw_dir;
  return {};
}

}  // namespace lumereth::LumerethPaths
