// The control socket's decoder as the app and an attached screen run it: the bytes are split into
// lines with the reader's framing (a small limit, so the too-large path is reached), every line is
// decoded, and whatever decodes must survive encoding and decoding again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "control/ControlLineReader.hpp"
#include "control/ControlProtocol.hpp"

using namespace lumereth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ControlLineReader reader(4096);
  reader.append({reinterpret_cast<const char*>(data), size});
  try {
    while (auto line = reader.takeLine()) {
      if (line->size() > 4096 || line->find('\n') != std::string::npos) std::abort();
      try {
        const ControlMessage message = decodeControlMessage(*line);
        const std::string again = encodeControlMessage(message);
        if (again.find('\n') != std::string::npos || decodeControlMessage(again) != message) std::abort();
      } catch (const JSONDecodeError&) {
      }
    }
  } catch (const GateIPCError& error) {
    if (error.kind() != GateIPCError::Case::messageTooLarge) std::abort();
  }
  return 0;
}
