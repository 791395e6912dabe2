// How vantiro-app meets a terminal: with standard input and output on a terminal and no
// --headless it shows its screens, either attached to an app that already runs for this user or
// over its own runtime, whose end the screens then decide.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "core/common/LumerethPaths.hpp"
#include "core/live/LumerethDataSource.hpp"

namespace lumereth {

/// True when the screens should show: both ends are terminals and --headless is absent. Also makes
/// the character set the terminal's (or UTF-8), which must happen before any thread starts.
bool wantsScreens(int argc, char** argv);

/// When an app already runs for this user, shows the screens attached to it and gives the exit
/// status once they close (the app runs on); nothing when no app runs, so this one starts.
std::optional<int> attachToRunningApp();

/// The app's own screens on a thread of their own. Quitting them, or losing the terminal, stops
/// the app the way SIGTERM does; the app closes them before it stops.
class OwnScreens {
 public:
  OwnScreens(LumerethDataSource& source, const Environment& environment, std::function<void(const std::string&)> log);
  /// Closes the screens and puts the terminal back.
  ~OwnScreens() { close(); }
  OwnScreens(const OwnScreens&) = delete;
  OwnScreens& operator=(const OwnScreens&) = delete;

  void close();

 private:
  std::jthread thread_;
};

}  // namespace lumereth
