// The gate server's event loop: one thread accepts connections and reads every request line
// with its own deadline, so idle or slow clients never hold up the others. Complete lines go to
// the decider pool.
#pragma once

#include <cstdint>
#include <thread>

#include "ipc/DeciderPool.hpp"
#include "core/common/FileDescriptor.hpp"

namespace lumereth {

class ConnectionReader {
 public:
  struct Timing {
    std::uint64_t clientTimeoutNanoseconds = 0;  ///< from accept to a complete line
    std::uint64_t acceptPauseNanoseconds = 100'000'000;  ///< rest after repeated accept failures
  };

  /// Starts the loop on `listening` (which must stay open until this object is gone).
  ConnectionReader(int listening, Timing timing, DeciderPool& pool);
  /// Stops the loop, closes the connections still being read and joins the thread.
  ~ConnectionReader();
  ConnectionReader(const ConnectionReader&) = delete;
  ConnectionReader& operator=(const ConnectionReader&) = delete;

 private:
  void run();

  int listening_;
  Timing timing_;
  DeciderPool& pool_;
  FileDescriptor epoll_;
  FileDescriptor wake_;
  std::thread thread_;
};

}  // namespace lumereth
