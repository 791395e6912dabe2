#include "core/cleaner/SimulatorRules.hpp"

#include "RuleTesting.hpp"
#include "core/cleaner/CleanupActionPath.hpp"
#include "core/probes/UnavailableCommandRunner.hpp"

using namespace lumereth;
using namespace vantiro_test;

namespace {

/// Answers the runtime listing and the device listing by their arguments.
class SimctlRunner : public CommandRunner {
 public:
  CommandResult runtimes{0, "", "", false};
  CommandResult devices{0, "{\"devices\":{}}", "", false};
  std::vector<CommandInvocation> invocations;
  CommandResult run(const CommandInvocation& invocation) override {
    invocations.push_back(invocation);
    return invocation.arguments.at(1) == "runtime" ? runtimes : devices;
  }
};

std::string runtime(const std::string& identifier, const std::string& name, const std::string& version,
                    const std::string& extra = "") {
  return R"({"identifier":")" + identifier + R"(","name":")" + name + R"(","version":")" + version + "\"" + extra + "}";
}

class SimulatorRules : public RuleHome {};

}  // namespace

TEST(SimulatorVersion, ComparesTheRunsOfDigitsFromTheLeft) {
  EXPECT_EQ(Version("17.5"), Version("17.5.0"));
  EXPECT_LT(Version("17.9"), Version("17.10"));
  EXPECT_LT(Version("25.1.8937393"), Version("26.0"));
  EXPECT_EQ(Version("r21e"), Version("21"));
  EXPECT_EQ(Version("1.99999999999999999999999.2"), Version("1.2"));  // an unreadable piece is dropped
}

TEST_F(SimulatorRules, OlderRuntimesOfAPlatformAndUnavailableDevicesAreOffered) {
  auto runner = std::make_shared<SimctlRunner>();
  runner->runtimes.standardOutput =
      R"({"runtimes":[)" + runtime("com.apple.iOS-17-5", "iOS 17.5", "17.5", R"(,"sizeInBytes":7000000000)") + "," +
      runtime("com.apple.iOS-18-0", "iOS 18.0", "18.0") + "," +
      runtime("com.apple.iOS-19", "iOS 19.0", "19.0", R"(,"isAvailable":false)") + "," +
      runtime("watch 10", "watchOS 10.0", "10.0") + "," + runtime("watch 9", "watchOS 9.4", "9.4", ",\"x\":1") + "]}";
  runner->devices.standardOutput = R"({"devices":{"iOS 16":[{"udid":"1234"}]}})";
  const SimulatorRuntimeRule rule(runner);
  const auto found = run(rule);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], (CleanupCandidate{"command://simctl/runtime/com.apple.iOS-17-5", 7000000000, std::nullopt,
                                        "simulators.apple", CleanupCategory::simulators, CleanupSafety::review,
                                        "A newer iOS simulator runtime is installed.",
                                        "Download this runtime again from Xcode Settings."}));
  EXPECT_EQ(found[1].path, "command://simctl/runtime/watch%209");
  EXPECT_EQ(CleanupActionPath::percentDecoded(found[1].path.substr(CleanupActionPath::simulatorRuntimePrefix.size())),
            "watch 9");
  EXPECT_EQ(found[1].reason, "A newer watchOS simulator runtime is installed.");
  EXPECT_EQ(found[2].path, "command://simctl/devices/unavailable");
  EXPECT_EQ(found[2].safety, CleanupSafety::safe);
  EXPECT_EQ(runner->invocations.at(0),
            CommandInvocation("xcrun", {"simctl", "runtime", "list", "--json"}, std::nullopt, 30, {}));
  EXPECT_EQ(runner->invocations.at(1),
            CommandInvocation("xcrun", {"simctl", "list", "devices", "unavailable", "--json"}, std::nullopt, 30, {}));
}

TEST_F(SimulatorRules, AMissingToolOrAnUnreadableListingOffersNothing) {
  auto runner = std::make_shared<SimctlRunner>();
  const SimulatorRuntimeRule rule(runner);
  for (const std::string& listing : {std::string("not json"), std::string(R"({"runtimes":{}})"),
                                     R"({"runtimes":[)" + runtime("a", "iOS 1", "1") + R"(,{"name":"iOS 2"}]})",
                                     R"({"runtimes":[)" + runtime("a", "iOS 17.0", "17") + "," +
                                         runtime("b", "watchOS 10.0", "10") + "]}"}) {
    runner->runtimes.standardOutput = listing;
    EXPECT_TRUE(run(rule).empty()) << listing;
  }
  EXPECT_TRUE(run(SimulatorRuntimeRule(std::make_shared<UnavailableCommandRunner>())).empty());
}

TEST(SimulatorNDKPins, VersionsAreReadFromGradleSettings) {
  EXPECT_EQ(ndkVersionsIn("android {\n  ndkVersion \"25.1.8937393\"\n  ndkVersion = '26.0'\n}"),
            (std::set<std::string>{"25.1.8937393", "26.0"}));
  EXPECT_EQ(ndkVersionsIn("ndkVersion=\"1\" ndkVersion  =  \"2' ndkVersion\t\"3\" ndkVersion == \"4\" "
                          "ndkVersion \"\" ndkVersionX \"5\" ndkVersion \"6"),
            (std::set<std::string>{"1", "2"}));
}

TEST_F(SimulatorRules, OlderNDKsNoProjectPinsAndOldVirtualDevicesAreOffered) {
  const std::string ndk = home + "/Library/Android/sdk/ndk";
  fs->folder(ndk + "/25.1.8937393", day(today - 400)).file(ndk + "/25.1.8937393/x", 10);
  fs->folder(ndk + "/26.3.11579264", day(today - 300)).folder(ndk + "/23.0.1", day(today - 500));
  fs->link(ndk + "/22.0");
  fs->folder(home + "/Android/Sdk/ndk/21.4");  // a single NDK is the newest of its SDK
  fs->folder(home + "/.android/avd/Pixel.avd", day(today - 91)).folder(home + "/.android/avd/New.avd", day(today - 89));
  fs->folder(home + "/.android/avd/Pixel.ini", day(today - 300));

  const AndroidSDKRule rule{CleanerSettings()};
  EXPECT_EQ(offered(rule), (std::vector<std::string>{".android/avd/Pixel.avd review",
                                                     "Library/Android/sdk/ndk/23.0.1 review",
                                                     "Library/Android/sdk/ndk/25.1.8937393 review"}));
  for (const auto& c : run(rule)) {
    if (c.path.ends_with("25.1.8937393")) {
      EXPECT_EQ(c.reason, "Android NDK 25.1.8937393 is older than installed version 26.3.11579264, and no project pins it.");
    }
    if (c.path.ends_with("Pixel.avd")) {
      EXPECT_EQ(c.reason, "This Android virtual device has not changed for at least 90 days.");
    }
  }

  TempDir projects;  // the pin is read from a real build file
  projects.write("app/build.gradle", "android { ndkVersion '25.1.8937393' }");
  fs->file((projects / "app/build.gradle").string(), 10, day(today));
  roots = {projects.path()};
  EXPECT_EQ(offered(rule), (std::vector<std::string>{".android/avd/Pixel.avd review",
                                                     "Library/Android/sdk/ndk/23.0.1 review"}));

  ScopedEnv sdk{"ANDROID_HOME", home + "/Android/Sdk"};
  fs->folder(home + "/Android/Sdk/ndk/22.1");
  EXPECT_EQ(offered(rule).size(), 3u);
}
