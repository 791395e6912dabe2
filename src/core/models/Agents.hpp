// Agent sessions and the work they run, leftover processes, the capacity report, and the two text
// helpers the rule tables share.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/models/Gate.hpp"
#include "core/models/System.hpp"

namespace lumereth {

enum class WorkloadTag {
  devServer, jsTooling, xcodeBuild, iosSimulator, androidBuild, androidEmulator,
  browserAutomation, mcpServer, python, docker, other
};
template <>
struct EnumTable<WorkloadTag> {
  static constexpr std::array cases{
      std::pair{WorkloadTag::devServer, std::string_view("devServer")},
      std::pair{WorkloadTag::jsTooling, std::string_view("jsTooling")},
      std::pair{WorkloadTag::xcodeBuild, std::string_view("xcodeBuild")},
      std::pair{WorkloadTag::iosSimulator, std::string_view("iosSimulator")},
      std::pair{WorkloadTag::androidBuild, std::string_view("androidBuild")},
      std::pair{WorkloadTag::androidEmulator, std::string_view("androidEmulator")},
      std::pair{WorkloadTag::browserAutomation, std::string_view("browserAutomation")},
      std::pair{WorkloadTag::mcpServer, std::string_view("mcpServer")},
      std::pair{WorkloadTag::python, std::string_view("python")},
      std::pair{WorkloadTag::docker, std::string_view("docker")},
      std::pair{WorkloadTag::other, std::string_view("other")},
  };
};

/// Tags sort by their raw strings, not by declaration order.
struct WorkloadTagOrder {
  bool operator()(WorkloadTag a, WorkloadTag b) const { return toString(a) < toString(b); }
};
/// A set of tags; iterating it yields the tags in raw-string order.
using WorkloadSet = std::set<WorkloadTag, WorkloadTagOrder>;

/// The given tags without duplicates, sorted by raw string.
std::vector<WorkloadTag> sortedWorkloads(const std::vector<WorkloadTag>& tags);

enum class GateState { running, held, unknown };
template <>
struct EnumTable<GateState> {
  static constexpr std::array cases{
      std::pair{GateState::running, std::string_view("running")},
      std::pair{GateState::held, std::string_view("held")},
      std::pair{GateState::unknown, std::string_view("unknown")},
  };
};

struct AgentSession {
  std::string id;  ///< "pid:" + root PID
  AgentKind kind = AgentKind::other;
  std::int32_t rootPID = 0;
  std::string label;
  std::optional<std::string> workingDirectory;
  std::optional<std::string> host;
  std::vector<ProcessSample> processes;  ///< root and descendants, by PID ascending
  WorkloadSet workloads;
  GateState gateState = GateState::unknown;
  std::optional<Date> lastActivity;

  bool operator==(const AgentSession&) const = default;

  std::uint64_t totalResidentBytes() const;  ///< saturating
  std::uint64_t totalMemoryBytes() const;    ///< saturating sum of memoryBytes()
  double totalCPUPercent() const;
};

struct OrphanProcess {
  ProcessSample process;
  WorkloadSet workloads;
  double age = 0;  ///< seconds since start, at detection
  std::string reason;

  bool operator==(const OrphanProcess&) const = default;
  std::int32_t id() const { return process.pid; }
};

struct Headroom {
  enum class Limit { memory, swap, cpu, none };

  std::int64_t availableBytes = 0;
  std::int64_t additionalLightAgents = 0;
  std::int64_t additionalHeavyAgents = 0;
  Limit limitingFactor = Limit::none;
  std::string summary;

  bool operator==(const Headroom&) const = default;
};

template <>
struct EnumTable<Headroom::Limit> {
  static constexpr std::array cases{
      std::pair{Headroom::Limit::memory, std::string_view("memory")},
      std::pair{Headroom::Limit::swap, std::string_view("swap")},
      std::pair{Headroom::Limit::cpu, std::string_view("cpu")},
      std::pair{Headroom::Limit::none, std::string_view("none")},
  };
};

/// name, executable path (empty when absent) and every argument, joined by single spaces and
/// lower-cased: what rules search for words anywhere in a command line.
std::string agentSearchableText(const ProcessSample& process);

/// Lower-cased last path components of the first argument, the executable path and the name, in
/// that order, without empties or repeats. The first is the process's command name.
std::vector<std::string> agentCommandNames(const ProcessSample& process);

void to_json(json& j, const WorkloadSet& v);
void from_json(const json& j, WorkloadSet& v);
void to_json(json& j, const AgentSession& v);
void from_json(const json& j, AgentSession& v);
void to_json(json& j, const OrphanProcess& v);
void from_json(const json& j, OrphanProcess& v);
void to_json(json& j, const Headroom& v);
void from_json(const json& j, Headroom& v);

}  // namespace lumereth
