// The gate's handling of its standard input: any bytes either end the run with a decoding or
// input error before anything is sent, or send exactly one request carrying the payload's session.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "GateCommand.hpp"
#include "HookPayload.hpp"

using namespace lumereth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // An input cut short decodes to the same fields as the whole one whenever the whole one decodes.
  std::optional<HookPayload> cut;
  try {
    cut = HookPayload::decode(input, PayloadEnd::cutShort);
  } catch (const JSONDecodeError&) {
  }
  int asked = 0;
  std::string session;
  GateRuntime runtime{[] { return Deadline{}; }, [](std::chrono::nanoseconds) {}, [] { return 1; },
                      [&](const GateRequest& request) {
                        ++asked;
                        session = request.sessionId;
                        return GateResponse::allow();
                      }};
  static const GateCommand command({"--agent", "claude-code", "--event", "auto"}, {});
  try {
    command.run(input, runtime);
  } catch (const JSONDecodeError&) {
    if (asked != 0) std::abort();
    return 0;
  } catch (const GateCommandError&) {
    if (asked != 0) std::abort();
    return 0;
  }
  const HookPayload payload = HookPayload::decode(input);
  if (cut != payload) std::abort();
  if (asked != 1 || !payload.sessionID || session != *payload.sessionID || session.empty()) std::abort();
  return 0;
}
