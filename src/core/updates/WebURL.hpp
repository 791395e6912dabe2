// A web address split into its parts, so the update code can check where a request would go and
// replace its query without string surgery. Only absolute addresses of printable ASCII parse.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumereth {

struct WebURL {
  std::string scheme;  ///< lower-cased
  bool hasAuthority = false;
  std::string userInfo;
  std::string host;  ///< lower-cased; an IPv6 literal keeps its brackets
  std::string port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool operator==(const WebURL&) const = default;

  static std::optional<WebURL> parse(std::string_view text);
  std::string text() const;

  /// HTTPS with a host: the only kind of address a release may point to.
  bool isSecure() const;
  /// A host name or literal that always means this machine.
  bool isLoopback() const;

  /// Percent-encodes everything but the unreserved characters, for one query value.
  static std::string encodeQueryValue(std::string_view value);
};

}  // namespace lumereth
