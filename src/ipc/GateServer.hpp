// The listening end of the gate socket, run inside the app: reads one request per connection,
// asks the decider and writes the answer back.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "core/models/Gate.hpp"

namespace lumereth {

class GateServer {
 public:
  /// Told about every well-formed request before the decider is asked; may be called from
  /// several threads at once.
  using ActivityHandler = std::function<void(const GateRequest&)>;

  /// Opens nothing yet. The decider must outlive the server and accept concurrent calls.
  GateServer(std::filesystem::path socketURL, GateDecider& decider, double clientTimeout,
             ActivityHandler activityHandler = {});
  /// Does what stop() does.
  ~GateServer();
  GateServer(const GateServer&) = delete;
  GateServer& operator=(const GateServer&) = delete;

  /// Begins listening; does nothing when already listening. Throws GateIPCError
  /// (socketPathOccupied when a live server or any non-socket item holds the path) or
  /// std::filesystem::filesystem_error when the folder cannot be created.
  void start();

  /// Stops listening and removes the socket file; requests whose decider call is under way are
  /// still answered before it returns. Does nothing when not listening.
  void stop();

  bool isListening() const;
  const std::filesystem::path& socketURL() const { return socketURL_; }

 private:
  struct Serving;

  std::filesystem::path socketURL_;
  GateDecider& decider_;
  double clientTimeout_;
  ActivityHandler activityHandler_;
  std::mutex lifecycle_;  ///< serialises start() and stop() from beginning to end
  mutable std::mutex stateLock_;
  int listeningDescriptor_ = -1;
  std::unique_ptr<Serving> serving_;
};

/// Removes a socket file that no server listens on. Nothing at the path is fine; a live server
/// or a non-socket item is socketPathOccupied.
void removeStaleSocket(const std::filesystem::path& path);

}  // namespace lumereth
