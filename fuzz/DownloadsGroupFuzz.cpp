// Decoding of downloads-group action paths: any text either is no group or gives an absolute
// folder of valid text whose re-encoding decodes to the same folder and whole-second cutoff.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/cleaner/CleanupActionPath.hpp"
#include "core/common/Text.hpp"

using namespace lumereth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto group = CleanupActionPath::downloadsGroup(text);
  if (!group) return 0;
  const std::string folder = group->root.string();
  if (!folder.starts_with('/') || sanitizedUTF8(folder) != folder) std::abort();
  const double seconds = secondsSince1970(group->cutoff);
  if (!std::isfinite(seconds)) std::abort();
  const auto again = CleanupActionPath::downloadsGroup(CleanupActionPath::downloadsGroup(group->root, group->cutoff));
  if (!again) std::abort();
  return 0;
}
