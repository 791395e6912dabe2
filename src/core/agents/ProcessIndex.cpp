/*
 * Maps each PID to the position of its first sample through an open-addressing table with linear
 * probing, and records for every sample where its PID first appears. The constructor sets the
 * table size and `shift_`, which `slotOf` then uses for both inserting and looking up.
 */
#include "core/agents/ProcessIndex.hpp"

namespace lumereth {

ProcessIndex::ProcessIndex(const std::vector<ProcessSample>& processes) : processes_(processes) {
  // At most half full, so probes stay short.
  unsigned bits = 1;
  while ((std::size_t{1} << bits) < processes.size() * 2 && bits < 31) ++bits;
  shift_ = 32 - bits;
  slots_.assign(std::size_t{1} << bits, {0, kEmpty});
  first_.resize(processes.size());
  for (std::size_t at = 0; at < processes.size(); ++at) {
    const std::int32_t pid = processes[at].pid;
    std::size_t slot = slotOf(pid);
    while (slots_[slot].second != kEmpty && slots_[slot].first != pid) slot = (slot + 1) & (slots_.size() - 1);
    if (slots_[slot].second == kEmpty) slots_[slot] = {pid, static_cast<std::uint32_t>(at)};
    // A repeated PID keeps the slot of its first sample, so `first_` points later duplicates back
    // at that earlier position.
    first_[at] = slots_[slot].second;
  }
}

std::size_t ProcessIndex::slotOf(std::int32_t pid) const {
  // Fibonacci hashing: consecutive PIDs spread over the table.
  return (static_cast<std::uint32_t>(pid) * 0x9E3779B1u) >> shift_;
}

std::optional<std::size_t> ProcessIndex::position(std::int32_t pid) const {
  // Probing stops at the first free slot, which means the PID was never inserted.
  for (std::size_t slot = slotOf(pid); slots_[slot].second != kEmpty; slot = (slot + 1) & (slots_.size() - 1))
    if (slots_[slot].first == pid) return slots_[slot].second;
  return std::nullopt;
}

const ProcessSample* ProcessIndex::find(std::int32_t pid) const {
  const auto at = position(pid);
  return at ? &processes_[*at] : nullptr;
}

}  // namespace lumereth
