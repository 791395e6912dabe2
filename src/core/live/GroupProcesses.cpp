#include "core/live/GroupProcesses.hpp"

#include <unordered_map>
#include <unordered_set>

#include "core/agents/MemoryConsumers.hpp"

namespace lumereth::ui {

using namespace jsonread;

namespace {

std::vector<ProcessSample> groupProcessList(const json& object, std::string_view key) {
  const json& list = require(object, key);
  if (!list.is_array()) throw JSONDecodeError(std::string(key) + ": expected an array");
  if (list.size() > kMostGroupProcesses) throw JSONDecodeError(std::string(key) + ": more processes than one answer carries");
  std::vector<ProcessSample> out;
  out.reserve(list.size());
  for (const json& item : list) out.push_back(item.get<ProcessSample>());
  return out;
}

/// Only what the screen shows of a process crosses the socket: a large group's answer is mostly
/// its records, and the fields left out here would only make it dearer to encode and read.
ProcessSample shownOfGroupMember(ProcessSample process) {
  process.startTime.reset();
  process.workingDirectory.reset();
  process.imagePath.reset();
  process.responsiblePID.reset();
  process.memoryLimitGroup.reset();
  return process;
}

}  // namespace

GroupProcesses groupProcesses(const std::string& groupID, const std::vector<ProcessSample>& processes,
                              const std::vector<AgentSession>& sessions) {
  GroupProcesses out;
  out.groupID = groupID;
  // The limit only decides how many entries a report keeps; members() looks at every one.
  out.members = ConsumerGrouper(0).members(groupID, processes, sessions);
  if (out.members.size() > kMostGroupProcesses) {
    out.members.resize(kMostGroupProcesses);
    out.cut = true;
  }
  std::unordered_set<std::int32_t> inGroup;
  for (ProcessSample& member : out.members) {
    inGroup.insert(member.pid);
    member = shownOfGroupMember(std::move(member));
  }
  std::unordered_map<std::int32_t, const ProcessSample*> byPID;
  for (const ProcessSample& process : processes) byPID.emplace(process.pid, &process);
  std::unordered_set<std::int32_t> added;
  for (const ProcessSample& member : out.members) {
    if (inGroup.contains(member.ppid) || !added.insert(member.ppid).second) continue;
    if (const auto parent = byPID.find(member.ppid); parent != byPID.end()) out.parents.push_back(shownOfGroupMember(*parent->second));
  }
  return out;
}

void to_json(json& j, const GroupProcesses& v) {
  j = json{{"groupID", v.groupID}, {"members", v.members}, {"parents", v.parents}, {"cut", v.cut}};
}

void from_json(const json& j, GroupProcesses& v) {
  requireObject(j, "GroupProcesses");
  v = GroupProcesses{requireString(j, "groupID"), groupProcessList(j, "members"), groupProcessList(j, "parents"),
                     requireBool(j, "cut")};
}

}  // namespace lumereth::ui
