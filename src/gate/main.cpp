// vantiro-gate: run by an agent's hook. Asks the app whether the session may go on and blocks
// while it says hold. Never writes to standard output and always exits 0, whatever goes wrong.
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "GateCommand.hpp"
#include "PayloadReader.hpp"
#include "core/common/ControlCharacters.hpp"

namespace {

void reportError(const std::string& description) {
  // The description may quote the payload; the agent's terminal must not get its control bytes.
  const std::string line = "vantiro-gate: " + lumereth::escapedControlCharacters(description) + "\n";
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard error must not turn the debug line into a fatal signal.
  ::signal(SIGPIPE, SIG_IGN);
  lumereth::Environment environment;
  bool debug = false;
  try {
    environment = lumereth::processEnvironment();
    const auto flag = environment.find("VANTIRO_DEBUG");
    debug = flag != environment.end() && flag->second == "1";
    const lumereth::GateCommand command(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                        std::move(environment));
    const lumereth::Payload payload = lumereth::readPayload(STDIN_FILENO);
    command.run(payload.bytes, lumereth::GateRuntime::system(), payload.end);
  } catch (const std::exception& error) {
    if (debug) reportError(error.what());
  } catch (...) {
    if (debug) reportError("unexpected failure");
  }
  return 0;
}
