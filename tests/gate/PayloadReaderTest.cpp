#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "PayloadReader.hpp"
#include "core/common/FileDescriptor.hpp"

using namespace lumereth;
using namespace std::chrono_literals;

namespace {

struct Pipe {
  FileDescriptor reader, writer;
  Pipe() {
    int ends[2];
    if (::pipe(ends) == 0) reader.reset(ends[0]), writer.reset(ends[1]);
  }
  bool write(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(writer.get(), bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
};

}  // namespace

TEST(PayloadReader, EndsAtTheEndOfInputOrAfterAPause) {
  {
    Pipe pipe;
    ASSERT_TRUE(pipe.write("{\"session_id\":\"s\"}"));
    pipe.writer.reset();
    const Payload payload = readPayload(pipe.reader.get(), {50ms});
    EXPECT_EQ(payload.bytes, "{\"session_id\":\"s\"}");
    EXPECT_EQ(payload.end, PayloadEnd::complete);
  }
  {  // the writer keeps its end open
    Pipe pipe;
    ASSERT_TRUE(pipe.write("{\"session_id\":"));
    const Payload payload = readPayload(pipe.reader.get(), {50ms});
    EXPECT_EQ(payload.bytes, "{\"session_id\":");
    EXPECT_EQ(payload.end, PayloadEnd::cutShort);
  }
  {  // a trickle never pauses long enough: the overall limit ends it
    Pipe pipe;
    std::atomic<bool> done{false};
    std::thread trickle([&] {
      while (!done && pipe.write("x")) std::this_thread::sleep_for(5ms);
    });
    const auto start = std::chrono::steady_clock::now();
    const Payload payload = readPayload(pipe.reader.get(), {200ms, 1024, 100ms});
    done = true;
    trickle.join();
    EXPECT_EQ(payload.end, PayloadEnd::cutShort);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
}

TEST(PayloadReader, KeepsOnlyTheCapButTakesEveryByteFromTheWriter) {
  ::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  const std::string big(4 << 20, 'y');
  bool written = false;
  std::thread writer([&] {
    written = pipe.write(big);  // fails with EPIPE if the reader stopped taking bytes
    pipe.writer.reset();
  });
  const Payload payload = readPayload(pipe.reader.get(), {2000ms, 1000});
  pipe.reader.reset();
  writer.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(payload.bytes, big.substr(0, 1000));
  EXPECT_EQ(payload.end, PayloadEnd::cutShort);
}
