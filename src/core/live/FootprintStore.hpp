// Keeps what the footprint learner has learned across restarts in footprints.json. Loading never
// fails: a missing or unusable file gives an empty learner and bad records are dropped one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/common/Date.hpp"
#include "core/policy/FootprintLearner.hpp"

namespace lumereth {

struct FootprintStore {
  struct Loaded {
    FootprintLearner learner;
    /// Entries of an older file that learned resident sizes; they are not kept.
    std::int64_t discardedLegacyEntries = 0;

    bool migrated() const { return discardedLegacyEntries > 0; }
    bool operator==(const Loaded&) const = default;
  };

  /// Thousands of records fit in a fraction of this; a larger file is refused rather than read.
  static constexpr std::size_t sizeLimit = 16 * 1024 * 1024;

  std::filesystem::path directory;

  std::filesystem::path url() const;

  /// `problem`, when given, learns why a footprints.json that is there was not used (the learner
  /// is empty then); it stays empty when the file was used or there is none.
  Loaded loadReportingMigration(std::string* problem = nullptr) const;
  FootprintLearner load() const;
  /// Writes version 2 with the learner's records and peaks, atomically, creating the folder when
  /// missing. Throws the file system's std::system_error unchanged.
  void save(const FootprintLearner& learner, Date at) const;
};

}  // namespace lumereth
