// Learns what each kind of agent work costs: a running peak per live session, folded into an
// exponentially weighted average per workload signature when the session ends or changes its work,
// fading back to the configured cold-start figures as it ages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/common/Date.hpp"
#include "core/common/JSONSupport.hpp"
#include "core/models/Agents.hpp"
#include "core/policy/PolicySettings.hpp"

namespace lumereth {

/// What a session is doing: its agent kind and its tags, without repeats, in raw-string order.
struct WorkloadSignature {
  AgentKind agentKind = AgentKind::other;
  std::vector<WorkloadTag> workloadTags;

  WorkloadSignature() = default;
  WorkloadSignature(AgentKind kind, const std::vector<WorkloadTag>& tags);
  WorkloadSignature(AgentKind kind, const WorkloadSet& tags);
  explicit WorkloadSignature(const AgentSession& session);

  bool operator==(const WorkloadSignature&) const = default;
  /// By the kind's raw string, then the tags' raw strings element by element (a prefix first).
  bool operator<(const WorkloadSignature& other) const;
};

struct WorkloadSignatureHash {
  std::size_t operator()(const WorkloadSignature& s) const;
};

struct FootprintEstimate {
  std::uint64_t memoryBytes = 0;
  double cpuPercent = 0;  ///< percent of one core

  bool operator==(const FootprintEstimate&) const = default;
  std::uint64_t& residentBytes() { return memoryBytes; }
  std::uint64_t residentBytes() const { return memoryBytes; }
};

/// What has been learned for one signature.
struct FootprintRecord {
  WorkloadSignature signature;
  double memoryBytesEWMA = 0;
  double cpuPercentEWMA = 0;
  std::int64_t sampleCount = 0;
  Date lastUpdated;

  bool operator==(const FootprintRecord&) const = default;
  double& residentBytesEWMA() { return memoryBytesEWMA; }
  double residentBytesEWMA() const { return memoryBytesEWMA; }
};

/// The running peak of one live session.
struct ActiveFootprintPeak {
  std::string sessionId;
  WorkloadSignature signature;
  std::uint64_t memoryBytes = 0;
  double cpuPercent = 0;

  bool operator==(const ActiveFootprintPeak&) const = default;
  std::uint64_t& residentBytes() { return memoryBytes; }
  std::uint64_t residentBytes() const { return memoryBytes; }
};

/// A plain value: copy it freely. Records stay sorted by signature, peaks by session id. The
/// settings it works with (cold-start figures, averaging, decay) belong to its owner, who passes
/// them to every operation that needs them, so a learner never works from a stale copy.
class FootprintLearner {
 public:
  explicit FootprintLearner(std::vector<FootprintRecord> records = {}, std::vector<ActiveFootprintPeak> activePeaks = {});

  const std::vector<FootprintRecord>& records() const { return records_; }
  const std::vector<ActiveFootprintPeak>& activePeaks() const { return activePeaks_; }

  /// One tick: sessions that are gone fold their peaks in at `at`, then each session is observed.
  void observe(const std::vector<AgentSession>& sessions, Date at, const PolicySettings& settings);
  /// Updates one session's running peak; a change of work folds the old peak in first.
  void observe(const AgentSession& session, Date at, const PolicySettings& settings);
  void finishSession(const std::string& sessionId, Date at, const PolicySettings& settings);
  void recordPeak(const WorkloadSignature& signature, std::uint64_t memoryBytes, double cpuPercent, Date at,
                  const PolicySettings& settings);

  FootprintEstimate estimate(const WorkloadSignature& signature, Date at, const PolicySettings& settings) const;
  static FootprintEstimate coldStartEstimate(const std::vector<WorkloadTag>& tags, const PolicySettings& settings);
  FootprintEstimate typicalLightEstimate(Date at, const PolicySettings& settings) const;
  FootprintEstimate typicalHeavyEstimate(Date at, const PolicySettings& settings) const;
  /// Heavy by tag, or by a learned footprint at or above the settings' heavy-work figure.
  bool isHeavyWork(const WorkloadSignature& signature, Date at, const PolicySettings& settings) const;

  bool operator==(const FootprintLearner&) const = default;

 private:
  const FootprintRecord* findRecord(const WorkloadSignature& signature) const;
  FootprintEstimate typicalEstimate(bool heavy, Date at, const PolicySettings& settings) const;
  void foldPeak(const ActiveFootprintPeak& peak, Date at, const PolicySettings& settings);

  std::vector<FootprintRecord> records_;
  std::vector<ActiveFootprintPeak> activePeaks_;
};

void to_json(json& j, const WorkloadSignature& v);
void from_json(const json& j, WorkloadSignature& v);
void to_json(json& j, const FootprintEstimate& v);
void from_json(const json& j, FootprintEstimate& v);
void to_json(json& j, const FootprintRecord& v);
void from_json(const json& j, FootprintRecord& v);
void to_json(json& j, const ActiveFootprintPeak& v);
void from_json(const json& j, ActiveFootprintPeak& v);
/// The learner as "settings", "records" and "activePeaks", with the settings of its owner.
json footprintLearnerJSON(const FootprintLearner& learner, const PolicySettings& settings);
/// All three keys are required; the settings read go to `settings`, for the learner's owner.
FootprintLearner footprintLearnerFromJSON(const json& j, PolicySettings& settings);

}  // namespace lumereth
