// The screens on a real terminal: ncursesw draws the frames the layout makes, keys and mouse
// clicks go to the screen model, and the data source's answers arrive through ScreenActions. One
// thread draws and reads input, blocked in poll until something happens, so an idle screen costs
// nothing between dashboards. The terminal is restored on every way out.
#pragma once

#include <stop_token>

#include "ScreenModel.hpp"
#include "core/live/LumerethDataSource.hpp"

namespace lumereth::ui {

enum class ScreensEnd {
  closed,        ///< the user quit
  appGone,       ///< the data source's dashboard stream ended
  terminalGone,  ///< the terminal hung up
  stopped,       ///< the caller's stop token fired
  unusable,      ///< the terminal could not be set up; nothing was drawn
};

/// Shows the screens on standard input and output until one of the ends above. `stop` lets
/// another thread (the one that waits for signals) close them.
ScreensEnd runTerminalScreens(LumerethDataSource& source, ScreenModel::Options options, std::stop_token stop);

}  // namespace lumereth::ui
