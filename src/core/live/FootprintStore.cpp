#include "core/live/FootprintStore.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/live/FootprintFile.hpp"
#include "core/common/LumerethPaths.hpp"
#include "core/live/TolerantJSON.hpp"

namespace lumereth {

namespace {

bool isUsable(const FootprintRecord& record) {
  return std::isfinite(record.memoryBytesEWMA) && record.memoryBytesEWMA >= 0 &&
         std::isfinite(record.cpuPercentEWMA);
}

}  // namespace

std::filesystem::path FootprintStore::url() const { return directory / LumerethPaths::footprintsFileName; }

FootprintStore::Loaded FootprintStore::loadReportingMigration(std::string* problem) const {
  std::string reason;
  Loaded loaded{FootprintLearner(), 0};
  WholeFile data = WholeFile::read(url(), sizeLimit);
  FootprintFile file;
  if (data.status != WholeFile::Status::read) {
    reason = std::move(data.reason);
  } else {
    try {
      if (auto parsed = TolerantJSON::parseObject(data.bytes, &reason)) file = parsed->get<FootprintFile>();
    } catch (const std::exception& error) {
      reason = TolerantJSON::rejection(error);
    }
  }
  if (!reason.empty() || data.status != WholeFile::Status::read) {
    if (problem) *problem = std::move(reason);
    return loaded;
  }
  std::erase_if(file.records, [](const FootprintRecord& r) { return !isUsable(r); });
  loaded.learner = FootprintLearner(std::move(file.records), std::move(file.activePeaks));
  loaded.discardedLegacyEntries = file.discardedLegacyEntries;
  return loaded;
}

FootprintLearner FootprintStore::load() const { return loadReportingMigration().learner; }

void FootprintStore::save(const FootprintLearner& learner, Date at) const {
  FootprintFile file;
  file.version = FootprintFile::currentVersion;
  file.savedAt = at;
  file.records = learner.records();
  file.activePeaks = learner.activePeaks();
  TolerantJSON::save(file, url());
}

}  // namespace lumereth
