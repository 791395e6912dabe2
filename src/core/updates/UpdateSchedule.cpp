#include "core/updates/UpdateSchedule.hpp"

#include <algorithm>

namespace lumereth {

Date UpdateSchedule::nextCheck(Date launchedAt, std::optional<Date> lastCheck, std::optional<Date> lastFailure,
                               Date now) const {
  Date due = addSeconds(launchedAt, initialDelay);
  if (lastCheck) due = std::max(due, addSeconds(std::min(*lastCheck, now), interval));
  if (lastFailure) due = std::max(due, addSeconds(std::min(*lastFailure, now), retryInterval));
  return due;
}

}  // namespace lumereth
