// A closeable channel that keeps only the newest undelivered value: a slow reader skips straight to
// the latest dashboard instead of working through a backlog.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

namespace lumereth {

template <class T>
class NewestOnlyChannel {
 public:
  /// Replaces any undelivered value. Ignored once closed.
  void send(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      pending_ = std::move(value);
    }
    ready_.notify_all();
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  bool isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  /// Blocks until a value arrives; absent when the channel is closed (and drained) or `stop` fires.
  std::optional<T> receive(std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, stop, [&] { return pending_.has_value() || closed_; });
    return takeLocked();
  }

  /// Like receive, but gives up after `timeout`.
  template <class Rep, class Period>
  std::optional<T> receiveFor(std::chrono::duration<Rep, Period> timeout, std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, stop, timeout, [&] { return pending_.has_value() || closed_; });
    return takeLocked();
  }

 private:
  std::optional<T> takeLocked() {
    std::optional<T> out = std::move(pending_);
    pending_.reset();
    return out;
  }

  mutable std::mutex mutex_;
  std::condition_variable_any ready_;
  std::optional<T> pending_;
  bool closed_ = false;
};

}  // namespace lumereth
