#include "core/cleaner/DiskUsageReport.hpp"

#include <algorithm>
#include <exception>
#include <future>

#include "core/cleaner/CleanupPaths.hpp"
#include "core/cleaner/FileSystemBoundary.hpp"
#include "core/cleaner/ScanCancelled.hpp"
#include "core/common/JSONRecord.hpp"
#include "core/common/Saturating.hpp"
#include "core/probes/SizeBreakdownProbe.hpp"

namespace lumereth {

using namespace jsonread;

namespace {

/// Library and the hidden folders are containers: what matters is what lies inside them.
bool expands(const FileInfo& item) {
  const std::string name = item.url.filename().string();
  return item.isDirectory && (name == "Library" || name.starts_with('.'));
}

class Measurement {
 public:
  Measurement(FileSystemProbe& fileSystem, std::int64_t concurrency, FileSystemBoundary boundary)
      : fileSystem_(fileSystem),
        width_(concurrency < 2 ? 1 : static_cast<std::size_t>(concurrency)),
        boundary_(std::move(boundary)) {}

  /// What is worth measuring among a folder's items: no links, and nothing on another file system.
  std::vector<FileInfo> measurable(std::vector<FileInfo> items) const {
    std::erase_if(items, [this](const FileInfo& item) {
      return item.isSymlink || !boundary_.contains(fileSystem_, item.url);
    });
    return items;
  }

  /// In batches of `width_` items at once; a batch ends before the next starts. Entries come in
  /// no particular order.
  std::vector<DiskUsageEntry> measure(const std::vector<FileInfo>& items, bool expand, std::stop_token stop,
                                      const DiskUsageReport::Progress* progress) const {
    std::vector<DiskUsageEntry> entries;
    if (items.empty()) return entries;
    entries.reserve(items.size());
    for (std::size_t start = 0; start < items.size(); start += width_) {
      checkCancellation(stop);
      const std::size_t end = std::min(items.size(), start + width_);
      // A failing item stops the nested measurements of the others at their next batch.
      std::stop_source batch;
      const std::stop_callback forward(stop, [&batch] { batch.request_stop(); });
      std::vector<std::future<DiskUsageEntry>> running;
      for (std::size_t i = start + 1; i < end; ++i)
        running.push_back(std::async(std::launch::async, [this, &items, i, expand, token = batch.get_token()] {
          return item(items[i], expand, token);
        }));
      std::exception_ptr failure;
      const auto collect = [&](auto&& measureOne) {
        try {
          entries.push_back(measureOne());
        } catch (...) {
          if (!failure) failure = std::current_exception();
          batch.request_stop();
        }
      };
      collect([&] { return item(items[start], expand, batch.get_token()); });
      for (auto& r : running) collect([&r] { return r.get(); });
      if (failure) std::rethrow_exception(failure);
      if (progress && *progress) (*progress)(end, items.size());
    }
    return entries;
  }

 private:
  DiskUsageEntry item(const FileInfo& info, bool expand, const std::stop_token& stop) const {
    DiskUsageEntry entry{CleanupPaths::standardized(info.url), 0, {}};
    auto* breakdown = dynamic_cast<SizeBreakdownProbe*>(&fileSystem_);
    if (!(expand && expands(info))) {
      entry.bytes = breakdown ? breakdown->allocatedSizeSharingLinks(info.url, *links_)
                              : fileSystem_.allocatedSize(info.url);
      return entry;
    }
    if (breakdown) {
      // One walk for the folder and its items.
      SizeBreakdown measured = breakdown->sizeBreakdown(info.url, links_.get());
      entry.bytes = measured.totalBytes;
      for (const SizedFileInfo& child : measured.items)
        entry.children.push_back(DiskUsageEntry{CleanupPaths::standardized(child.file.url), child.allocatedBytes, {}});
    } else {
      entry.bytes = fileSystem_.allocatedSize(info.url);
      entry.children = measure(measurable(fileSystem_.children(info.url)), false, stop, nullptr);
    }
    DiskUsageReport::sortIntoReportOrder(entry.children);
    return entry;
  }

  FileSystemProbe& fileSystem_;
  std::size_t width_;
  FileSystemBoundary boundary_;
  /// A file with names in several items takes its space once, in whichever item was measured first.
  std::unique_ptr<HardLinkLedger> links_ = std::make_unique<HardLinkLedger>();
};

}  // namespace

void DiskUsageReport::sortIntoReportOrder(std::vector<DiskUsageEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const DiskUsageEntry& a, const DiskUsageEntry& b) {
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.path < b.path;
  });
}

DiskUsageReport DiskUsageReport::generate(const std::filesystem::path& homeDirectory,
                                          const std::shared_ptr<FileSystemProbe>& fileSystem, std::int64_t concurrency,
                                          std::stop_token stop, const Progress& progress) {
  const std::string home = CleanupPaths::standardized(homeDirectory);
  const Measurement measurement(*fileSystem, concurrency, FileSystemBoundary::of(*fileSystem, home));
  const std::vector<FileInfo> items = measurement.measurable(fileSystem->children(home));
  DiskUsageReport report{home, measurement.measure(items, true, std::move(stop), &progress), 0};
  sortIntoReportOrder(report.entries);
  for (const DiskUsageEntry& entry : report.entries) report.totalBytes = saturatingAdd(report.totalBytes, entry.bytes);
  return report;
}

namespace {

DiskUsageEntry decodeEntry(const json& j, bool isChild);

struct DiskUsageChildEntry {
  static DiskUsageEntry read(const json& v, std::string_view) { return decodeEntry(v, true); }
  static json write(const DiskUsageEntry& entry) { return entry; }
};

/// The tree is two levels deep: a child with children of its own is no report of ours, and
/// refusing it keeps a hostile document from nesting without limit.
DiskUsageEntry decodeEntry(const json& j, bool isChild) {
  requireObject(j, "DiskUsageEntry");
  DiskUsageEntry out{requireString(j, "path"), requireUInt64(j, "bytes"), {}};
  const json& children = require(j, "children");
  if (isChild && children.is_array() && !children.empty())
    throw JSONDecodeError("children: only top-level entries have children");
  out.children = jsonrecord::StrictList<DiskUsageEntry, DiskUsageChildEntry>::read(children, "children");
  return out;
}

constexpr auto diskUsageReportJSON = jsonrecord::describe<DiskUsageReport>(
    "DiskUsageReport", jsonrecord::required("homeDirectory", &DiskUsageReport::homeDirectory),
    jsonrecord::required("totalBytes", &DiskUsageReport::totalBytes),
    jsonrecord::required("entries", &DiskUsageReport::entries));

}  // namespace

void to_json(json& j, const DiskUsageEntry& entry) {
  j = json{{"path", entry.path}, {"bytes", entry.bytes}, {"children", entry.children}};
}
void from_json(const json& j, DiskUsageEntry& entry) { entry = decodeEntry(j, false); }
LUMERETH_JSON_RECORD(DiskUsageReport, diskUsageReportJSON)

}  // namespace lumereth
