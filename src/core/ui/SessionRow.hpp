// One agent session in the session list: what it is, what it costs, whether it waits, and the
// controls the user has over it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/live/Dashboard.hpp"
#include "core/models/AgentDisplayName.hpp"
#include "core/ui/ProcessRow.hpp"

namespace lumereth::ui {

struct SessionRow {
  enum class Badge { running, waiting, heldByYou, unmanaged };
  enum class Action { letRun, hold, resume, automatic };

  std::string id;
  AgentKind kind = AgentKind::other;
  std::string title;
  std::string subtitle;
  std::string memoryText;
  std::string cpuText;
  std::vector<std::string> chips;
  Badge badge = Badge::running;
  std::optional<std::string> note;
  std::optional<Action> inlineAction;
  std::vector<Action> moreActions;
  std::vector<ProcessRow> processes;
  std::string accessibilitySummary;

  bool operator==(const SessionRow&) const = default;

  static SessionRow from(const AgentSession& session, const std::optional<HoldInfo>& hold,
                         const std::optional<SessionOverride>& override, bool isPaused, Date now);
};

std::string_view title(SessionRow::Badge badge);
std::string_view title(SessionRow::Action action);
/// The tooltip of an action's button.
std::string help(SessionRow::Action action);

using lumereth::agentDisplayName;

/// Short labels for the notable work, in a fixed order; a dev server is named after its tool
/// ("vite") when one of the processes shows which.
std::vector<std::string> workloadChips(const WorkloadSet& workloads, const std::vector<ProcessSample>& processes);

/// The dashboard's sessions by label, case-insensitively, then by id.
std::vector<SessionRow> sessionRows(const Dashboard& dashboard);

}  // namespace lumereth::ui

namespace lumereth {
template <>
struct EnumTable<ui::SessionRow::Badge> {
  static constexpr std::array cases{
      std::pair{ui::SessionRow::Badge::running, std::string_view("running")},
      std::pair{ui::SessionRow::Badge::waiting, std::string_view("waiting")},
      std::pair{ui::SessionRow::Badge::heldByYou, std::string_view("heldByYou")},
      std::pair{ui::SessionRow::Badge::unmanaged, std::string_view("unmanaged")},
  };
};
template <>
struct EnumTable<ui::SessionRow::Action> {
  static constexpr std::array cases{
      std::pair{ui::SessionRow::Action::letRun, std::string_view("letRun")},
      std::pair{ui::SessionRow::Action::hold, std::string_view("hold")},
      std::pair{ui::SessionRow::Action::resume, std::string_view("resume")},
      std::pair{ui::SessionRow::Action::automatic, std::string_view("automatic")},
  };
};
}  // namespace lumereth
