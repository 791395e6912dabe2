#include "core/agents/ProcessIndex.hpp"

#include <algorithm>

namespace lumereth {

ProcessIndex::ProcessIndex(const std::vector<ProcessSample>& processes) : processes_(processes) {
  entries_.reserve(processes.size());
  for (std::size_t i = 0; i < processes.size(); ++i)
    entries_.emplace_back(processes[i].pid, static_cast<std::uint32_t>(i));
  // Pairs sort by PID, then by position, so the first of equal PIDs is the first sample.
  std::sort(entries_.begin(), entries_.end());
  entries_.erase(std::unique(entries_.begin(), entries_.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 entries_.end());
}

std::optional<std::size_t> ProcessIndex::position(std::int32_t pid) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), pid,
                                   [](const auto& entry, std::int32_t key) { return entry.first < key; });
  if (it == entries_.end() || it->first != pid) return std::nullopt;
  return it->second;
}

const ProcessSample* ProcessIndex::find(std::int32_t pid) const {
  const auto at = position(pid);
  return at ? &processes_[*at] : nullptr;
}

bool ProcessIndex::isFirstSample(std::size_t at) const {
  return position(processes_[at].pid) == at;
}

}  // namespace lumereth
