#include "core/ui/OrphanRow.hpp"

#include <algorithm>

#include "core/ui/Format.hpp"
#include "core/ui/ProcessRow.hpp"

namespace lumereth::ui {

OrphanRow OrphanRow::from(const OrphanProcess& orphan) {
  const ProcessSample& process = orphan.process;
  OrphanRow row;
  row.id = process.pid;
  row.title = processDisplayName(process);
  if (process.workingDirectory && !process.workingDirectory->empty() && *process.workingDirectory != "/")
    row.title += " — " + Format::lastPathComponent(*process.workingDirectory);
  row.subtitle = Format::duration(orphan.age) + " old · " + Format::memory(process.memoryBytes()) + " · " +
                 Format::cpu(process.cpuPercent) + " CPU";
  row.reason = orphan.reason;
  row.accessibilitySummary = row.title + ", " + row.subtitle + ". " + row.reason;
  return row;
}

std::vector<OrphanRow> orphanRows(const Dashboard& dashboard) {
  std::vector<const OrphanProcess*> orphans;
  for (const auto& orphan : dashboard.orphans) orphans.push_back(&orphan);
  std::sort(orphans.begin(), orphans.end(), [](const OrphanProcess* a, const OrphanProcess* b) {
    if (a->process.memoryBytes() != b->process.memoryBytes()) return a->process.memoryBytes() > b->process.memoryBytes();
    return a->process.pid < b->process.pid;
  });
  std::vector<OrphanRow> rows;
  rows.reserve(orphans.size());
  for (const auto* orphan : orphans) rows.push_back(OrphanRow::from(*orphan));
  return rows;
}

}  // namespace lumereth::ui
