#include "core/live/FootprintSaveSchedule.hpp"

namespace lumereth {

FootprintSaveSchedule::FootprintSaveSchedule(const FootprintLearner& saved, Date now, double recordsDelaySeconds,
                                             double peaksIntervalSeconds, bool outdated)
    : recordsDelay(recordsDelaySeconds),
      peaksInterval(peaksIntervalSeconds),
      savedRecords(saved.records()),
      savedPeaks(saved.activePeaks()),
      lastSave(now),
      fileIsOutdated(outdated) {}

bool FootprintSaveSchedule::isDirty(const FootprintLearner& learner) const {
  return fileIsOutdated || learner.records() != savedRecords || learner.activePeaks() != savedPeaks;
}

bool FootprintSaveSchedule::shouldSave(const FootprintLearner& learner, Date now) {
  if (fileIsOutdated) return true;
  if (learner.records() == savedRecords) {
    recordsChangedAt.reset();
    if (learner.activePeaks() == savedPeaks) return false;
    return secondsBetween(lastSave, now) >= peaksInterval;
  }
  if (!recordsChangedAt) recordsChangedAt = now;
  return secondsBetween(*recordsChangedAt, now) >= recordsDelay;
}

void FootprintSaveSchedule::didSave(const FootprintLearner& learner, Date now) {
  savedRecords = learner.records();
  savedPeaks = learner.activePeaks();
  recordsChangedAt.reset();
  fileIsOutdated = false;
  lastSave = now;
}

}  // namespace lumereth
