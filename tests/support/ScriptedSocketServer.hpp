// A bare listening Unix socket whose connections are handled by a test-supplied script: stands in
// for gate servers that misbehave (never answer, close early, answer garbage, flood).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantiro_test {

class ScriptedSocketServer {
 public:
  /// Called on the server's thread with each accepted (blocking) connection. Return true to keep
  /// the connection open until the server is destroyed, false to close it at once.
  using Script = std::function<bool(int connection)>;

  ScriptedSocketServer(std::filesystem::path path, Script script);
  ~ScriptedSocketServer();
  ScriptedSocketServer(const ScriptedSocketServer&) = delete;
  ScriptedSocketServer& operator=(const ScriptedSocketServer&) = delete;

  int connections() const { return connections_; }

  /// Reads up to and including the first line feed (or until the peer stops sending).
  static std::string readRequestLine(int connection);
  static void writeText(int connection, const std::string& text);

 private:
  std::filesystem::path path_;
  int listening_ = -1;
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<int> kept_;
  std::thread thread_;
};

/// A socket file with nothing listening, as a crashed server leaves behind.
void makeStaleSocket(const std::filesystem::path& path);

}  // namespace vantiro_test
