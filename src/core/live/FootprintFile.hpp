// The content of footprints.json: what the footprint learner has learned, as last saved. Reading
// is tolerant entry by entry; files from builds that learned resident sizes (before version 2)
// are recognised and their entries counted rather than kept.
#pragma once

#include <cstdint>
#include <vector>

#include "core/common/Date.hpp"
#include "core/common/JSONSupport.hpp"
#include "core/policy/FootprintLearner.hpp"

namespace lumereth {

struct FootprintFile {
  static constexpr std::int64_t currentVersion = 2;
  /// The first version whose learned values are physical footprints rather than resident sizes.
  static constexpr std::int64_t firstFootprintVersion = 2;

  std::int64_t version = currentVersion;
  Date savedAt = distantPast();
  std::vector<FootprintRecord> records;
  std::vector<ActiveFootprintPeak> activePeaks;
  /// Set while reading an older file: its entries, dropped. Never written.
  std::int64_t discardedLegacyEntries = 0;

  bool operator==(const FootprintFile&) const = default;
};

/// "version", "savedAt", "records" and "activePeaks".
void to_json(json& j, const FootprintFile& file);
/// Throws JSONDecodeError only when `j` is not an object; everything inside is read leniently:
/// an unreadable date is the distant past, bad list entries are skipped, a missing or
/// unreadable list is empty, and a missing or older version makes the file a legacy file.
void from_json(const json& j, FootprintFile& file);

}  // namespace lumereth
