#include <gtest/gtest.h>

#include <vector>

#include "LoggingDecider.hpp"
#include "support/ScriptedDecider.hpp"

using namespace lumereth;

namespace {

GateResponse hold(const char* reason) { return GateResponse{GateDecision::hold, 2000, std::string(reason)}; }

}  // namespace

TEST(LoggingDecider, LogsFirstAnswersAndChangesOnly) {
  GateResponse next;
  vantiro_test::ScriptedDecider inner([&](const GateRequest&, int) { return next; });
  std::vector<std::string> lines;
  LoggingDecider decider(inner, [&](std::string_view line) { lines.emplace_back(line); });
  struct Step {
    const char* session;
    GateResponse answer;
    bool logged;
  };
  const std::vector<Step> steps{
      {"a", GateResponse::allow(), true},   {"a", GateResponse::allow(), false}, {"b", GateResponse::allow(), true},
      {"a", hold("Short"), true},           {"a", hold("Short"), false},         {"a", hold("Shorter"), true},
      {"a", GateResponse::allow(), true},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    next = steps[i].answer;
    GateRequest request;
    request.sessionId = steps[i].session;
    request.agent = AgentKind::claudeCode;
    request.toolName = "Bash\nforged";
    const std::size_t before = lines.size();
    EXPECT_EQ(decider.decide(request), steps[i].answer) << i;
    EXPECT_EQ(lines.size() - before, steps[i].logged ? 1u : 0u) << "step " << i;
  }
  EXPECT_EQ(lines[2], "gate claude-code preToolUse session=a tool=Bash\nforged held=0ms: hold (Short)")
      << "the log itself turns line feeds into spaces";
}
