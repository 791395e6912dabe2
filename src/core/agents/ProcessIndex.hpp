// Finds the first sample of a PID in one sampled process list. The classifier and the consumer
// grouper build one per call over the whole machine, so it is a flat open-addressing table: two
// allocations per call rather than one per process.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "core/models/System.hpp"

namespace lumereth {

class ProcessIndex {
 public:
  /// Keeps a reference to `processes`, which must outlive the index.
  explicit ProcessIndex(const std::vector<ProcessSample>& processes);

  /// Position in the list of the first sample with this PID.
  std::optional<std::size_t> position(std::int32_t pid) const;
  /// The first sample with this PID, or null.
  const ProcessSample* find(std::int32_t pid) const;
  bool contains(std::int32_t pid) const { return position(pid).has_value(); }

  /// Position of the first sample that shares the PID of the sample at `at`.
  std::size_t firstSample(std::size_t at) const { return first_[at]; }
  bool isFirstSample(std::size_t at) const { return first_[at] == at; }

 private:
  static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
  std::size_t slotOf(std::int32_t pid) const;

  const std::vector<ProcessSample>& processes_;
  std::vector<std::pair<std::int32_t, std::uint32_t>> slots_;  ///< (PID, position), kEmpty when free
  std::vector<std::uint32_t> first_;
  unsigned shift_ = 31;
};

}  // namespace lumereth
