#include "core/models/ProcessDisplayName.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/common/Text.hpp"

namespace lumereth::ui {

namespace {

constexpr std::array<std::string_view, 6> kScriptRuntimes{"node", "bun", "deno", "python", "python3", "ruby"};
constexpr std::array<std::string_view, 6> kScriptSuffixes{".js", ".mjs", ".cjs", ".ts", ".py", ".rb"};

}  // namespace

std::string processDisplayName(const ProcessSample& process) {
  const std::string lowered = asciiLower(process.name);
  if (std::find(kScriptRuntimes.begin(), kScriptRuntimes.end(), lowered) == kScriptRuntimes.end()) return process.name;
  for (std::size_t i = 1; i < process.arguments.size(); ++i) {
    const std::string& argument = process.arguments[i];
    if (argument.starts_with("-")) continue;
    std::string_view candidate = lastPathComponent(argument);
    for (std::string_view suffix : kScriptSuffixes) {
      if (candidate.size() > suffix.size() && candidate.ends_with(suffix)) {
        candidate.remove_suffix(suffix.size());
        break;
      }
    }
    return candidate.empty() ? process.name : std::string(candidate);
  }
  return process.name;
}

}  // namespace lumereth::ui
