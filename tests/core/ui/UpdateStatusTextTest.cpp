#include <gtest/gtest.h>

#include "core/ui/UpdateStatusText.hpp"

using namespace lumereth;
using namespace lumereth::ui;

TEST(UpdateStatusText, LinesForEachState) {
  const Date now = dateFromSeconds(100'000);
  const UpdateInfo release{"1.3", std::string("beta"), 9, "https://e.com", std::nullopt, std::nullopt};
  UpdateStatus status{AppVersion("1.2", std::nullopt, 0), std::nullopt, std::nullopt, false, false};
  EXPECT_EQ(UpdateStatusText::versionLine(status), "Version 1.2 (development build)");
  EXPECT_EQ(UpdateStatusText::lastCheckedLine(status, now, "h.example"), "Not checked yet");
  EXPECT_EQ(UpdateStatusText::availableLine(status), std::nullopt);
  EXPECT_FALSE(UpdateStatusText::isUpToDate(status));

  status.current = AppVersion("1.2", std::string("rc"), 7);
  status.lastChecked = addSeconds(now, -3 * 3600);
  EXPECT_EQ(UpdateStatusText::versionLine(status), "Version 1.2 rc (build 7)");
  EXPECT_TRUE(UpdateStatusText::isUpToDate(status));

  status.lastCheckFailed = true;
  EXPECT_EQ(UpdateStatusText::lastCheckedLine(status, now, "h.example"),
            "Could not reach h.example. Last checked 3 hours ago.");
  EXPECT_FALSE(UpdateStatusText::isUpToDate(status));
  status.isChecking = true;
  EXPECT_EQ(UpdateStatusText::lastCheckedLine(status, now, "h.example"), "Checking…");

  status.available = release;
  EXPECT_EQ(UpdateStatusText::availableLine(status), "Vantiro 1.3 beta is available");
  EXPECT_NE(UpdateStatusText::privacyNote("h.example").find("Vantiro checks h.example once a day"), std::string::npos);
}
