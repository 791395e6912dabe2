// When the next update check is due: some time after launch, then at an interval after each
// success, sooner after a failure. Stored dates in the future count as now, so a clock that was
// set back cannot postpone checks for ever.
#pragma once

#include <optional>

#include "core/common/Date.hpp"

namespace lumereth {

struct UpdateSchedule {
  double initialDelay = 60;
  double interval = 24 * 3600;
  double retryInterval = 3600;

  bool operator==(const UpdateSchedule&) const = default;

  Date nextCheck(Date launchedAt, std::optional<Date> lastCheck, std::optional<Date> lastFailure, Date now) const;
};

}  // namespace lumereth
