#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "ipc/DeciderPool.hpp"

using namespace lumereth;

namespace {
/// A time point `ns` nanoseconds after the clock's epoch: the pool only compares and adds them.
Deadline at(std::int64_t ns) { return Deadline{} + std::chrono::nanoseconds(ns); }

void waitUntil(const std::function<bool()>& condition) {
  while (!condition()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
}  // namespace

TEST(DeciderPool, GrowsOnlyWhileAJobWaitsTooLong) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0}, finished{0};
  DeciderPool::Sizing sizing;
  sizing.initialThreads = 1;
  sizing.maximumThreads = 2;
  sizing.growAfter = std::chrono::nanoseconds(1000);
  DeciderPool pool(
      [&](DeciderPool::Job& job) {
        ++started;
        if (job.line == "block") released.wait();
        ++finished;
      },
      sizing);

  EXPECT_EQ(pool.maintain(at(0)), std::nullopt);  // nothing waits
  pool.submit({FileDescriptor(), "block"}, at(0));
  waitUntil([&] { return started == 1; });
  pool.submit({FileDescriptor(), "quick"}, at(100));
  EXPECT_EQ(pool.maintain(at(500)), at(1100));  // waited 400 ns of 1000: check again later
  EXPECT_EQ(pool.threadCount(), 1u);
  EXPECT_EQ(pool.maintain(at(1100)), at(2100));  // waited long enough: one more thread
  EXPECT_EQ(pool.threadCount(), 2u);
  waitUntil([&] { return finished == 1; });  // the quick job ran beside the blocked one

  pool.submit({FileDescriptor(), "block"}, at(3000));
  pool.submit({FileDescriptor(), "block"}, at(3000));
  waitUntil([&] { return started == 3; });
  pool.submit({FileDescriptor(), "quick"}, at(3000));
  pool.maintain(at(100'000));
  EXPECT_EQ(pool.threadCount(), 2u);  // never past the maximum
  release.set_value();
  waitUntil([&] { return finished == 5; });
}

TEST(DeciderPool, DestructionDropsWaitingJobsAndFinishesRunningOnes) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0}, finished{0};
  DeciderPool::Sizing sizing;
  sizing.initialThreads = 1;
  sizing.maximumThreads = 1;
  auto pool = std::make_unique<DeciderPool>(
      [&](DeciderPool::Job&) {
        ++started;
        released.wait();
        ++finished;
      },
      sizing);
  pool->submit({}, at(0));
  waitUntil([&] { return started == 1; });
  pool->submit({}, at(0));
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.set_value();
  });
  pool.reset();
  releaser.join();
  EXPECT_EQ(started.load(), 1);
  EXPECT_EQ(finished.load(), 1);
}
