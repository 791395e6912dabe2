#include "core/live/AppSettings.hpp"


namespace lumereth {

using namespace jsonread;

std::vector<std::string> AppSettings::UI::defaultProjectRoots() {
  return {"~/Documents/Github", "~/Developer", "~/Projects", "~/Code"};
}

std::vector<std::filesystem::path> AppSettings::projectRootURLs(const std::filesystem::path& homeDirectory) const {
  std::vector<std::filesystem::path> urls;
  urls.reserve(ui.projectRoots.size());
  for (const std::string& root : ui.projectRoots) {
    if (root == "~")
      urls.push_back(homeDirectory);
    else if (root.starts_with("~/"))
      urls.push_back(homeDirectory / root.substr(2));
    else
      urls.emplace_back(root);
  }
  return urls;
}

void to_json(json& j, const AppSettings::UI& u) {
  j = json{{"projectRoots", u.projectRoots},
           {"launchAtLogin", u.launchAtLogin},
           {"checksForUpdates", u.checksForUpdates}};
}

void from_json(const json& j, AppSettings::UI& u) {
  requireObject(j, "ui");
  AppSettings::UI out;
  out.projectRoots = asStringList(require(j, "projectRoots"), "projectRoots");
  out.launchAtLogin = requireBool(j, "launchAtLogin");
  out.checksForUpdates = requireBool(j, "checksForUpdates");
  u = std::move(out);
}

void to_json(json& j, const AppSettings& s) {
  j = json{{"version", AppSettings::currentVersion},
           {"policy", s.policy},
           {"cleaner", s.cleaner},
           {"ui", s.ui}};
}

void from_json(const json& j, AppSettings& s) {
  requireObject(j, "AppSettings");
  AppSettings out;
  out.version = requireInt64(j, "version");
  out.policy = requireValue<PolicySettings>(j, "policy");
  out.cleaner = requireValue<CleanerSettings>(j, "cleaner");
  out.ui = requireValue<AppSettings::UI>(j, "ui");
  s = std::move(out);
}

}  // namespace lumereth
