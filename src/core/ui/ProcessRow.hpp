// One process of a session's tree as the session list shows it, and the readable name of a
// process: the script a runtime runs rather than the runtime itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/models/Agents.hpp"
#include "core/models/ProcessDisplayName.hpp"

namespace lumereth::ui {

struct ProcessRow {
  std::int32_t id = 0;
  std::int64_t depth = 0;  ///< 0 for a tree root
  std::string name;
  std::string memoryText;
  std::string cpuText;

  bool operator==(const ProcessRow&) const = default;
};

/// The session's processes depth first, the root's tree first, heaviest sibling first.
std::vector<ProcessRow> processTree(const AgentSession& session);

}  // namespace lumereth::ui
