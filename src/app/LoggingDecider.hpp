// Puts a log line beside the gate decisions a user may wonder about: a session's first request and
// every change of its answer (allow to hold, a new hold reason, hold to allow). Repeated identical
// answers, such as the polls of a held gate or an agent's routine tool calls, stay out of the log.
// The lines are written by a thread of their own, never on the gate's path: a log that stalls (a
// standard error nobody reads) costs lines, never an agent's time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "core/models/Gate.hpp"

namespace lumereth {

/// "gate <agent> <event> session=<id> [tool=<name>] [pid=<pid>] held=<ms>ms: <decision>[ (<reason>)]"
std::string gateLogLine(const GateRequest& request, const GateResponse& response);

class LoggingDecider : public GateDecider {
 public:
  LoggingDecider(GateDecider& inner, std::function<void(std::string_view)> log);
  /// Writes what is queued, then stops the writer.
  ~LoggingDecider();
  LoggingDecider(const LoggingDecider&) = delete;
  LoggingDecider& operator=(const LoggingDecider&) = delete;

  GateResponse decide(const GateRequest& request) override;
  /// Waits until every queued line has been written.
  void flush();

  /// Sessions remembered at most, and the bytes of their ids; past either the memory starts
  /// afresh, so a client inventing session ids costs log lines, never unbounded memory.
  static constexpr std::size_t rememberedSessions = 4096;
  static constexpr std::size_t rememberedBytes = 1024 * 1024;
  /// Bytes of lines waiting for the writer; lines beyond are dropped and counted.
  static constexpr std::size_t queuedBytes = 256 * 1024;

 private:
  bool isNews(const GateRequest& request, const GateResponse& response);
  void enqueue(std::string line);
  void writeLines(std::stop_token stop);

  GateDecider& inner_;
  std::function<void(std::string_view)> log_;
  std::mutex mutex_;
  std::unordered_map<std::string, GateResponse> lastAnswer_;
  std::size_t rememberedKeyBytes_ = 0;

  std::mutex queueMutex_;
  std::condition_variable_any queueChanged_;
  std::deque<std::string> queue_;
  std::size_t queueBytes_ = 0;
  std::uint64_t dropped_ = 0;
  bool writing_ = false;
  std::jthread writer_;  // last: it starts once everything above exists
};

}  // namespace lumereth
