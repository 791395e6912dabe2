// Tolerant reading of the app's state files: whatever the bytes, decoding returns a value without
// throwing or crashing, and a value that came from the file survives a save and a reload intact.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <type_traits>

#include "core/cleaner/CleanerSettings.hpp"
#include "core/live/AppSettings.hpp"
#include "core/live/FootprintFile.hpp"
#include "core/live/TolerantJSON.hpp"

using namespace lumereth;

namespace {

template <class T>
void decodeAndReload(std::string_view data) {
  auto first = TolerantJSON::decode(data, T{});
  if (!first.usedStoredData) return;
  if constexpr (std::is_same_v<T, AppSettings>) first.value.version = AppSettings::currentVersion;  // as loaded
  const auto again = TolerantJSON::decode(TolerantJSON::encode(json(first.value)), T{});
  if (!again.usedStoredData || !(again.value == first.value)) std::abort();
}

// The footprint file's own lenient reader, and the learner built from what it read.
void decodeFootprints(std::string_view data) {
  const auto parsed = TolerantJSON::parseObject(data);
  if (!parsed) return;
  const auto file = parsed->get<FootprintFile>();  // throws only for a non-object
  const FootprintLearner learner(file.records, file.activePeaks);
  if (learner.records().size() != file.records.size()) std::abort();
  if (file.discardedLegacyEntries != 0) return;
  const auto again = TolerantJSON::parseObject(TolerantJSON::encode(json(file)));
  if (!again || !(again->get<FootprintFile>() == file)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  decodeAndReload<AppSettings>(data);
  decodeAndReload<CleanerSettings>(data);
  decodeFootprints(data);
  return 0;
}
