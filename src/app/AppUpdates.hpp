// The app's daily update check: the real network client, the endpoint from the environment, the
// schedule the settings window promises, and the outcome of every check in the app's log.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/updates/UpdateService.hpp"

namespace lumereth {

/// One minute after launch, then once a day, and an hour after a failed check.
inline constexpr UpdateSchedule kAppUpdateSchedule{60, 24 * 3600, 3600};

std::unique_ptr<UpdateService> makeAppUpdateService(const std::map<std::string, std::string>& environment,
                                                    const std::filesystem::path& supportDirectory, bool automatic,
                                                    std::function<void(const std::string&)> log);

}  // namespace lumereth
