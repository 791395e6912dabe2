#include "core/live/FootprintFile.hpp"

#include <exception>
#include <optional>

#include "core/live/LossyList.hpp"

namespace lumereth {

namespace {

// The value at `key` read with `read`, or nothing when it is missing or does not read.
template <class Read>
auto lenient(const json& object, const char* key, Read read) -> std::optional<decltype(read(object))> {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  try {
    return read(*it);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

template <class Element>
std::vector<Element> lossyList(const json& object, const char* key) {
  auto list = lenient(object, key, [](const json& v) { return v.get<LossyList<Element>>(); });
  return list ? std::move(list->elements) : std::vector<Element>{};
}

std::int64_t arrayCount(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_array() ? static_cast<std::int64_t>(it->size()) : 0;
}

}  // namespace

void to_json(json& j, const FootprintFile& f) {
  j = json{{"version", f.version},
           {"savedAt", dateToJSON(f.savedAt)},
           {"records", f.records},
           {"activePeaks", f.activePeaks}};
}

void from_json(const json& j, FootprintFile& f) {
  jsonread::requireObject(j, "FootprintFile");
  FootprintFile out;
  out.savedAt = lenient(j, "savedAt", [](const json& v) { return jsonread::asDate(v, "savedAt"); })
                    .value_or(distantPast());
  const auto version = lenient(j, "version", [](const json& v) { return jsonread::asInt64(v, "version"); });
  if (version && *version >= FootprintFile::firstFootprintVersion) {
    out.version = *version;
    out.records = lossyList<FootprintRecord>(j, "records");
    out.activePeaks = lossyList<ActiveFootprintPeak>(j, "activePeaks");
  } else {
    out.version = FootprintFile::currentVersion;
    out.discardedLegacyEntries = arrayCount(j, "records") + arrayCount(j, "activePeaks");
  }
  f = std::move(out);
}

}  // namespace lumereth
