#include "core/common/LumerethPaths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace lumereth {

Environment processEnvironment() {
  Environment out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    out.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return out;
}

namespace {

std::filesystem::path standardized(const std::filesystem::path& path) {
  std::string text = path.lexically_normal().native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::filesystem::path passwordDatabaseHome() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // Entries with long fields need more than the suggested size; 1 MiB is far past any real one.
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (found && found->pw_dir && found->pw_dir[0] == '/') return standardized(found->pw_dir);
  return {};
}

std::filesystem::path applicationSupport(const std::filesystem::path& home) {
  return home / "Library" / "Application Support";
}

}  // namespace

namespace LumerethPaths {

std::filesystem::path homeDirectory(const Environment& environment) {
  if (auto it = environment.find("HOME"); it != environment.end() && it->second.starts_with('/'))
    return standardized(it->second);
  return passwordDatabaseHome();
}

std::filesystem::path supportDirectory(const std::filesystem::path& homeDirectory) {
  return applicationSupport(homeDirectory) / "Vantiro";
}

std::filesystem::path legacySupportDirectory(const std::filesystem::path& homeDirectory) {
  return applicationSupport(homeDirectory) / "Lumereth";
}

}  // namespace LumerethPaths

namespace GateSocketPath {

std::filesystem::path resolvedURL(const Environment& environment) {
  if (auto it = environment.find(std::string(LumerethPaths::gateSocketVariable));
      it != environment.end() && !it->second.empty()) {
    std::error_code ignored;
    const std::filesystem::path given(it->second);
    auto absolute = std::filesystem::absolute(given, ignored);
    return ignored ? given : absolute;
  }
  const std::filesystem::path home = LumerethPaths::homeDirectory(environment);
  return home.empty() ? home : defaultURL(environment, home, {});
}

std::filesystem::path defaultURL(const Environment&, const std::filesystem::path& homeDirectory,
                                 const std::filesystem::path&) {
  return LumerethPaths::supportDirectory(homeDirectory) / LumerethPaths::gateSocketFileName;
}

}  // namespace GateSocketPath

}  // namespace lumereth
