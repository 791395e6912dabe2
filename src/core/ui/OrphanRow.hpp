// One leftover process in the leftover list: what it is, how old and heavy, and why it was
// flagged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/live/Dashboard.hpp"

namespace lumereth::ui {

struct OrphanRow {
  std::int32_t id = 0;
  std::string title;
  std::string subtitle;
  std::string reason;
  std::string accessibilitySummary;

  bool operator==(const OrphanRow&) const = default;

  static OrphanRow from(const OrphanProcess& orphan);
};

/// The dashboard's orphans, heaviest first, equal memory by pid.
std::vector<OrphanRow> orphanRows(const Dashboard& dashboard);

}  // namespace lumereth::ui
