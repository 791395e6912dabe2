#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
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
    decider.flush();
    EXPECT_EQ(lines.size() - before, steps[i].logged ? 1u : 0u) << "step " << i;
  }
  EXPECT_EQ(lines[2], "gate claude-code preToolUse session=a tool=Bash\nforged held=0ms: hold (Short)")
      << "the log itself turns line feeds into spaces";
}

TEST(LoggingDecider, AStalledLogCostsLinesNeverAnAnswer) {
  vantiro_test::ScriptedDecider inner;
  std::promise<void> unblock;
  std::shared_future<void> unblocked = unblock.get_future().share();
  std::mutex mutex;
  std::vector<std::string> lines;
  LoggingDecider decider(inner, [&](std::string_view line) {
    unblocked.wait();  // a standard error that nobody reads
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  });
  // Every request is a new session, so every answer is news; far more than the queue holds.
  const std::string longId(1000, 'x');
  auto answers = std::async(std::launch::async, [&] {
    for (int i = 0; i < 2000; ++i) {
      GateRequest request;
      request.sessionId = longId + std::to_string(i);
      decider.decide(request);
    }
  });
  const bool answered = answers.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  unblock.set_value();
  answers.wait();
  ASSERT_TRUE(answered) << "decisions waited for the log";
  decider.flush();
  std::lock_guard lock(mutex);
  ASSERT_LT(lines.size(), 2000u);
  EXPECT_GT(lines.size(), 100u);
  EXPECT_EQ(lines.back(), std::to_string(2001 - lines.size()) +
                              " gate log lines were dropped while the log was not keeping up");
}
