// One line of the memory-consumer list: an agent session, an app, a family of processes or a
// single process, and a last line for everything else. Also decides how many lines to show and
// which consumers the headroom line names when no room is left.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/agents/ConsumerReport.hpp"
#include "core/live/Dashboard.hpp"

namespace lumereth::ui {

struct ConsumerRow {
  struct AgentIcon {
    AgentKind kind = AgentKind::other;
    bool operator==(const AgentIcon&) const = default;
  };
  struct AppIcon {
    std::string bundlePath;
    std::string fallbackSymbol;
    bool operator==(const AppIcon&) const = default;
  };
  struct SymbolIcon {
    std::string name;
    bool operator==(const SymbolIcon&) const = default;
  };
  using Icon = std::variant<AgentIcon, AppIcon, SymbolIcon>;

  struct SessionTarget {
    std::string id;
    bool operator==(const SessionTarget&) const = default;
  };
  struct AppTarget {
    std::string bundlePath;
    bool operator==(const AppTarget&) const = default;
  };
  using Target = std::variant<SessionTarget, AppTarget>;

  std::string id;
  std::string title;
  std::optional<std::string> badge;
  std::string memoryText;
  std::string cpuText;
  std::string detail;
  Icon icon = SymbolIcon{};
  std::optional<Target> target;
  bool isRemainder = false;
  std::string accessibilitySummary;

  bool operator==(const ConsumerRow&) const = default;

  static ConsumerRow from(const ConsumerGroup& group);
  static ConsumerRow remainder(std::uint64_t memoryBytes, double cpuPercent, std::int64_t processCount);

  /// The four family symbols, then every fixed symbol a row can show, for preloading.
  static constexpr std::array<std::string_view, 7> allSymbols{
      "shippingbox", "iphone", "hammer", "cube", "macwindow", "gearshape.2", "ellipsis.circle"};
};

/// The first `limit` groups (a negative limit shows none) and, when anything is left over, one
/// row that sums the rest, the other processes and the memory no group explains.
std::vector<ConsumerRow> consumerRows(const ConsumerReport& report, std::int64_t limit);
/// Six rows when expanded, three otherwise; absent means expanded exactly when it needs attention.
std::vector<ConsumerRow> consumerRows(const Dashboard& dashboard, std::optional<bool> expanded = std::nullopt);
/// Memory is not normal, or not even one more agent fits.
bool consumersNeedAttention(const Dashboard& dashboard);
/// The headroom detail, naming the biggest consumers when nothing more fits.
std::string headroomDetail(const Dashboard& dashboard);
/// What happens to agents while apps that are not agents fill the memory.
std::string externalPressureAction(ExternalPressureMode mode);

}  // namespace lumereth::ui
