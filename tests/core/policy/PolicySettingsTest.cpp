#include <gtest/gtest.h>

#include "core/policy/PolicySettings.hpp"

using namespace lumereth;

TEST(PolicySettings, EmptyObjectDecodesToDefaults) {
  EXPECT_EQ(parseJSON("{}").get<PolicySettings>(), PolicySettings{});
  EXPECT_EQ(parseJSON(R"({"maxHoldDuration":null})").get<PolicySettings>(), PolicySettings{});
}

TEST(PolicySettings, EncodesAll32KeysAndRoundTrips) {
  const json j = PolicySettings{};
  EXPECT_EQ(j.size(), 32u);
  EXPECT_EQ(j["externalPressureMode"], "holdHeavyWork");
  EXPECT_EQ(j.get<PolicySettings>(), PolicySettings{});
}

TEST(PolicySettings, ForgivingPerKeyDecoding) {
  const auto s = parseJSON(R"({"maxHoldDuration":600,"externalPressureMode":"sometimes","memoryReserveFraction":1.5})")
                     .get<PolicySettings>();
  EXPECT_EQ(s.maxHoldDuration, 600);
  EXPECT_EQ(s.externalPressureMode, ExternalPressureMode::holdHeavyWork);
  EXPECT_EQ(s.memoryReserveFraction, 1.5);
  EXPECT_EQ(s.recoveryDuration, 30);
  EXPECT_EQ(parseJSON(R"({"externalPressureMode":"neverHold"})").get<PolicySettings>().externalPressureMode,
            ExternalPressureMode::neverHold);
}

TEST(PolicySettings, WrongTypeFailsTheRecord) {
  for (const char* text : {R"({"memoryReserveFraction":"0.2"})", R"({"minimumRetryAfterMs":2.5})",
                           R"({"lightAgentMemoryBytes":-1})", R"({"externalPressureMode":3})",
                           R"({"recoveryDuration":true})"})
    EXPECT_THROW(parseJSON(text).get<PolicySettings>(), JSONDecodeError) << text;
}

TEST(PolicySettings, HeavyWorkMemoryIsTheSmallestHeavyFigure) {
  PolicySettings s;
  EXPECT_EQ(s.heavyWorkMemoryBytes(), 2147483648u);
  s.dockerMemoryBytes = 1000;
  EXPECT_EQ(s.heavyWorkMemoryBytes(), 1000u);
  s.dockerResidentBytes() = 5;
  EXPECT_EQ(s.dockerMemoryBytes, 5u);
}
