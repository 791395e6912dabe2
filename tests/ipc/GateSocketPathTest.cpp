#include <gtest/gtest.h>

#include "ipc/GateSocketPath.hpp"

using namespace lumereth;

TEST(GateSocketPath, ResolvesOverrideOrDefault) {
  const std::filesystem::path expectedDefault = "/home/u/Library/Application Support/Vantiro/gate.sock";
  EXPECT_EQ(GateSocketPath::resolvedURL({{"HOME", "/home/u"}}), expectedDefault);
  EXPECT_EQ(GateSocketPath::resolvedURL({{"HOME", "/home/u"}, {"VANTIRO_GATE_SOCKET", ""}}), expectedDefault);
  EXPECT_EQ(GateSocketPath::resolvedURL({{"HOME", "/home/u"}, {"VANTIRO_GATE_SOCKET", "/run/g.sock"}}), "/run/g.sock");
  EXPECT_EQ(GateSocketPath::resolvedURL({{"VANTIRO_GATE_SOCKET", "rel/g.sock"}}),
            std::filesystem::current_path() / "rel/g.sock");
  EXPECT_EQ(GateSocketPath::defaultURL({}, "/h", "/tmp"), "/h/Library/Application Support/Vantiro/gate.sock");
}

TEST(GateSocketPath, HomeFallsBackToThePasswordDatabase) {
  const auto fromDatabase = homeDirectory({});
  EXPECT_TRUE(fromDatabase.is_absolute());
  EXPECT_EQ(homeDirectory({{"HOME", "relative/home"}}), fromDatabase);
  EXPECT_EQ(homeDirectory({{"HOME", ""}}), fromDatabase);
  EXPECT_EQ(homeDirectory({{"HOME", "/somewhere"}}), "/somewhere");
}
