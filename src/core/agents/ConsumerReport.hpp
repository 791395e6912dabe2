// The ranked list of what uses the memory: agent sessions, apps with their helpers, process
// families and single processes, plus what no entry explains.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/models/Agents.hpp"

namespace lumereth {

struct ConsumerGroup {
  enum class Kind { agentSession, app, family, process };
  enum class Family { docker, simulator, xcodeBuild, virtualMachine };

  std::string id;  ///< "agent:", "app:", "family:" or "process:" + the key
  Kind kind = Kind::process;
  std::string name;
  std::int64_t processCount = 0;
  std::uint64_t memoryBytes = 0;  ///< saturating sum of the members' memoryBytes()
  double cpuPercent = 0;          ///< members' CPU, negatives counted as 0
  std::optional<AgentKind> agentKind;
  std::optional<std::string> sessionID;
  std::optional<Family> family;
  std::optional<std::string> bundlePath;

  bool operator==(const ConsumerGroup&) const = default;
  bool isAgentSession() const { return kind == Kind::agentSession; }
};

template <>
struct EnumTable<ConsumerGroup::Kind> {
  static constexpr std::array cases{
      std::pair{ConsumerGroup::Kind::agentSession, std::string_view("agentSession")},
      std::pair{ConsumerGroup::Kind::app, std::string_view("app")},
      std::pair{ConsumerGroup::Kind::family, std::string_view("family")},
      std::pair{ConsumerGroup::Kind::process, std::string_view("process")},
  };
};

template <>
struct EnumTable<ConsumerGroup::Family> {
  static constexpr std::array cases{
      std::pair{ConsumerGroup::Family::docker, std::string_view("docker")},
      std::pair{ConsumerGroup::Family::simulator, std::string_view("simulator")},
      std::pair{ConsumerGroup::Family::xcodeBuild, std::string_view("xcode-build")},
      std::pair{ConsumerGroup::Family::virtualMachine, std::string_view("virtual-machine")},
  };
};

/// "Docker", "Simulator", "Xcode build tools", "Virtual machines".
std::string_view displayName(ConsumerGroup::Family family);

struct ConsumerReport {
  std::vector<ConsumerGroup> groups;  ///< the leading entries, at most the grouper's limit
  std::int64_t otherProcessCount = 0;
  std::uint64_t otherMemoryBytes = 0;
  double otherCPUPercent = 0;
  std::uint64_t unattributedBytes = 0;

  bool operator==(const ConsumerReport&) const = default;
  bool isEmpty() const { return groups.empty() && otherProcessCount == 0; }
};

void to_json(json& j, const ConsumerGroup& v);
void from_json(const json& j, ConsumerGroup& v);
void to_json(json& j, const ConsumerReport& v);
void from_json(const json& j, ConsumerReport& v);

}  // namespace lumereth
