#include "core/models/CleanerResults.hpp"

#include "core/models/RecordFields.hpp"

namespace lumereth::ui {

namespace {

using jsonrecord::defaulted, jsonrecord::describe, jsonrecord::required;

constexpr auto scanProgressJSON = describe<ScanProgress>(
    "ScanProgress", required("fraction", &ScanProgress::fraction), required("currentStep", &ScanProgress::currentStep),
    required("foundCount", &ScanProgress::foundCount), required("foundBytes", &ScanProgress::foundBytes));

constexpr auto scanFinishedJSON = describe<ScanFinished>("ScanFinished", required("candidates", &ScanFinished::candidates));
constexpr auto scanFailedJSON = describe<ScanFailed>("ScanFailed", required("message", &ScanFailed::message));

constexpr auto trashFailureJSON = describe<TrashReport::Failure>(
    "TrashReport.Failure", required<jsonrecord::ExactPath>("path", &TrashReport::Failure::path),
    required("message", &TrashReport::Failure::message));

constexpr auto trashReportJSON = describe<TrashReport>("TrashReport", required("trashed", &TrashReport::trashed),
                                                       required("failures", &TrashReport::failures));

constexpr auto diskUsageSliceJSON = describe<DiskUsage::Slice>(
    "DiskUsage.Slice", required("id", &DiskUsage::Slice::id), required("name", &DiskUsage::Slice::name),
    required("bytes", &DiskUsage::Slice::bytes), required("detail", &DiskUsage::Slice::detail),
    required("cleanupCategories", &DiskUsage::Slice::cleanupCategories));

// An app from before reserved blocks were counted apart does not say them.
constexpr auto diskUsageJSON = describe<DiskUsage>(
    "DiskUsage", required("totalBytes", &DiskUsage::totalBytes), required("freeBytes", &DiskUsage::freeBytes),
    required("slices", &DiskUsage::slices), defaulted("reservedBytes", &DiskUsage::reservedBytes));

}  // namespace

LUMERETH_JSON_RECORD(ScanProgress, scanProgressJSON)

void to_json(json& j, const ScanEvent& event) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ScanProgress>) {
          scanProgressJSON.write(j, e);
          j["kind"] = "progress";
        } else if constexpr (std::is_same_v<E, ScanFinished>) {
          scanFinishedJSON.write(j, e);
          j["kind"] = "finished";
        } else {
          scanFailedJSON.write(j, e);
          j["kind"] = "failed";
        }
      },
      event);
}

void from_json(const json& j, ScanEvent& event) {
  jsonread::requireObject(j, "ScanEvent");
  const std::string kind = jsonread::requireString(j, "kind");
  if (kind == "progress") event = scanProgressJSON.read(j);
  else if (kind == "finished") event = scanFinishedJSON.read(j);
  else if (kind == "failed") event = scanFailedJSON.read(j);
  else throw JSONDecodeError("ScanEvent: unknown kind " + kind);
}

LUMERETH_JSON_RECORD(TrashReport::Failure, trashFailureJSON)
LUMERETH_JSON_RECORD(TrashReport, trashReportJSON)
LUMERETH_JSON_RECORD(DiskUsage::Slice, diskUsageSliceJSON)
LUMERETH_JSON_RECORD(DiskUsage, diskUsageJSON)

}  // namespace lumereth::ui
