// The gate server's event loop: one thread accepts connections and reads every request line
// with its own deadline, so idle or slow clients never hold up the others. Complete lines go to
// the decider pool.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "ipc/DeciderPool.hpp"
#include "core/common/FileDescriptor.hpp"

namespace lumereth {

class ConnectionReader {
 public:
  struct Limits {
    std::chrono::nanoseconds clientTimeout{0};  ///< from accept to a complete line
    std::chrono::nanoseconds acceptPause = std::chrono::milliseconds(100);  ///< rest after repeated accept failures
    /// Connections open at once, being read or with the pool. Past it the oldest connection still
    /// being read is closed for a new one; with none being read the new one is closed at once.
    std::size_t maximumConnections = 512;
  };

  /// Starts the loop on `listening` (which must stay open until this object is gone). Lines over
  /// the size limit are counted in `malformed`.
  ConnectionReader(int listening, Limits limits, DeciderPool& pool, std::atomic<std::uint64_t>& malformed);
  /// Stops the loop, closes the connections still being read and joins the thread.
  ~ConnectionReader();
  ConnectionReader(const ConnectionReader&) = delete;
  ConnectionReader& operator=(const ConnectionReader&) = delete;

 private:
  void run();

  int listening_;
  Limits limits_;
  DeciderPool& pool_;
  std::atomic<std::uint64_t>& malformed_;
  FileDescriptor epoll_;
  FileDescriptor wake_;
  std::thread thread_;
};

}  // namespace lumereth
