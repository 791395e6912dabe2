// The app's daily update check: the real network client, the endpoint from the environment and
// the schedule the settings window promises. The data source runs the service.
#pragma once

#include <map>
#include <string>

#include "core/updates/UpdateDependencies.hpp"

namespace lumereth {

/// One minute after launch, then once a day, and an hour after a failed check.
inline constexpr UpdateSchedule kAppUpdateSchedule{60, 24 * 3600, 3600};

UpdateDependencies appUpdateDependencies(const std::map<std::string, std::string>& environment);
/// The log line that says where checks ask and how often.
std::string appUpdateLine(const UpdateDependencies& updates, bool automatic);

}  // namespace lumereth
