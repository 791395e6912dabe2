#include "AppUpdates.hpp"

#include "core/updates/UpdateEndpoint.hpp"
#include "platform/linux/CurlUpdateTransport.hpp"

namespace lumereth {

std::unique_ptr<UpdateService> makeAppUpdateService(const std::map<std::string, std::string>& environment,
                                                    const std::filesystem::path& supportDirectory, bool automatic,
                                                    std::function<void(const std::string&)> log) {
  const std::string endpoint = UpdateEndpoint::resolved(environment);
  log("Update checks ask " + endpoint + (automatic ? " once a day" : " only when asked (automatic checks are off)"));
  return std::make_unique<UpdateService>(AppVersion::ofThisBuild(),
                                         UpdateChecker(endpoint, std::make_shared<CurlUpdateTransport>()),
                                         UpdateStateStore(supportDirectory), kAppUpdateSchedule, automatic, systemNow,
                                         interruptibleSleep, std::move(log));
}

}  // namespace lumereth
