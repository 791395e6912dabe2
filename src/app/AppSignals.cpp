#include "AppSignals.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace lumereth {

namespace {

sigset_t appSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void blockAppSignals() {
  const sigset_t set = appSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int waitForAppSignal() {
  const sigset_t set = appSignals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  return signal;
}

void createSupportFolder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) < 0 && errno != EEXIST)
    throw std::filesystem::filesystem_error("Could not create the support folder", folder,
                                            std::error_code(errno, std::generic_category()));
}

}  // namespace lumereth
