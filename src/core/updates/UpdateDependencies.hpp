// What the runtime needs to run the daily update check: the running version, where to ask and
// through what, when to ask, and how to wait. The runtime adds the store and the clock.
#pragma once

#include <memory>
#include <string>

#include "core/updates/AppVersion.hpp"
#include "core/updates/UpdateSchedule.hpp"
#include "core/updates/UpdateService.hpp"
#include "core/updates/UpdateTransport.hpp"

namespace lumereth {

struct UpdateDependencies {
  AppVersion current;
  std::string endpoint;
  std::shared_ptr<UpdateTransport> transport;
  UpdateSchedule schedule;
  UpdateService::Sleep sleep = interruptibleSleep;
};

}  // namespace lumereth
