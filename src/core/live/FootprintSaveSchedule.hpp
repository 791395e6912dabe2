// Decides when footprints.json is worth rewriting: changed records after a short quiet period
// (counted from the first change, so records that change on every tick are still written), changed
// running peaks only now and then, and an outdated file at once.
#pragma once

#include <optional>
#include <vector>

#include "core/common/Date.hpp"
#include "core/policy/FootprintLearner.hpp"

namespace lumereth {

struct FootprintSaveSchedule {
  double recordsDelay = 30;
  double peaksInterval = 300;
  std::vector<FootprintRecord> savedRecords;
  std::vector<ActiveFootprintPeak> savedPeaks;
  /// When the records were first seen to differ from the written ones.
  std::optional<Date> recordsChangedAt;
  Date lastSave;
  /// The file on disk must be rewritten whatever the learner holds (an older format was found).
  bool fileIsOutdated = false;

  FootprintSaveSchedule(const FootprintLearner& saved, Date now, double recordsDelay, double peaksInterval,
                        bool fileIsOutdated);

  bool operator==(const FootprintSaveSchedule&) const = default;

  bool isDirty(const FootprintLearner& learner) const;
  /// Also notes when the records first changed (and forgets it when they are back as saved).
  bool shouldSave(const FootprintLearner& learner, Date now);
  void didSave(const FootprintLearner& learner, Date now);
};

}  // namespace lumereth
