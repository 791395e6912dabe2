#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <sys/socket.h>

#include <cmath>
#include <limits>
#include <functional>
#include <thread>

#include "ipc/SocketHelpers.hpp"
#include "support/ScriptedSocketServer.hpp"
#include "support/TempDir.hpp"
#include "support/Thrown.hpp"

using namespace lumereth;
using vantiro_test::TempDir;

namespace {

struct SocketPair {
  FileDescriptor reader, writer;
  SocketPair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0);
    reader.reset(fds[0]);
    writer.reset(fds[1]);
  }
  void send(const std::string& bytes) { ASSERT_EQ(::send(writer.get(), bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
};

Deadline soon() { return monotonicDeadline(2); }

std::optional<GateIPCError> errorOf(const std::function<void()>& call) {
  return vantiro_test::thrown<GateIPCError>(call);
}

}  // namespace

TEST(GateIPCError, DescriptionsAndEquality) {
  EXPECT_EQ(GateIPCError::systemCall("connect", 2).description(), "connect failed with errno 2.");
  EXPECT_EQ(GateIPCError::socketPathTooLong("/x").description(), "The Unix socket path is too long: /x");
  EXPECT_EQ(GateIPCError::socketPathOccupied("/x").description(), "Another file or server occupies the socket path: /x");
  EXPECT_EQ(GateIPCError::invalidTimeout().description(), "The socket timeout must be greater than zero.");
  EXPECT_EQ(GateIPCError::timedOut().description(), "The gate request timed out.");
  EXPECT_EQ(GateIPCError::connectionClosed().description(), "The gate connection closed before a complete response arrived.");
  EXPECT_EQ(GateIPCError::messageTooLarge().description(), "The gate message exceeded the size limit.");
  EXPECT_EQ(GateIPCError::invalidResponse().description(), "The gate returned malformed JSON.");
  EXPECT_EQ(GateIPCError::systemCall("connect", 2), GateIPCError::systemCall("connect", 2));
  EXPECT_NE(GateIPCError::systemCall("connect", 2), GateIPCError::systemCall("connect", 111));
  EXPECT_NE(GateIPCError::socketPathTooLong("/a"), GateIPCError::socketPathOccupied("/a"));
}

TEST(SocketHelpers, SocketAddressLimits) {
  const std::string path103 = "/" + std::string(102, 'a');
  const UnixSocketAddress address = makeUnixSocketAddress(path103);
  EXPECT_EQ(address.length, 106u);
  EXPECT_EQ(address.address.sun_family, AF_UNIX);
  EXPECT_EQ(std::string(address.address.sun_path), path103);
  EXPECT_EQ(errorOf([&] { makeUnixSocketAddress(path103 + "b"); }), GateIPCError::socketPathTooLong(path103 + "b"));
  const std::string withZero("/tmp/a\0b", 8);
  EXPECT_EQ(errorOf([&] { makeUnixSocketAddress(withZero); }), GateIPCError::socketPathTooLong(withZero));
}

TEST(SocketHelpers, DeadlinesRejectNonPositiveAndSaturate) {
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_EQ(errorOf([&] { monotonicDeadline(bad); }), GateIPCError::invalidTimeout()) << bad;
  EXPECT_EQ(monotonicDeadline(1e300), Deadline::max());
  EXPECT_EQ(monotonicDeadline(9.3e9), Deadline::max());
  const auto before = MonotonicClock::now();
  const auto deadline = monotonicDeadline(1.5);
  EXPECT_GE(deadline, before + std::chrono::milliseconds(1500));
  EXPECT_LT(deadline, MonotonicClock::now() + std::chrono::nanoseconds(1'500'000'001));
}

TEST(Durations, ConvertSecondsAndRoundMillisecondsUpWithoutOverflow) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(saturatingDuration(1.5), std::chrono::milliseconds(1500));
  for (double none : {0.0, -3.0, std::nan("")}) EXPECT_EQ(saturatingDuration(none), nanoseconds(0)) << none;
  for (double huge : {9.3e9, 1e300, std::numeric_limits<double>::infinity()})
    EXPECT_EQ(saturatingDuration(huge), nanoseconds::max()) << huge;
  EXPECT_EQ(saturatingDeadline(Deadline::max() - nanoseconds(5), nanoseconds(10)), Deadline::max());
  EXPECT_EQ(saturatingDeadline(Deadline{}, nanoseconds(-10)), Deadline{});
  const struct {
    nanoseconds span;
    int ms;
  } rounding[] = {{nanoseconds(-1), 0}, {nanoseconds(0), 0}, {nanoseconds(1), 1}, {std::chrono::milliseconds(2), 2},
                  {std::chrono::milliseconds(2) + nanoseconds(1), 3}, {nanoseconds::max(), INT_MAX}};
  for (const auto& c : rounding) EXPECT_EQ(pollMilliseconds(c.span), c.ms) << c.span.count();
}

TEST(SocketHelpers, ReadLineKeepsOnlyTheFirstLine) {
  SocketPair pair;
  pair.send("{\"a\":");
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pair.send("1}\nsecond line\n");
  });
  EXPECT_EQ(readLine(pair.reader.get(), soon(), gateMessageLimit), "{\"a\":1}");
  later.join();
}

TEST(SocketHelpers, ReadLineFailures) {
  {  // the peer closes before the line feed: what was gathered is dropped
    SocketPair pair;
    pair.send("partial");
    pair.writer.reset();
    EXPECT_EQ(errorOf([&] { readLine(pair.reader.get(), soon(), 100); }), GateIPCError::connectionClosed());
  }
  {  // nothing arrives
    SocketPair pair;
    EXPECT_EQ(errorOf([&] { readLine(pair.reader.get(), monotonicDeadline(0.05), 100); }), GateIPCError::timedOut());
  }
  {  // more than the limit without a line feed
    SocketPair pair;
    pair.send(std::string(5000, 'x'));
    EXPECT_EQ(errorOf([&] { readLine(pair.reader.get(), soon(), 4096); }), GateIPCError::messageTooLarge());
  }
}

TEST(SocketHelpers, LimitIsCheckedBeforeEachReadNotOnTheFinalChunk) {
  // 4,096 bytes arrive first (not over a limit of 4,096), then a chunk that ends the line: the
  // line may pass the limit by less than one chunk.
  SocketPair pair;
  pair.send(std::string(4096, 'x'));
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pair.send(std::string(100, 'y') + "\n");
  });
  EXPECT_EQ(readLine(pair.reader.get(), soon(), 4096).size(), 4196u);
  later.join();
  // One byte over before the next read fails at once.
  SocketPair over;
  over.send(std::string(4097, 'x'));
  std::thread again([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    over.send("\n");
  });
  EXPECT_EQ(errorOf([&] { readLine(over.reader.get(), soon(), 4096); }), GateIPCError::messageTooLarge());
  again.join();
}

TEST(SocketHelpers, WriteAllToAClosedPeerFailsWithoutSignal) {
  SocketPair pair;
  writeAll("", pair.writer.get(), soon());  // empty input writes nothing
  pair.reader.reset();
  const auto error = errorOf([&] { writeAll("hello\n", pair.writer.get(), soon()); });
  EXPECT_TRUE(error == GateIPCError::systemCall("send", EPIPE) || error == GateIPCError::connectionClosed())
      << (error ? error->description() : "");
}

TEST(SocketHelpers, WriteAllWaitsForRoomUntilTheDeadline) {
  SocketPair pair;
  const std::string big(4 << 20, 'z');  // far more than the socket buffer; nobody reads
  EXPECT_EQ(errorOf([&] { writeAll(big, pair.writer.get(), monotonicDeadline(0.05)); }), GateIPCError::timedOut());
}

TEST(SocketHelpers, ConnectFailuresNameTheCall) {
  TempDir dir;
  EXPECT_EQ(errorOf([&] { connectSocket(dir / "missing.sock", 0.2); }), GateIPCError::systemCall("connect", ENOENT));
  vantiro_test::makeStaleSocket(dir / "stale.sock");
  EXPECT_EQ(errorOf([&] { connectSocket(dir / "stale.sock", 0.2); }), GateIPCError::systemCall("connect", ECONNREFUSED));
  const std::string tooLong = (dir / std::string(120, 'a')).native();
  EXPECT_EQ(errorOf([&] { connectSocket(tooLong, 0.2); }), GateIPCError::socketPathTooLong(tooLong));
}

TEST(SocketHelpers, ConnectWaitsForRoomInAFullBacklog) {
  TempDir dir;
  const auto path = dir / "busy.sock";
  FileDescriptor listener = makeStreamSocket();
  const auto address = makeUnixSocketAddress(path);
  ASSERT_EQ(::bind(listener.get(), address.get(), address.length), 0);
  ASSERT_EQ(::listen(listener.get(), 0), 0);
  std::vector<FileDescriptor> queued;
  for (int i = 0; i < 16; ++i) {  // fill the backlog
    FileDescriptor fd = makeStreamSocket();
    ::fcntl(fd.get(), F_SETFL, O_NONBLOCK);
    if (::connect(fd.get(), address.get(), address.length) != 0) break;
    queued.push_back(std::move(fd));
  }
  ASSERT_FALSE(queued.empty());
  EXPECT_EQ(errorOf([&] { connectSocket(path, 0.05); }), GateIPCError::timedOut());
  std::thread acceptor([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ::close(::accept(listener.get(), nullptr, nullptr));
  });
  EXPECT_TRUE(connectSocket(path, 5.0));
  acceptor.join();
}
