// Looks up the first sample of a PID in one sampled process list. The classifier and the consumer
// grouper build one per call over the whole machine; a sorted vector costs one allocation where a
// hash map would cost one per process.
#pragma once

#include <cstdint>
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
  /// True when this position holds the first sample of its PID.
  bool isFirstSample(std::size_t position) const;

  /// (PID, position of its first sample) for every distinct PID, by PID ascending.
  const std::vector<std::pair<std::int32_t, std::uint32_t>>& entries() const { return entries_; }

 private:
  const std::vector<ProcessSample>& processes_;
  std::vector<std::pair<std::int32_t, std::uint32_t>> entries_;
};

}  // namespace lumereth
