#include "core/updates/UpdateEndpoint.hpp"

#include "core/common/Text.hpp"
#include "core/updates/WebURL.hpp"

namespace lumereth::UpdateEndpoint {

std::string resolved(const std::map<std::string, std::string>& environment) {
  const auto found = environment.find(std::string(environmentKey));
  if (found != environment.end()) {
    const std::string_view value = trimWhitespace(found->second);
    if (!value.empty() && WebURL::parse(value)) return std::string(value);
  }
  return std::string(defaultURL);
}

std::optional<std::string> refusal(std::string_view endpoint) {
  const std::optional<WebURL> url = WebURL::parse(endpoint);
  if (!url || url->host.empty()) return "the update address is not a web address";
  if (!url->userInfo.empty()) return "the update address must not carry credentials";
  if (url->scheme == "https") return std::nullopt;
  if (url->scheme == "http" && url->isLoopback()) return std::nullopt;
  if (url->scheme == "http") return "plain HTTP is allowed only for an address on this machine";
  return "the update address must use HTTPS";
}

UpdateRequest request(const AppVersion& current, std::string_view endpoint) {
  std::optional<WebURL> url = WebURL::parse(endpoint);
  if (!url) url = WebURL{};
  url->query = "v=" + WebURL::encodeQueryValue(current.tag());
  // A fragment never travels; dropping it keeps the logged address the one that is asked.
  url->fragment.reset();
  const bool valid = WebURL::parse(url->text()).has_value() && url->hasAuthority;
  return UpdateRequest{valid ? url->text() : std::string(endpoint),
                       {{"User-Agent", userAgent(current)}, {"Accept", "application/json"}, {"Accept-Language", "*"}},
                       timeout};
}

std::string userAgent(const AppVersion& current) { return "Vantiro/" + current.tag(); }

std::string feedbackURL(const AppVersion& current) {
  return std::string(contactURL) + "?subject=" + WebURL::encodeQueryValue("Vantiro " + current.displayName());
}

std::string hostName(std::string_view endpoint) {
  const std::optional<WebURL> url = WebURL::parse(endpoint);
  return url && !url->host.empty() ? url->host : std::string(endpoint);
}

}  // namespace lumereth::UpdateEndpoint
