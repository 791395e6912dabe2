// vantiro-app: for now the gate server alone, letting every agent through, until the live
// runtime takes over deciding.
#include <signal.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "AllowingDecider.hpp"
#include "GateHost.hpp"

namespace {

void logLine(std::string_view text) {
  std::string line = "vantiro-app: ";
  line += text;
  line.push_back('\n');
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  lumereth::blockStopSignals();
  lumereth::AllowingDecider decider(logLine);
  return lumereth::serveGateUntilStopped(decider, lumereth::processEnvironment(), logLine);
}
