#include "core/ui/ProcessRow.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>

#include "core/common/Text.hpp"
#include "core/ui/Format.hpp"

namespace lumereth::ui {

namespace {

/// Heaviest first; equal memory by pid so the order is stable between ticks.
bool heavierFirst(const ProcessSample* a, const ProcessSample* b) {
  if (a->memoryBytes() != b->memoryBytes()) return a->memoryBytes() > b->memoryBytes();
  return a->pid < b->pid;
}

}  // namespace

std::vector<ProcessRow> processTree(const AgentSession& session) {
  std::map<std::int32_t, const ProcessSample*> byPID;
  for (const auto& process : session.processes) byPID.emplace(process.pid, &process);

  std::map<std::int32_t, std::vector<const ProcessSample*>> children;
  std::vector<const ProcessSample*> roots;
  for (const auto& [pid, process] : byPID) {
    if (process->ppid != pid && byPID.contains(process->ppid)) children[process->ppid].push_back(process);
    else roots.push_back(process);
  }
  for (auto& [pid, list] : children) std::sort(list.begin(), list.end(), heavierFirst);
  std::sort(roots.begin(), roots.end(), [&](const ProcessSample* a, const ProcessSample* b) {
    if ((a->pid == session.rootPID) != (b->pid == session.rootPID)) return a->pid == session.rootPID;
    return heavierFirst(a, b);
  });

  std::vector<ProcessRow> rows;
  std::set<std::int32_t> visited;
  const auto walk = [&](const ProcessSample* start) {
    std::vector<std::pair<const ProcessSample*, std::int64_t>> stack{{start, 0}};
    while (!stack.empty()) {
      const auto [process, depth] = stack.back();
      stack.pop_back();
      if (!visited.insert(process->pid).second) continue;
      rows.push_back({process->pid, depth, processDisplayName(*process), Format::memory(process->memoryBytes()),
                      Format::cpu(process->cpuPercent)});
      const auto found = children.find(process->pid);
      if (found == children.end()) continue;
      for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) stack.emplace_back(*it, depth + 1);
    }
  };
  for (const auto* root : roots) walk(root);
  // Processes whose parents form a loop have no root; list them rather than lose them.
  std::vector<const ProcessSample*> rest;
  for (const auto& [pid, process] : byPID)
    if (!visited.contains(pid)) rest.push_back(process);
  std::sort(rest.begin(), rest.end(), heavierFirst);
  for (const auto* process : rest) walk(process);
  return rows;
}

}  // namespace lumereth::ui
