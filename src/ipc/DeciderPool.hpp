// The gate server's workers: each job decodes one request line, asks the decider and writes the
// answer. Deciders may block for long, so the pool grows while jobs sit waiting for a thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/common/FileDescriptor.hpp"

namespace lumereth {

class DeciderPool {
 public:
  struct Job {
    FileDescriptor connection;
    std::string line;  ///< the request line as read, without its line feed
  };
  using Serve = std::function<void(Job&)>;

  struct Sizing {
    std::size_t initialThreads = 2;
    std::size_t maximumThreads = 64;
    std::uint64_t growAfterNanoseconds = 10'000'000;  ///< a job waiting this long adds a thread
  };

  DeciderPool(Serve serve, Sizing sizing);
  /// Jobs not yet started are dropped (their connections closed unanswered); jobs under way
  /// finish; every thread is joined.
  ~DeciderPool();
  DeciderPool(const DeciderPool&) = delete;
  DeciderPool& operator=(const DeciderPool&) = delete;

  void submit(Job job, std::uint64_t now);

  /// Adds a thread when the oldest waiting job has waited too long. Returns when to call again,
  /// or nothing while no job waits.
  std::optional<std::uint64_t> maintain(std::uint64_t now);

  std::size_t threadCount() const;

 private:
  struct Waiting {
    Job job;
    std::uint64_t since = 0;
  };
  void spawnLocked();
  void work();

  Serve serve_;
  Sizing sizing_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Waiting> queue_;
  std::uint64_t lastGrowth_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace lumereth
