// The gate server's workers: each job decodes one request line, asks the decider and writes the
// answer. Deciders may block for long, so the pool grows while jobs sit waiting for a thread, and
// stopping waits for them only so long.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/common/Durations.hpp"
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
    std::chrono::nanoseconds growAfter = std::chrono::milliseconds(10);  ///< a job waiting this long adds a thread
    /// How long destruction waits for jobs under way; past it their connections are shut down (so
    /// their gates let the agents go) and their threads are left to end on their own.
    std::chrono::nanoseconds stopWait = std::chrono::seconds(2);
  };

  DeciderPool(Serve serve, Sizing sizing);
  /// Does what stop() does.
  ~DeciderPool();
  DeciderPool(const DeciderPool&) = delete;
  DeciderPool& operator=(const DeciderPool&) = delete;

  void submit(Job job, Deadline now);

  /// Adds a thread when the oldest waiting job has waited too long. Returns when to call again,
  /// or nothing while no job waits.
  std::optional<Deadline> maintain(Deadline now);

  /// Jobs not yet started are dropped (their connections closed unanswered); jobs under way
  /// finish, or are given up after the stop wait. False when one was given up. Later calls do
  /// nothing and return true.
  bool stop();

  std::size_t threadCount() const;
  /// Connections held by jobs, waiting or under way.
  std::size_t connectionCount() const;

 private:
  struct Waiting {
    Job job;
    Deadline since;
  };
  // Shared with the worker threads, so a worker still inside a wedged decider after the pool has
  // gone finds its state intact when the decider finally returns.
  struct Shared {
    Serve serve;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Waiting> queue;
    std::size_t busy = 0;   ///< jobs under way
    std::set<int> running;  ///< their connections
    bool stopping = false;
  };
  void spawnLocked();
  static void work(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
  Sizing sizing_;
  Deadline lastGrowth_;
  std::vector<std::thread> threads_;
};

}  // namespace lumereth
