#include "core/ui/HeadroomText.hpp"

#include <algorithm>
#include <vector>

#include "core/common/Text.hpp"
#include "core/ui/Format.hpp"

namespace lumereth::ui {

std::string headroomLine(const Headroom& headroom) {
  const std::string_view summary = trimWhitespace(headroom.summary);
  if (!summary.empty()) return std::string(summary);
  return composedHeadroom(headroom.additionalLightAgents, headroom.additionalHeavyAgents);
}

std::string composedHeadroom(std::int64_t light, std::int64_t heavy) {
  const std::int64_t n = std::max(light, heavy);
  if (n < 1) return "No room for more agents right now";
  std::string text = "Room for about " + std::to_string(n) + " more " + (n == 1 ? "agent" : "agents");
  if (heavy < 1) return text + " (light work only)";
  if (heavy < light) return text + " (" + std::to_string(std::min(n, heavy)) + " heavy)";
  return text + (n == 1 ? ", even heavy work" : ", even heavy ones");
}

std::string headroomDetail(std::int64_t availableBytes, Headroom::Limit limit) {
  std::vector<std::string> parts;
  if (availableBytes >= 1) parts.push_back(Format::memory(static_cast<std::uint64_t>(availableBytes)) + " to spare");
  switch (limit) {
    case Headroom::Limit::memory: parts.emplace_back("limited by memory"); break;
    case Headroom::Limit::swap: parts.emplace_back("limited by swap"); break;
    case Headroom::Limit::cpu: parts.emplace_back("limited by CPU"); break;
    case Headroom::Limit::none: break;
  }
  if (parts.empty()) return "";
  char& first = parts[0][0];
  if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
  std::string text = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) text += " · " + parts[i];
  return text;
}

std::string loadText(std::int64_t cores, double load) {
  return "Load " + Format::oneDecimal(load) + " on " + Format::count(cores, "core");
}

}  // namespace lumereth::ui
