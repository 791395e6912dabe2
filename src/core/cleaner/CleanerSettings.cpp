/*
 * Drives clamping, writing and reading from tables that pair each JSON key with a member pointer,
 * so a stale-day or byte field listed there is handled by all three. Decoding starts from
 * defaults, overrides the keys that are present and clamps the result, just as the field-by-field
 * constructor does.
 */
#include "core/cleaner/CleanerSettings.hpp"

#include <algorithm>

namespace lumereth {

using namespace jsonread;

namespace {

struct IntField { const char* key; std::int64_t CleanerSettings::*member; };
struct UIntField { const char* key; std::uint64_t CleanerSettings::*member; };

constexpr IntField kStaleDayFields[] = {
    {"nodeModulesStaleDays", &CleanerSettings::nodeModulesStaleDays},
    {"buildArtifactStaleDays", &CleanerSettings::buildArtifactStaleDays},
    {"codexSessionStaleDays", &CleanerSettings::codexSessionStaleDays},
    {"projectStaleDays", &CleanerSettings::projectStaleDays},
    {"downloadsStaleDays", &CleanerSettings::downloadsStaleDays},
    {"avdStaleDays", &CleanerSettings::avdStaleDays},
    {"leftoverStaleDays", &CleanerSettings::leftoverStaleDays},
};

constexpr UIntField kByteFields[] = {
    {"largeFileBytes", &CleanerSettings::largeFileBytes},
    {"minimumCandidateBytes", &CleanerSettings::minimumCandidateBytes},
};

constexpr const char* kConcurrencyKey = "traversalConcurrency";

}  // namespace

CleanerSettings::CleanerSettings(std::int64_t nodeModules, std::int64_t buildArtifact,
                                 std::int64_t codexSession, std::int64_t project,
                                 std::int64_t downloads, std::int64_t avd,
                                 std::int64_t leftover, std::uint64_t largeFile,
                                 std::uint64_t minimumCandidate, std::int64_t concurrency)
    : nodeModulesStaleDays(nodeModules),
      buildArtifactStaleDays(buildArtifact),
      codexSessionStaleDays(codexSession),
      projectStaleDays(project),
      downloadsStaleDays(downloads),
      avdStaleDays(avd),
      leftoverStaleDays(leftover),
      largeFileBytes(largeFile),
      minimumCandidateBytes(minimumCandidate),
      traversalConcurrency(concurrency) {
  *this = clamped();
}

CleanerSettings CleanerSettings::clamped() const {
  CleanerSettings out = *this;
  // A negative count such as -5 becomes 0.
  for (const auto& f : kStaleDayFields) out.*(f.member) = std::max<std::int64_t>(out.*(f.member), 0);
  // A concurrency of 0 or less becomes 1.
  out.traversalConcurrency = std::max<std::int64_t>(out.traversalConcurrency, 1);
  return out;
}

void to_json(json& j, const CleanerSettings& s) {
  j = json::object();
  for (const auto& f : kStaleDayFields) j[f.key] = s.*(f.member);
  for (const auto& f : kByteFields) j[f.key] = s.*(f.member);
  j[kConcurrencyKey] = s.traversalConcurrency;
}

void from_json(const json& j, CleanerSettings& s) {
  requireObject(j, "CleanerSettings");
  // Starting from defaults means missing keys take the default, not whatever `s` held before.
  CleanerSettings out;
  for (const auto& f : kStaleDayFields)
    if (auto v = optionalInt64(j, f.key)) out.*(f.member) = *v;
  for (const auto& f : kByteFields)
    if (auto v = optionalUInt64(j, f.key)) out.*(f.member) = *v;
  if (auto v = optionalInt64(j, kConcurrencyKey)) out.traversalConcurrency = *v;
  s = out.clamped();
}

}  // namespace lumereth
