// The cleaner's tunables: how old items must be before rules offer them, the size limits, and how
// many folders the file-system probe walks at once. Stored in settings.json under "cleaner".
#pragma once

#include <cstdint>

#include "core/common/JSONSupport.hpp"

namespace lumereth {

struct CleanerSettings {
  std::int64_t nodeModulesStaleDays = 30;
  std::int64_t buildArtifactStaleDays = 14;
  std::int64_t codexSessionStaleDays = 60;
  std::int64_t projectStaleDays = 30;
  std::int64_t downloadsStaleDays = 90;
  std::int64_t avdStaleDays = 90;
  std::int64_t leftoverStaleDays = 30;
  std::uint64_t largeFileBytes = 1073741824;
  std::uint64_t minimumCandidateBytes = 1048576;
  std::int64_t traversalConcurrency = 8;

  CleanerSettings() = default;
  /// Field by field, clamped like a decoded value.
  CleanerSettings(std::int64_t nodeModules, std::int64_t buildArtifact,
                  std::int64_t codexSession, std::int64_t project,
                  std::int64_t downloads, std::int64_t avd,
                  std::int64_t leftover, std::uint64_t largeFile,
                  std::uint64_t minimumCandidate, std::int64_t concurrency);

  bool operator==(const CleanerSettings&) const = default;

  /// Stale-day counts below 0 become 0 and a concurrency below 1 becomes 1; the byte limits are
  /// taken as they are.
  CleanerSettings clamped() const;
};

/// All ten keys, always written.
void to_json(json& j, const CleanerSettings& settings);
/// Each key may be missing (or null) and then takes its default; a present value of the wrong
/// type throws JSONDecodeError for the whole object. The result is clamped.
void from_json(const json& j, CleanerSettings& settings);

}  // namespace lumereth
