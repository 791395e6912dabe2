#include "core/updates/WebURL.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/common/Text.hpp"

namespace lumereth {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

}  // namespace

std::optional<WebURL> WebURL::parse(std::string_view text) {
  // White space, control bytes and anything beyond ASCII never belong in an address we send.
  if (std::any_of(text.begin(), text.end(), [](char c) { return c <= ' ' || c == '\x7f' || (c & 0x80); }))
    return std::nullopt;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
  WebURL url;
  url.scheme = asciiLower(text.substr(0, colon));
  if (!std::all_of(url.scheme.begin(), url.scheme.end(),
                   [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; }))
    return std::nullopt;
  std::string_view rest = text.substr(colon + 1);

  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    url.hasAuthority = true;
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      url.userInfo = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    if (authority.starts_with('[')) {
      const auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      authority.remove_prefix(close + 1);
      if (!authority.empty() && !authority.starts_with(':')) return std::nullopt;
      if (!authority.empty()) url.port = std::string(authority.substr(1));
    } else if (const auto portColon = authority.rfind(':'); portColon != std::string_view::npos) {
      host = authority.substr(0, portColon);
      url.port = std::string(authority.substr(portColon + 1));
      // Only a bracketed IPv6 literal may hold a colon; "a:1:" would otherwise read back as "a:1".
      if (host.find(':') != std::string_view::npos) return std::nullopt;
    }
    if (!std::all_of(url.port.begin(), url.port.end(), isDigit) || url.port.size() > 5) return std::nullopt;
    url.host = asciiLower(host);
  }
  url.path = std::string(rest);
  return url;
}

std::string WebURL::text() const {
  std::string out = scheme + ":";
  if (hasAuthority) {
    out += "//";
    if (!userInfo.empty()) out += userInfo + "@";
    out += host;
    if (!port.empty()) out += ":" + port;
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

bool WebURL::isSecure() const { return scheme == "https" && !host.empty(); }

bool WebURL::isLoopback() const {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as four decimal pieces.
  const std::vector<std::string_view> pieces = splitView(host, '.');
  return pieces.size() == 4 && pieces[0] == "127" &&
         std::all_of(pieces.begin(), pieces.end(), [](std::string_view piece) {
           return !piece.empty() && piece.size() <= 3 && std::all_of(piece.begin(), piece.end(), isDigit) &&
                  std::stoi(std::string(piece)) <= 255;
         });
}

std::string WebURL::encodeQueryValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : value) {
    if (isUnreserved(c)) {
      out += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace lumereth
