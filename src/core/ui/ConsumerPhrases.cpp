#include "core/ui/ConsumerPhrases.hpp"

#include <vector>

namespace lumereth::ui {

namespace {

std::optional<std::string> phrase(const std::vector<std::string>& names) {
  if (names.empty()) return std::nullopt;
  if (names.size() == 1) return names[0] + " uses the most memory";
  return names[0] + " and " + names[1] + " use the most memory";
}

}  // namespace

std::optional<std::string> topConsumersPhrase(const ConsumerReport& report) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < report.groups.size() && i < 2; ++i)
    if (report.groups[i].memoryBytes > 0) names.push_back(report.groups[i].name);
  return phrase(names);
}

std::string topExternalConsumersPhrase(const ConsumerReport& report) {
  std::vector<std::string> names;
  for (const auto& group : report.groups) {
    if (names.size() == 2) break;
    if (!group.isAgentSession() && group.memoryBytes > 0) names.push_back(group.name);
  }
  return phrase(names).value_or("Other apps use the most memory");
}

}  // namespace lumereth::ui
