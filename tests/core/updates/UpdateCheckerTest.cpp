#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/updates/UpdateChecker.hpp"
#include "core/updates/UpdateEndpoint.hpp"
#include "core/updates/WebURL.hpp"

using namespace lumereth;

namespace {

/// Answers every request with one canned response and remembers the requests.
class CannedTransport : public UpdateTransport {
 public:
  explicit CannedTransport(UpdateResponse response, bool fails = false) : response_(std::move(response)), fails_(fails) {}
  UpdateResponse fetch(const UpdateRequest& request, std::stop_token) override {
    requests.push_back(request);
    if (fails_) throw UpdateTransportError("Could not resolve host: updates.vantiro.invalid");
    return response_;
  }
  std::vector<UpdateRequest> requests;

 private:
  UpdateResponse response_;
  bool fails_;
};

const std::string kRelease = R"({"version": "1.3", "url": "https://example.com/get"})";

}  // namespace

TEST(AppVersion, ConstructionNormalisesLabelAndBuild) {
  const AppVersion labelled("1.2", std::string("  beta 2\n"), -4);
  EXPECT_EQ(labelled.label, "beta 2");
  EXPECT_EQ(labelled.build, 0);
  EXPECT_EQ(labelled.tag(), "1.2-beta 2");
  EXPECT_EQ(labelled.displayName(), "1.2 beta 2");
  EXPECT_EQ(AppVersion("1.2", std::string(" \t"), 3).label, std::nullopt);
  EXPECT_EQ(AppVersion("1..x.4", std::nullopt, 0).numbers(), (std::vector<std::int64_t>{1, 0, 0, 4}));
}

TEST(AppVersion, OrdersByNumbersThenBuildIgnoringLabel) {
  struct Case {
    AppVersion older, newer;
  } cases[] = {
      {{"1.9", std::nullopt, 0}, {"1.10", std::nullopt, 0}},
      {{"1.2", std::nullopt, 5}, {"1.2.0", std::nullopt, 6}},
      {{"1.2.0.9", std::string("rc"), 0}, {"1.3", std::nullopt, 0}},
      {{"0.9", std::nullopt, 100}, {"1", std::nullopt, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.older.isOlder(c.newer)) << c.older.tag() << " < " << c.newer.tag();
    EXPECT_FALSE(c.newer < c.older) << c.newer.tag();
  }
  const AppVersion a("1.2", std::string("alpha"), 1), b("1.2.0", std::string("beta"), 1);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
}

TEST(AppVersion, ReadsInformationDictionary) {
  const json info = {{"CFBundleShortVersionString", "2.1"}, {"VantiroPrereleaseLabel", "beta"}, {"CFBundleVersion", "+42"}};
  EXPECT_EQ(AppVersion::current(&info), AppVersion("2.1", std::string("beta"), 42));
  const json odd = {{"CFBundleShortVersionString", 2}, {"VantiroPrereleaseLabel", 7}, {"CFBundleVersion", "4x"}};
  EXPECT_EQ(AppVersion::current(&odd), AppVersion("0.1.0", std::nullopt, 0));
  EXPECT_EQ(AppVersion::current(nullptr), AppVersion("0.1.0", std::nullopt, 0));
}

TEST(AppVersion, ThisBuildCarriesTheProjectVersion) {
  const AppVersion build = AppVersion::ofThisBuild();
  EXPECT_FALSE(build.version.empty());
  EXPECT_EQ(build.version.find_first_not_of("0123456789."), std::string::npos) << build.version;
}

TEST(UpdateInfo, ParsesReleasesStrictly) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<UpdateInfo> expected;
  } cases[] = {
      {"minimal", kRelease, UpdateInfo{"1.3", std::nullopt, 0, "https://example.com/get", std::nullopt, std::nullopt}},
      {"everything",
       R"({"version": "1.2.3.4", "label": "beta", "build": "12", "url": "HTTPS://example.com/x",
           "notesURL": "https://example.com/notes", "minimumSystemVersion": "13.0", "extra": [1]})",
       UpdateInfo{"1.2.3.4", "beta", 12, "HTTPS://example.com/x", "https://example.com/notes", "13.0"}},
      {"plain-http notes dropped, empty label dropped",
       R"({"version": "2", "url": "https://e.com", "notesURL": "http://e.com/n", "label": "", "build": 7})",
       UpdateInfo{"2", std::nullopt, 7, "https://e.com", std::nullopt, std::nullopt}},
      {"five pieces", R"({"version": "1.2.3.4.5", "url": "https://e.com"})", std::nullopt},
      {"empty piece", R"({"version": "1..2", "url": "https://e.com"})", std::nullopt},
      {"leading letter", R"({"version": "v1.2", "url": "https://e.com"})", std::nullopt},
      {"empty version", R"({"version": "", "url": "https://e.com"})", std::nullopt},
      {"numeric version", R"({"version": 1, "url": "https://e.com"})", std::nullopt},
      {"plain http", R"({"version": "1", "url": "http://e.com"})", std::nullopt},
      {"no host", R"({"version": "1", "url": "https:///path"})", std::nullopt},
      {"no url", R"({"version": "1"})", std::nullopt},
      {"negative build", R"({"version": "1", "url": "https://e.com", "build": -1})", std::nullopt},
      {"negative build text", R"({"version": "1", "url": "https://e.com", "build": "-3"})", std::nullopt},
      {"build of letters", R"({"version": "1", "url": "https://e.com", "build": "12a"})", std::nullopt},
      {"boolean build", R"({"version": "1", "url": "https://e.com", "build": true})", std::nullopt},
      {"array", R"([{"version": "1", "url": "https://e.com"}])", std::nullopt},
      {"not JSON", "<html>", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(UpdateInfo::parse(c.body), c.expected) << c.name;
}

TEST(UpdateInfo, StoredFormRoundTripsAndLeavesOutAbsentFields) {
  const UpdateInfo info{"1.3", std::nullopt, 4, "https://e.com", "https://e.com/n", std::nullopt};
  const json j = info;
  EXPECT_FALSE(j.contains("label"));
  EXPECT_FALSE(j.contains("minimumSystemVersion"));
  EXPECT_EQ(j.get<UpdateInfo>(), info);
  EXPECT_THROW((json{{"version", "1"}, {"url", "https://e.com"}}.get<UpdateInfo>()), JSONDecodeError);
}

TEST(UpdateEndpoint, EnvironmentOverridesOnlyWithAnAddress) {
  const std::string fallback(UpdateEndpoint::defaultURL);
  EXPECT_EQ(UpdateEndpoint::resolved({}), fallback);
  EXPECT_EQ(UpdateEndpoint::resolved({{"VANTIRO_UPDATE_URL", "   "}}), fallback);
  EXPECT_EQ(UpdateEndpoint::resolved({{"VANTIRO_UPDATE_URL", "example.com/latest"}}), fallback);
  EXPECT_EQ(UpdateEndpoint::resolved({{"VANTIRO_UPDATE_URL", " https://e.com/l\n"}}), "https://e.com/l");
  EXPECT_TRUE(WebURL::parse(fallback)->host.ends_with(".invalid"));
}

TEST(UpdateEndpoint, RequestCarriesOnlyTheVersion) {
  const AppVersion current("1.2", std::string("beta 1"), 3);
  const UpdateRequest request = UpdateEndpoint::request(current, "https://e.com/api/latest?user=42#top");
  EXPECT_EQ(request.url, "https://e.com/api/latest?v=1.2-beta%201");
  EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{
                                 {"User-Agent", "Vantiro/1.2-beta 1"}, {"Accept", "application/json"},
                                 {"Accept-Language", "*"}}));
  EXPECT_EQ(request.timeout, 10);
  EXPECT_EQ(UpdateEndpoint::feedbackURL(current), "https://vantiro.invalid/contact?subject=Vantiro%201.2%20beta%201");
  EXPECT_EQ(UpdateEndpoint::hostName("https://Updates.Example.com:8443/x"), "updates.example.com");
}

TEST(UpdateEndpoint, RefusesAddressesThatLeakOrTravelInTheClear) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://e.com/latest", true},       {"http://127.0.0.1:8080/latest", true}, {"http://localhost/x", true},
      {"http://[::1]:99/x", true},          {"http://e.com/latest", false},         {"http://127.0.0.1.e.com/", false},
      {"https://me:pw@e.com/latest", false}, {"ftp://e.com/latest", false},          {"mailto:a@e.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!UpdateEndpoint::refusal(c.url).has_value(), c.allowed) << c.url;
}

TEST(UpdateChecker, JudgesTheAnswer) {
  const AppVersion current("1.2", std::nullopt, 0);
  struct Case {
    const char* name;
    UpdateResponse response;
    const char* outcome;
  } cases[] = {
      {"newer", {kRelease, 200}, "available"},
      {"same", {R"({"version": "1.2", "url": "https://e.com"})", 204}, "upToDate"},
      {"older", {R"({"version": "1.1.9", "url": "https://e.com"})", 200}, "upToDate"},
      {"server error", {kRelease, 500}, "failed"},
      {"redirect", {kRelease, 302}, "failed"},
      {"not a release", {"{}", 200}, "failed"},
      {"one byte too long", {kRelease + std::string(65536 - kRelease.size() + 1, ' '), 200}, "failed"},
      {"just fits", {kRelease + std::string(65536 - kRelease.size(), ' '), 200}, "available"},
  };
  for (const auto& c : cases) {
    auto transport = std::make_shared<CannedTransport>(c.response);
    const auto outcome = UpdateChecker("https://e.com/latest", transport).check(current);
    const char* got = std::holds_alternative<UpdateChecker::Available>(outcome)  ? "available"
                      : std::holds_alternative<UpdateChecker::UpToDate>(outcome) ? "upToDate"
                                                                                 : "failed";
    EXPECT_STREQ(got, c.outcome) << c.name;
    EXPECT_EQ(transport->requests.size(), 1u) << c.name;
  }
}

TEST(UpdateChecker, FailuresSayWhy) {
  const AppVersion current("1.2", std::nullopt, 0);
  auto failing = std::make_shared<CannedTransport>(UpdateResponse{}, true);
  EXPECT_EQ(UpdateChecker("https://e.com", failing).check(current),
            UpdateChecker::Outcome(UpdateChecker::Failed{"Could not resolve host: updates.vantiro.invalid"}));

  auto unused = std::make_shared<CannedTransport>(UpdateResponse{kRelease, 200});
  const auto refused = UpdateChecker("http://e.com/latest", unused).check(current);
  ASSERT_TRUE(std::holds_alternative<UpdateChecker::Failed>(refused));
  EXPECT_NE(std::get<UpdateChecker::Failed>(refused).reason.find("plain HTTP"), std::string::npos);
  EXPECT_TRUE(unused->requests.empty());
}
