// Where the update check asks and what the request carries: the running version as the only query
// item and as the user agent, no identifiers of any kind.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/updates/AppVersion.hpp"
#include "core/updates/UpdateTransport.hpp"

namespace lumereth::UpdateEndpoint {

inline constexpr std::string_view environmentKey = "VANTIRO_UPDATE_URL";
/// No release service is published yet: the reserved ".invalid" domain can never resolve, so a
/// default build asks nobody until a real address replaces this one.
inline constexpr std::string_view defaultURL = "https://updates.vantiro.invalid/api/vantiro/latest";
inline constexpr std::string_view contactURL = "https://vantiro.invalid/contact";
inline constexpr double timeout = 10;

/// VANTIRO_UPDATE_URL when it holds an address with a scheme, else the default.
std::string resolved(const std::map<std::string, std::string>& environment);
/// Why no request may go to `endpoint` (not HTTPS, plain HTTP beyond this machine, credentials
/// in the address); nothing when it may.
std::optional<std::string> refusal(std::string_view endpoint);
UpdateRequest request(const AppVersion& current, std::string_view endpoint);
std::string userAgent(const AppVersion& current);
std::string feedbackURL(const AppVersion& current);
/// The host the user is told about ("Could not reach …"); the address itself when it has none.
std::string hostName(std::string_view endpoint);

}  // namespace lumereth::UpdateEndpoint
