#include "AppOptions.hpp"

namespace lumereth {

std::variant<AppOptions, std::string> AppOptions::parse(const std::vector<std::string>& arguments) {
  AppOptions options;
  for (const auto& argument : arguments) {
    if (argument == "--version")
      options.version = true;
    else if (argument == "--headless")
      options.headless = true;
    else
      return "Unknown option: " + argument + "\nUsage: vantiro-app [--headless] [--version]";
  }
  return options;
}

}  // namespace lumereth
