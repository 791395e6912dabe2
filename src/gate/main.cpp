// vantiro-gate: run by an agent's hook. Asks the app whether the session may go on and blocks
// while it says hold. Never writes to standard output and always exits 0, whatever goes wrong.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "GateCommand.hpp"

namespace {

std::string readStandardInput() {
  std::string input;
  char chunk[65536];
  for (;;) {
    const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (count > 0) input.append(chunk, static_cast<std::size_t>(count));
    else if (count == 0) return input;
    else if (errno != EINTR) throw lumereth::GateCommandError::invalidInput();
  }
}

void reportError(const std::string& description) {
  std::string line = "vantiro-gate: " + description;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line.push_back('\n');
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
    command.run(readStandardInput(), lumereth::GateRuntime::system());
  } catch (const std::exception& error) {
    if (debug) reportError(error.what());
  } catch (...) {
    if (debug) reportError("unexpected failure");
  }
  return 0;
}
