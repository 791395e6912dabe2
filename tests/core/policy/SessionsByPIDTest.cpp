#include "core/policy/SessionsByPID.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lumereth;

AgentSession listing(std::string id, std::int32_t root, std::vector<std::int32_t> pids) {
  AgentSession s;
  s.id = std::move(id);
  s.rootPID = root;
  for (std::int32_t pid : pids) {
    ProcessSample p;
    p.pid = pid;
    s.processes.push_back(p);
  }
  return s;
}

TEST(SessionsByPID, ARootIsItsOwnSessionsAndAnyOtherProcessTheLastListingSessions) {
  // "b" lists a's root among its processes; "c" lists 30 after "b" did.
  const SessionsByPID owners({listing("a", 10, {10, 11, 30}), listing("b", 20, {20, 10, 30, 31}),
                              listing("c", 40, {40, 30})});
  const std::vector<std::pair<std::int32_t, std::optional<std::string>>> cases{
      {10, "a"}, {11, "a"}, {20, "b"}, {30, "c"}, {31, "b"}, {40, "c"}, {12, std::nullopt}, {-1, std::nullopt}};
  for (const auto& [pid, owner] : cases) {
    const std::string* found = owners.find(pid);
    EXPECT_EQ(found ? std::optional(*found) : std::nullopt, owner) << "pid " << pid;
    EXPECT_EQ(owners.contains(pid), owner.has_value()) << "pid " << pid;
  }
  // A root listed by nobody, itself included, still belongs to its session.
  EXPECT_EQ(*SessionsByPID({listing("d", 50, {})}).find(50), "d");
  EXPECT_FALSE(SessionsByPID(std::vector<AgentSession>{}).contains(10));

  EXPECT_EQ(owners, SessionsByPID({listing("a", 10, {10, 11, 30}), listing("b", 20, {20, 10, 30, 31}),
                                   listing("c", 40, {40, 30})}));
  EXPECT_NE(owners, SessionsByPID({listing("a", 10, {10, 11, 30}), listing("b", 20, {20, 10, 30, 31})}));
}

}  // namespace
