#include "AppSignals.hpp"

#include <signal.h>

#include "core/common/AtomicFile.hpp"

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

void createSupportFolder(const std::filesystem::path& folder) { createPrivateFolder(folder); }

}  // namespace lumereth
