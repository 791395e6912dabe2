// Starting the app at login on Linux: a systemd user unit when a user manager runs (restarted
// if it fails), else an XDG autostart entry. Only files carrying Vantiro's own mark are ever
// replaced or removed, so an entry the user wrote stays as it is.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/probes/LoginItemController.hpp"

namespace lumereth {

class LinuxLoginItem : public LoginItemController {
 public:
  /// `application` is the vantiro-app to start (with --headless); `environment` supplies HOME
  /// and XDG_CONFIG_HOME; `systemctl` is looked up on PATH.
  LinuxLoginItem(std::filesystem::path application, const std::map<std::string, std::string>& environment);

  bool isEnabled() override;
  void setEnabled(bool enabled) override;

  std::filesystem::path unitPath() const { return configDirectory_ / "systemd/user" / kUnitName; }
  std::filesystem::path autostartPath() const { return configDirectory_ / "autostart/vantiro.desktop"; }

  static constexpr const char* kUnitName = "vantiro.service";
  /// The line that marks a file as written by Vantiro.
  static constexpr const char* kMark = "X-Vantiro-Generated=true";
  /// No systemctl call may hold up the app for longer.
  static constexpr std::chrono::seconds kCommandTimeout{5};

 private:
  bool userManagerRuns() const;
  void enable();
  void disable();

  std::filesystem::path application_;
  std::filesystem::path configDirectory_;
};

}  // namespace lumereth
