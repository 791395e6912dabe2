#include <gtest/gtest.h>

#include "AppOptions.hpp"

using namespace lumereth;

TEST(AppOptions, ParsesVersionAndHeadlessAndNothingElse) {
  EXPECT_EQ(std::get<AppOptions>(AppOptions::parse({})), AppOptions{});
  EXPECT_EQ(std::get<AppOptions>(AppOptions::parse({"--headless", "--version"})), (AppOptions{true, true}));
  EXPECT_EQ(std::get<std::string>(AppOptions::parse({"--headless", "-v"})),
            "Unknown option: -v\nUsage: vantiro-app [--headless] [--version]");
}
