// The app's command line: --version prints the build's version, --headless (what a login entry
// passes) runs without any screen, which is also how the app runs today.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace lumereth {

struct AppOptions {
  bool version = false;
  bool headless = false;
  bool operator==(const AppOptions&) const = default;

  /// The options, or the message for an argument the app does not know.
  static std::variant<AppOptions, std::string> parse(const std::vector<std::string>& arguments);
};

}  // namespace lumereth
