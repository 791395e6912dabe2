// Substitutes for the platform interfaces, shared by every test.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/common/Date.hpp"
#include "core/probes/ProcessController.hpp"
#include "core/probes/SystemSampler.hpp"

namespace vantiro_test {

/// A clock that only moves when told to; safe to read from several threads.
class ManualClock {
 public:
  explicit ManualClock(lumereth::Date start = lumereth::dateFromSeconds(1'700'000'000)) : now_(start) {}
  lumereth::Date now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void set(lumereth::Date date) {
    std::lock_guard lock(mutex_);
    now_ = date;
  }
  void advance(double seconds) {
    std::lock_guard lock(mutex_);
    now_ = lumereth::addSeconds(now_, seconds);
  }
  std::function<lumereth::Date()> function() {
    return [this] { return now(); };
  }

 private:
  mutable std::mutex mutex_;
  lumereth::Date now_;
};

/// A process table held in memory. Signals and pins are recorded; a process can be set to exit on
/// SIGTERM. Handles follow the PID, as on a platform without process handles.
class FakeProcessController : public lumereth::ProcessController {
 public:
  struct Process {
    std::int32_t ppid = 1;
    bool running = true;
    bool exitsOnTerminate = true;
  };

  std::int32_t own = 999;
  std::uint32_t user = 501;
  std::set<std::int32_t> services;
  std::map<std::int32_t, Process> table;
  std::vector<std::int32_t> terminated;
  std::vector<std::int32_t> killed;
  std::vector<std::pair<std::int32_t, std::optional<lumereth::Date>>> pins;
  std::optional<lumereth::ProcessSignalError> terminateError;
  std::optional<lumereth::ProcessSignalError> killError;
  mutable int isRunningCalls = 0;
  mutable int parentPIDCalls = 0;

  std::int32_t ownPID() const override { return own; }
  std::uint32_t ownUserID() const override { return user; }
  bool isServiceUnit(std::int32_t pid) const override { return services.contains(pid); }
  std::optional<std::int32_t> parentPID(std::int32_t pid) const override {
    std::lock_guard lock(mutex_);
    ++parentPIDCalls;
    auto it = table.find(pid);
    if (it == table.end() || !it->second.running) return std::nullopt;
    return it->second.ppid;
  }
  bool isRunning(std::int32_t pid) const override {
    std::lock_guard lock(mutex_);
    ++isRunningCalls;
    auto it = table.find(pid);
    return it != table.end() && it->second.running;
  }
  void terminate(std::int32_t pid) override {
    std::lock_guard lock(mutex_);
    terminated.push_back(pid);
    if (terminateError) throw *terminateError;
    auto it = table.find(pid);
    if (it == table.end() || !it->second.running) throw lumereth::ProcessSignalError::noSuchProcess();
    if (it->second.exitsOnTerminate) it->second.running = false;
  }
  void forceKill(std::int32_t pid) override {
    std::lock_guard lock(mutex_);
    killed.push_back(pid);
    if (killError) throw *killError;
    auto it = table.find(pid);
    if (it == table.end() || !it->second.running) throw lumereth::ProcessSignalError::noSuchProcess();
    it->second.running = false;
  }
  std::unique_ptr<lumereth::ProcessHandle> pin(std::int32_t pid, std::optional<lumereth::Date> startTime) override {
    {
      std::lock_guard lock(mutex_);
      pins.emplace_back(pid, startTime);
    }
    return ProcessController::pin(pid, startTime);
  }

 private:
  mutable std::mutex mutex_;
};

/// Returns queued snapshots (or throws queued errors) in order; repeats the last one when empty.
class FakeSampler : public lumereth::SystemSampler {
 public:
  void push(lumereth::SystemSnapshot snapshot) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(snapshot));
  }
  void pushFailure(std::string message) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(message));
  }
  lumereth::SystemSnapshot sample() override {
    std::lock_guard lock(mutex_);
    ++calls;
    if (!queue_.empty()) {
      current_ = std::move(queue_.front());
      queue_.pop_front();
    }
    if (auto* error = std::get_if<std::string>(&current_)) throw std::runtime_error(*error);
    return std::get<lumereth::SystemSnapshot>(current_);
  }
  /// `calls` read under the sampler's lock, for tests whose loop samples on another thread.
  int callCount() {
    std::lock_guard lock(mutex_);
    return calls;
  }
  int calls = 0;

 private:
  std::mutex mutex_;
  std::deque<std::variant<lumereth::SystemSnapshot, std::string>> queue_;
  std::variant<lumereth::SystemSnapshot, std::string> current_{lumereth::SystemSnapshot{}};
};

}  // namespace vantiro_test
