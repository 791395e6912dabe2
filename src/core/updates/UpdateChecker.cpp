#include "core/updates/UpdateChecker.hpp"

#include <exception>

#include "core/updates/UpdateEndpoint.hpp"

namespace lumereth {

UpdateChecker::Outcome UpdateChecker::check(const AppVersion& current, std::stop_token stop) const {
  if (auto refused = UpdateEndpoint::refusal(endpoint_)) return Failed{*refused};
  UpdateResponse response;
  try {
    response = transport_->fetch(UpdateEndpoint::request(current, endpoint_), stop);
  } catch (const std::exception& error) {
    return Failed{error.what()};
  }
  if (response.statusCode < 200 || response.statusCode > 299)
    return Failed{"the server answered with status " + std::to_string(response.statusCode)};
  if (response.body.size() > maximumBodyBytes) return Failed{"the answer is larger than 64 KiB"};
  std::optional<UpdateInfo> info = UpdateInfo::parse(response.body);
  if (!info) return Failed{"the answer does not describe a release"};
  if (current.isOlder(info->appVersion())) return Available{std::move(*info)};
  return UpToDate{std::move(*info)};
}

}  // namespace lumereth
