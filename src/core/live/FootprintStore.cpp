#include "core/live/FootprintStore.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/live/FootprintFile.hpp"
#include "core/live/LumerethPaths.hpp"
#include "core/live/TolerantJSON.hpp"

namespace lumereth {

namespace {

bool isUsable(const FootprintRecord& record) {
  return std::isfinite(record.memoryBytesEWMA) && record.memoryBytesEWMA >= 0 &&
         std::isfinite(record.cpuPercentEWMA);
}

}  // namespace

std::filesystem::path FootprintStore::url() const { return directory / LumerethPaths::footprintsFileName; }

FootprintStore::Loaded FootprintStore::loadReportingMigration(const PolicySettings& settings) const {
  const Loaded empty{FootprintLearner(settings), 0};
  const auto data = TolerantJSON::readFile(url());
  if (!data) return empty;
  FootprintFile file;
  try {
    const auto parsed = TolerantJSON::parseObject(*data);
    if (!parsed) return empty;
    file = parsed->get<FootprintFile>();
  } catch (const std::exception&) {
    return empty;
  }
  std::erase_if(file.records, [](const FootprintRecord& r) { return !isUsable(r); });
  return {FootprintLearner(settings, std::move(file.records), std::move(file.activePeaks)),
          file.discardedLegacyEntries};
}

FootprintLearner FootprintStore::load(const PolicySettings& settings) const {
  return loadReportingMigration(settings).learner;
}

void FootprintStore::save(const FootprintLearner& learner, Date at) const {
  FootprintFile file;
  file.version = FootprintFile::currentVersion;
  file.savedAt = at;
  file.records = learner.records();
  file.activePeaks = learner.activePeaks();
  TolerantJSON::save(file, url());
}

}  // namespace lumereth
