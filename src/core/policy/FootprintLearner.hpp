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

/// A plain value: copy it freely. Records stay sorted by signature, peaks by session id.
class FootprintLearner {
 public:
  explicit FootprintLearner(PolicySettings settings = {}, std::vector<FootprintRecord> records = {},
                            std::vector<ActiveFootprintPeak> activePeaks = {});

  const PolicySettings& settings() const { return settings_; }
  void setSettings(const PolicySettings& settings) { settings_ = settings; }
  const std::vector<FootprintRecord>& records() const { return records_; }
  const std::vector<ActiveFootprintPeak>& activePeaks() const { return activePeaks_; }

  /// One tick: sessions that are gone fold their peaks in at `at`, then each session is observed.
  void observe(const std::vector<AgentSession>& sessions, Date at);
  /// Updates one session's running peak; a change of work folds the old peak in first.
  void observe(const AgentSession& session, Date at);
  void finishSession(const std::string& sessionId, Date at);
  void recordPeak(const WorkloadSignature& signature, std::uint64_t memoryBytes, double cpuPercent, Date at);

  FootprintEstimate estimate(const WorkloadSignature& signature, Date at) const;
  FootprintEstimate coldStartEstimate(const std::vector<WorkloadTag>& tags) const;
  FootprintEstimate typicalLightEstimate(Date at) const;
  FootprintEstimate typicalHeavyEstimate(Date at) const;
  /// Heavy by tag, or by a learned footprint at or above the settings' heavy-work figure.
  bool isHeavyWork(const WorkloadSignature& signature, Date at) const;

  bool operator==(const FootprintLearner&) const = default;

 private:
  const FootprintRecord* findRecord(const WorkloadSignature& signature) const;
  double decayWeight(const FootprintRecord& record, Date at) const;
  FootprintEstimate typicalEstimate(bool heavy, Date at) const;
  void foldPeak(const ActiveFootprintPeak& peak, Date at);

  PolicySettings settings_;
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
/// "settings", "records" and "activePeaks", all three required when decoding.
void to_json(json& j, const FootprintLearner& v);
void from_json(const json& j, FootprintLearner& v);

}  // namespace lumereth
