#include "AppUpdates.hpp"

#include "core/updates/UpdateEndpoint.hpp"
#include "platform/linux/CurlUpdateTransport.hpp"

namespace lumereth {

UpdateDependencies appUpdateDependencies(const std::map<std::string, std::string>& environment) {
  return UpdateDependencies{AppVersion::ofThisBuild(), UpdateEndpoint::resolved(environment),
                            std::make_shared<CurlUpdateTransport>(), kAppUpdateSchedule, interruptibleSleep};
}

std::string appUpdateLine(const UpdateDependencies& updates, bool automatic) {
  return "Update checks ask " + updates.endpoint +
         (automatic ? " once a day" : " only when asked (automatic checks are off)");
}

}  // namespace lumereth
