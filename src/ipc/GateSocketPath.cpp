#include "ipc/GateSocketPath.hpp"

#include <pwd.h>
#include <unistd.h>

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

std::filesystem::path homeDirectory(const Environment& environment) {
  if (auto it = environment.find("HOME"); it != environment.end() && !it->second.empty() && it->second.front() == '/')
    return it->second;
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (found && found->pw_dir && found->pw_dir[0] == '/') return found->pw_dir;
  return "/";
}

namespace GateSocketPath {

std::filesystem::path resolvedURL(const Environment& environment) {
  if (auto it = environment.find("VANTIRO_GATE_SOCKET"); it != environment.end() && !it->second.empty()) {
    std::error_code ignored;
    const std::filesystem::path given(it->second);
    auto absolute = std::filesystem::absolute(given, ignored);
    return ignored ? given : absolute;
  }
  return defaultURL(environment, homeDirectory(environment), {});
}

std::filesystem::path defaultURL(const Environment&, const std::filesystem::path& homeDirectory,
                                 const std::filesystem::path&) {
  return homeDirectory / supportFolder / socketFileName;
}

}  // namespace GateSocketPath

}  // namespace lumereth
