#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/updates/UpdateChecker.hpp"
#include "core/updates/UpdateEndpoint.hpp"
#include "platform/linux/CurlUpdateTransport.hpp"
#include "support/Eventually.hpp"
#include "support/LocalHTTPServer.hpp"

using namespace lumereth;
using vantiro_test::LocalHTTPServer;

namespace {

const std::string kRelease = R"({"version": "9.0", "url": "https://example.com/get"})";

UpdateResponse fetch(const LocalHTTPServer& server, CurlUpdateTransport::Limits limits = {}) {
  return CurlUpdateTransport(limits).fetch(
      UpdateEndpoint::request(AppVersion("1.2", std::string("beta 1"), 0), server.url("/api/vantiro/latest?id=7")), {});
}

}  // namespace

TEST(CurlUpdateTransport, SendsTheVersionAndNothingElse) {
  LocalHTTPServer server({200, kRelease});
  const UpdateResponse response = fetch(server);
  EXPECT_EQ(response.statusCode, 200);
  EXPECT_EQ(response.body, kRelease);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/vantiro/latest?v=1.2-beta%201");
  std::vector<std::pair<std::string, std::string>> headers = requests[0].headers;
  std::sort(headers.begin(), headers.end());
  const std::string host = server.url("").substr(std::string("http://").size());
  EXPECT_EQ(headers, (std::vector<std::pair<std::string, std::string>>{
                         {"Accept", "application/json"}, {"Accept-Language", "*"}, {"Host", host},
                         {"User-Agent", "Vantiro/1.2-beta 1"}}));
}

TEST(CurlUpdateTransport, PassesStatusCodesOnAndCapsTheBody) {
  struct Case {
    int status;
    std::size_t bodyBytes;
    bool fails;
  } cases[] = {{404, 10, false}, {500, 0, false}, {301, 0, false}, {200, 65536, false}, {200, 65537, true}};
  for (const auto& c : cases) {
    LocalHTTPServer server({c.status, std::string(c.bodyBytes, 'x')});
    if (c.fails) {
      EXPECT_THROW(fetch(server), UpdateTransportError) << c.bodyBytes;
      continue;
    }
    const UpdateResponse response = fetch(server);
    EXPECT_EQ(response.statusCode, c.status);
    EXPECT_EQ(response.body.size(), c.bodyBytes);
  }
}

TEST(CurlUpdateTransport, AStalledServerHitsTheTimeOut) {
  LocalHTTPServer server({200, kRelease, /*stallAfterHead=*/true});
  const auto started = std::chrono::steady_clock::now();
  try {
    fetch(server, {10, 0.3, 65536});
    FAIL() << "a stalled answer must fail";
  } catch (const UpdateTransportError& error) {
    EXPECT_STREQ(error.what(), "the server did not answer in time");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(CurlUpdateTransport, StopEndsTheRequestEarly) {
  LocalHTTPServer server({200, kRelease, /*stallAfterHead=*/true});
  std::stop_source stop;
  bool failed = false;
  std::jthread client([&] {
    try {
      CurlUpdateTransport().fetch(UpdateEndpoint::request(AppVersion("1.0", std::nullopt, 0), server.url("/")),
                                  stop.get_token());
    } catch (const UpdateTransportError&) {
      failed = true;
    }
  });
  ASSERT_TRUE(vantiro_test::eventually([&] { return server.requests().size() == 1; }));
  stop.request_stop();
  client.join();
  EXPECT_TRUE(failed);
}

TEST(CurlUpdateTransport, CheckerFindsAReleaseThroughTheRealClient) {
  LocalHTTPServer server({200, kRelease});
  const auto outcome = UpdateChecker(server.url("/latest"), std::make_shared<CurlUpdateTransport>())
                           .check(AppVersion("1.0", std::nullopt, 0));
  ASSERT_TRUE(std::holds_alternative<UpdateChecker::Available>(outcome));
  EXPECT_EQ(std::get<UpdateChecker::Available>(outcome).info.version, "9.0");
}
