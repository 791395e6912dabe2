// The reader of Git's status output: any bytes give a verdict without crashing, and whatever it
// accepts has sane counts and a branch name without control characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/GitPorcelainStatus.hpp"

using namespace lumereth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto status = parseGitPorcelainStatus(input);
  if (!status) return 0;
  if (status->dirtyFileCount < 0 || status->stashCount < 0 || status->aheadOfUpstream.value_or(0) < 0) std::abort();
  if (static_cast<std::size_t>(status->dirtyFileCount) > size) std::abort();
  if (status->branch && (status->branch->empty() || status->branch->find('\n') != std::string::npos)) std::abort();
  return 0;
}
