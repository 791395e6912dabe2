#include <gtest/gtest.h>

#include "core/live/AppSettings.hpp"

using namespace lumereth;

TEST(AppSettings, ProjectRootURLsResolveTheHomeFolder) {
  AppSettings settings;
  settings.ui.projectRoots = {"~", "~/Code", "/Volumes/Work", "relative", "~other"};
  const std::vector<std::filesystem::path> expected = {"/Users/u", "/Users/u/Code", "/Volumes/Work", "relative",
                                                       "~other"};
  EXPECT_EQ(settings.projectRootURLs("/Users/u"), expected);
  settings.ui.projectRoots.clear();
  EXPECT_TRUE(settings.projectRootURLs("/Users/u").empty());
}

TEST(AppSettings, StrictDecoderNeedsEveryKey) {
  const json full = AppSettings{};
  EXPECT_EQ(full.get<AppSettings>(), AppSettings{});
  for (const char* key : {"version", "policy", "cleaner", "ui"}) {
    json partial = full;
    partial.erase(key);
    EXPECT_THROW(partial.get<AppSettings>(), JSONDecodeError) << key;
  }
  json noRoots = full;
  noRoots["ui"].erase("projectRoots");
  EXPECT_THROW(noRoots.get<AppSettings>(), JSONDecodeError);
}
