#include <gtest/gtest.h>

#include <chrono>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ipc/GateClient.hpp"
#include "ipc/SocketHelpers.hpp"
#include "support/ScriptedSocketServer.hpp"
#include "support/TempDir.hpp"
#include "support/Thrown.hpp"

using namespace lumereth;
using vantiro_test::ScriptedSocketServer;

namespace {

GateRequest sampleRequest() {
  return {1, "session-1", AgentKind::codex, GateEvent::preToolUse, "Bash", 42, "/w", 0};
}

// Runs one request against a server that follows `script` after reading the request line.
std::variant<GateResponse, GateIPCError> against(std::function<bool(int)> script, double requestTimeout = 0.5) {
  vantiro_test::TempDir dir;
  ScriptedSocketServer server(dir / "g.sock", [&](int fd) {
    ScriptedSocketServer::readRequestLine(fd);
    return script(fd);
  });
  try {
    return GateClient{dir / "g.sock", 0.2, requestTimeout}.request(sampleRequest());
  } catch (const GateIPCError& e) {
    return e;
  }
}

}  // namespace

TEST(GateClient, SendsOneLineAndDecodesTheFirstResponseLine) {
  vantiro_test::TempDir dir;
  std::string received;
  ScriptedSocketServer server(dir / "g.sock", [&](int fd) {
    received = ScriptedSocketServer::readRequestLine(fd);
    ScriptedSocketServer::writeText(fd, "{\"decision\":\"hold\",\"retryAfterMs\":250,\"reason\":\"busy\"}\n{\"junk\"");
    return false;
  });
  const GateResponse response = GateClient{dir / "g.sock", 0.2, 0.5}.request(sampleRequest());
  EXPECT_EQ(response, (GateResponse{GateDecision::hold, 250, "busy"}));
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back(), '\n');
  EXPECT_EQ(decodeGateRequest(received.substr(0, received.size() - 1)), sampleRequest());
}

TEST(GateClient, MisbehavingServers) {
  struct Case {
    const char* name;
    std::function<bool(int)> script;
    GateIPCError expected;
  };
  const Case cases[] = {
      {"closes without writing", [](int) { return false; }, GateIPCError::connectionClosed()},
      {"no line feed", [](int fd) { ScriptedSocketServer::writeText(fd, R"({"decision":"allow","retryAfterMs":0})"); return false; },
       GateIPCError::connectionClosed()},
      {"garbage", [](int fd) { ScriptedSocketServer::writeText(fd, "not json\n"); return false; }, GateIPCError::invalidResponse()},
      {"wrong fields", [](int fd) { ScriptedSocketServer::writeText(fd, "{\"decision\":\"wait\",\"retryAfterMs\":0}\n"); return false; },
       GateIPCError::invalidResponse()},
      {"flood", [](int fd) { ScriptedSocketServer::writeText(fd, std::string(gateMessageLimit + 8192, 'x')); return false; },
       GateIPCError::messageTooLarge()},
  };
  for (const auto& c : cases) {
    const auto outcome = against(c.script);
    ASSERT_TRUE(std::holds_alternative<GateIPCError>(outcome)) << c.name;
    EXPECT_EQ(std::get<GateIPCError>(outcome), c.expected) << c.name << ": " << std::get<GateIPCError>(outcome).what();
  }
}

TEST(GateClient, SilentServerTimesOutAfterTheRequestTimeout) {
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = against([](int) { return true; }, 0.3);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(std::holds_alternative<GateIPCError>(outcome));
  EXPECT_EQ(std::get<GateIPCError>(outcome), GateIPCError::timedOut());
  EXPECT_GE(seconds, 0.3);
  EXPECT_LT(seconds, 3.0);
}

TEST(GateClient, RefusesAServerRunByAnotherUser) {
  {  // the credentials check itself, on a pair of our own sockets
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const FileDescriptor a(ends[0]), b(ends[1]);
    EXPECT_NO_THROW(requireTrustedPeer(a.get(), ::getuid(), "/p"));
    if (::getuid() != 0) {
      EXPECT_EQ(vantiro_test::thrown<GateIPCError>([&] { requireTrustedPeer(a.get(), ::getuid() + 1, "/p"); }),
                GateIPCError::untrustedPeer("/p", static_cast<std::int32_t>(::getuid())));
    }
  }
  if (::getuid() != 0) GTEST_SKIP() << "serving as another user needs root";
  vantiro_test::TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const auto socket = dir / "g.sock";
  const UnixSocketAddress address = makeUnixSocketAddress(socket);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {  // another local user answering hold to everyone
    constexpr uid_t nobody = 65534;
    if (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0) ::_exit(2);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(listening, address.get(), address.length) != 0 || ::listen(listening, 4) != 0) ::_exit(3);
    [[maybe_unused]] auto w = ::write(ready[1], "r", 1);
    const int connection = ::accept(listening, nullptr, nullptr);
    const char answer[] = "{\"decision\":\"hold\",\"retryAfterMs\":1000}\n";
    [[maybe_unused]] auto a = ::send(connection, answer, sizeof answer - 1, MSG_NOSIGNAL);
    char byte;
    [[maybe_unused]] auto r = ::read(connection, &byte, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(vantiro_test::thrown<GateIPCError>([&] { GateClient{socket, 0.2, 0.5}.request(sampleRequest()); }),
            GateIPCError::untrustedPeer(socket.native(), 65534));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
