#include "core/models/Cleanup.hpp"

#include "core/models/RecordFields.hpp"

namespace lumereth {

namespace {

using jsonrecord::defaulted, jsonrecord::describe, jsonrecord::optional, jsonrecord::required;

// Totals by category's raw name; a category this build does not know is dropped, not an error,
// so a report from a later build still reads.
struct CategoryTotals {
  using Totals = std::map<CleanupCategory, std::uint64_t>;
  static Totals read(const json& v, std::string_view key) {
    Totals out;
    for (const auto& [raw, total] : jsonread::requireObject(v, key).items())
      if (const auto category = fromString<CleanupCategory>(raw)) out[*category] = jsonread::asUInt64(total, raw);
    return out;
  }
  static json write(const Totals& totals) {
    json out = json::object();
    for (const auto& [category, total] : totals) out[std::string(toString(category))] = total;
    return out;
  }
};

constexpr auto cleanupCandidateJSON = describe<CleanupCandidate>(
    "CleanupCandidate", required<jsonrecord::ExactPath>("path", &CleanupCandidate::path),
    required("bytes", &CleanupCandidate::bytes), optional("lastModified", &CleanupCandidate::lastModified),
    required("ruleID", &CleanupCandidate::ruleID), required("category", &CleanupCandidate::category),
    required("safety", &CleanupCandidate::safety), required("reason", &CleanupCandidate::reason),
    optional("restoreHint", &CleanupCandidate::restoreHint), optional("itemCount", &CleanupCandidate::itemCount));

constexpr auto cleanupScanFailureJSON =
    describe<CleanupScanFailure>("CleanupScanFailure", required("ruleID", &CleanupScanFailure::ruleID),
                                 required("message", &CleanupScanFailure::message));

constexpr auto cleanupReportJSON = describe<CleanupReport>(
    "CleanupReport", required("candidates", &CleanupReport::candidates),
    required<CategoryTotals>("categoryBytes", &CleanupReport::categoryBytes),
    required("totalBytes", &CleanupReport::totalBytes), defaulted("failures", &CleanupReport::failures));

}  // namespace

LUMERETH_JSON_RECORD(CleanupCandidate, cleanupCandidateJSON)
LUMERETH_JSON_RECORD(CleanupScanFailure, cleanupScanFailureJSON)
LUMERETH_JSON_RECORD(CleanupReport, cleanupReportJSON)

}  // namespace lumereth
