// Strict decoding of gate responses: any bytes either fail with JSONDecodeError or give a response
// that encodes to one line and decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/models/Gate.hpp"

using namespace lumereth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  GateResponse response;
  try {
    response = decodeGateResponse({reinterpret_cast<const char*>(data), size});
  } catch (const JSONDecodeError&) {
    return 0;
  }
  const std::string line = encodeGateResponse(response);
  if (line.find('\n') != std::string::npos) std::abort();
  if (!(decodeGateResponse(line) == response)) std::abort();
  return 0;
}
