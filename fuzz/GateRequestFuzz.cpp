// Strict decoding of gate requests: any bytes either fail with JSONDecodeError or give a request
// that encodes to one line and decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/models/Gate.hpp"

using namespace lumereth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  GateRequest request;
  try {
    request = decodeGateRequest({reinterpret_cast<const char*>(data), size});
  } catch (const JSONDecodeError&) {
    return 0;
  }
  const std::string line = encodeGateRequest(request);
  if (line.find('\n') != std::string::npos) std::abort();
  if (!(decodeGateRequest(line) == request)) std::abort();
  return 0;
}
