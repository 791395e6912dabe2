// Files a disk-usage report into the eight slices the app shows (developer files, media,
// documents, applications, caches, coding agents, other, and the system's share of the disk),
// each with the cleanup categories that can free space in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleaner/DiskUsageReport.hpp"
#include "core/models/CleanerResults.hpp"
#include "core/models/Cleanup.hpp"
#include "core/probes/VolumeCapacity.hpp"

namespace lumereth::DiskUsageClassifier {

struct SliceInfo {
  std::string id;
  std::string name;
  std::string detail;
  std::vector<CleanupCategory> cleanupCategories;

  bool operator==(const SliceInfo&) const = default;
};

/// A folder measured on its own that belongs to `sliceID` whatever folder holds it.
struct NestedMeasurement {
  std::string path;
  std::uint64_t bytes = 0;
  std::string sliceID;

  bool operator==(const NestedMeasurement&) const = default;
};

/// In display order.
const std::vector<SliceInfo>& sliceOrder();

/// The slice of a path relative to the home folder; "other" for anything the tables do not name.
std::string sliceID(std::string_view homeRelativePath);

/// Folders below the home folder that belong to a slice other than the one their parent folder
/// falls into, as (home-relative path, slice id): measured on their own and moved to their slice.
const std::vector<std::pair<std::string_view, std::string_view>>& nestedPlaces();

/// Pure. Without a volume capacity there is no "system" slice.
ui::DiskUsage usage(const DiskUsageReport& report, const std::vector<NestedMeasurement>& nested,
                    std::uint64_t applicationsBytes, const std::optional<VolumeCapacity>& volume);

}  // namespace lumereth::DiskUsageClassifier
