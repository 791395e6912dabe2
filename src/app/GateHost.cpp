#include "GateHost.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "ipc/GateServer.hpp"

namespace lumereth {

namespace {

constexpr double clientTimeout = 1.0;

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

void createSupportFolder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) < 0 && errno != EEXIST)
    throw std::filesystem::filesystem_error("Could not create the support folder", folder,
                                            std::error_code(errno, std::generic_category()));
}

}  // namespace

void blockStopSignals() {
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int waitForStopSignal() {
  const sigset_t set = stopSignals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  return signal;
}

int serveGateUntilStopped(GateDecider& decider, const Environment& environment,
                          const std::function<void(std::string_view)>& log) {
  const std::filesystem::path home = homeDirectory(environment);
  const std::filesystem::path socket = GateSocketPath::defaultURL(environment, home, {});
  GateServer server(socket, decider, clientTimeout);
  try {
    createSupportFolder(socket.parent_path());
    server.start();
  } catch (const std::exception& error) {
    log(std::string("Could not start the gate server: ") + error.what());
    return 1;
  }
  log("Gate server listening on " + socket.native());
  const int signal = waitForStopSignal();
  server.stop();
  log(std::string("Stopped on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + "; gate socket removed");
  return 0;
}

}  // namespace lumereth
