// Keeps what the footprint learner has learned across restarts in footprints.json. Loading never
// fails: a missing or unusable file gives an empty learner and bad records are dropped one by one.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/common/Date.hpp"
#include "core/policy/FootprintLearner.hpp"
#include "core/policy/PolicySettings.hpp"

namespace lumereth {

struct FootprintStore {
  struct Loaded {
    FootprintLearner learner;
    /// Entries of an older file that learned resident sizes; they are not kept.
    std::int64_t discardedLegacyEntries = 0;

    bool migrated() const { return discardedLegacyEntries > 0; }
    bool operator==(const Loaded&) const = default;
  };

  std::filesystem::path directory;

  std::filesystem::path url() const;

  Loaded loadReportingMigration(const PolicySettings& settings) const;
  FootprintLearner load(const PolicySettings& settings) const;
  /// Writes version 2 with the learner's records and peaks, atomically, creating the folder when
  /// missing. Throws the file system's std::system_error unchanged.
  void save(const FootprintLearner& learner, Date at) const;
};

}  // namespace lumereth
