#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "MalformedRequestReport.hpp"
#include "support/Eventually.hpp"

using namespace lumereth;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(MalformedRequestReport, OneLineForWhatWasAddedAndNoneSoonerThanTheGap) {
  std::atomic<std::uint64_t> counted{4};  // counted before the report started: not news
  std::mutex mutex;
  std::vector<std::pair<Clock::time_point, std::string>> lines;
  auto linesSoFar = [&] {
    std::lock_guard lock(mutex);
    return lines;
  };
  MalformedRequestReport report([&] { return counted.load(); },
                                [&](std::string_view line) {
                                  std::lock_guard lock(mutex);
                                  lines.emplace_back(Clock::now(), line);
                                },
                                {5ms, 300ms});
  counted += 3;
  ASSERT_TRUE(vantiro_test::eventually([&] { return linesSoFar().size() == 1; }, 5));
  EXPECT_EQ(linesSoFar()[0].second, "Closed 3 malformed gate requests unanswered (their agents went on)");
  counted += 1;
  counted += 1;
  ASSERT_TRUE(vantiro_test::eventually([&] { return linesSoFar().size() == 2; }, 5));
  const auto seen = linesSoFar();
  EXPECT_GE(seen[1].first - seen[0].first, 300ms);
  EXPECT_NE(seen[1].second.find("Closed 2 "), std::string::npos) << seen[1].second;
}
