// The reading end of a stream the data source hands to a window: items arrive from a producer on
// another thread until it ends the stream; the reader ends it early by destroying its end, which
// tells the producer to stop. Two channels back it: newest-only (dashboards, where a slow reader
// should skip to the latest) and a queue (scan events, where every item counts).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "core/live/NewestOnlyChannel.hpp"

namespace lumereth {

template <class T>
class EventStream {
 public:
  virtual ~EventStream() = default;
  /// The next item; absent once the stream has ended (and is drained) or `stop` fires.
  virtual std::optional<T> next(std::stop_token stop = {}) = 0;
  /// Like next, but gives up after `timeout`; hasEnded() tells a time-out from the end.
  virtual std::optional<T> nextFor(std::chrono::milliseconds timeout) = 0;
  virtual bool hasEnded() const = 0;
};

/// An unbounded first-in, first-out channel that can be closed; what was sent before closing is
/// still delivered.
template <class T>
class QueueChannel {
 public:
  /// False once closed: the reader is gone and the producer may stop.
  bool send(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      items_.push_back(std::move(value));
    }
    ready_.notify_all();
    return true;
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

  std::optional<T> receive(std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, stop, [&] { return !items_.empty() || closed_; });
    return takeLocked();
  }

  template <class Rep, class Period>
  std::optional<T> receiveFor(std::chrono::duration<Rep, Period> timeout, std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, stop, timeout, [&] { return !items_.empty() || closed_; });
    return takeLocked();
  }

 private:
  std::optional<T> takeLocked() {
    if (items_.empty()) return std::nullopt;
    std::optional<T> out = std::move(items_.front());
    items_.pop_front();
    return out;
  }

  mutable std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<T> items_;
  bool closed_ = false;
};

/// A stream over a shared channel; `onEnd` runs when the reader destroys it (to unsubscribe or to
/// cancel the producer).
template <class T, template <class> class Channel>
class ChannelStream final : public EventStream<T> {
 public:
  ChannelStream(std::shared_ptr<Channel<T>> channel, std::function<void()> onEnd = {})
      : channel_(std::move(channel)), onEnd_(std::move(onEnd)) {}
  ~ChannelStream() override {
    if (onEnd_) onEnd_();
  }
  ChannelStream(const ChannelStream&) = delete;
  ChannelStream& operator=(const ChannelStream&) = delete;

  std::optional<T> next(std::stop_token stop = {}) override { return channel_->receive(stop); }
  std::optional<T> nextFor(std::chrono::milliseconds timeout) override { return channel_->receiveFor(timeout); }
  bool hasEnded() const override { return channel_->isClosed(); }

 private:
  std::shared_ptr<Channel<T>> channel_;
  std::function<void()> onEnd_;
};

template <class T>
using QueuedStream = ChannelStream<T, QueueChannel>;
template <class T>
using NewestOnlyStream = ChannelStream<T, NewestOnlyChannel>;

}  // namespace lumereth
