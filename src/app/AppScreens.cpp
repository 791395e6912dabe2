#include "AppScreens.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <string_view>

#include "core/updates/UpdateEndpoint.hpp"
#include "screens/TerminalScreens.hpp"

namespace lumereth {

namespace {

ui::ScreenModel::Options screenOptions(const Environment& environment, bool quitStopsApp) {
  return {quitStopsApp, LumerethPaths::homeDirectory(environment).native(),
          UpdateEndpoint::hostName(UpdateEndpoint::resolved(environment))};
}

/// Standard error sent to /dev/null while the screens draw: the app's log lines would otherwise
/// land in the middle of them. The log file still has every line.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, STDERR_FILENO);
      ::close(null);
    }
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_;
};

}  // namespace

bool wantsScreens(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--headless") return false;
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return false;
  // Names and paths are UTF-8 whatever the user's locale says; the screens draw them as such.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(::nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  return true;
}

OwnScreens::OwnScreens(LumerethDataSource& source, const Environment& environment,
                       std::function<void(const std::string&)> log) {
  thread_ = std::jthread([&source, options = screenOptions(environment, true), log = std::move(log)](std::stop_token stop) {
    const auto end = [&] {
      QuietStandardError quiet;
      return ui::runTerminalScreens(source, options, stop);
    }();
    switch (end) {
      case ui::ScreensEnd::stopped:
      case ui::ScreensEnd::appGone: return;
      case ui::ScreensEnd::unusable: log("Could not draw on this terminal; running without screens"); return;
      case ui::ScreensEnd::closed: log("Quit from the screens"); break;
      case ui::ScreensEnd::terminalGone: log("The terminal went away"); break;
    }
    // The main thread waits for this signal and then stops the app in its usual order.
    ::kill(::getpid(), SIGTERM);
  });
}

void OwnScreens::close() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

}  // namespace lumereth
