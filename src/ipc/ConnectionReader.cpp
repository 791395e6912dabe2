#include "ipc/ConnectionReader.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "ipc/LineBuffer.hpp"
#include "ipc/SocketHelpers.hpp"

namespace lumereth {

namespace {

constexpr int maximumEvents = 64;
constexpr int acceptsPerWake = 64;
constexpr int receivesPerWake = 16;
constexpr int failuresBeforePause = 3;

struct Reading {
  FileDescriptor connection;
  std::uint64_t id = 0;
  LineBuffer line{gateMessageLimit};
};

struct Expiry {
  Deadline deadline;
  int fd = -1;
  std::uint64_t id = 0;
};

int millisecondsUntil(std::optional<Deadline> when, Deadline now) {
  return when ? pollMilliseconds(*when - now) : -1;
}

std::optional<Deadline> earliest(std::optional<Deadline> a, std::optional<Deadline> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// Every deadline is accept time + the same client time-out, so expiries queue in accept order
// and a plain FIFO holds them sorted. Entries of connections already finished are skipped.
class Loop {
 public:
  Loop(int epoll, int wake, int listening, ConnectionReader::Limits limits, DeciderPool& pool,
       std::atomic<std::uint64_t>& malformed)
      : epoll_(epoll), wake_(wake), listening_(listening), limits_(limits), pool_(pool), malformed_(malformed) {}

  void run() {
    epoll_event events[maximumEvents];
    for (;;) {
      Deadline now = MonotonicClock::now();
      expire(now);
      if (acceptResumesAt_ && *acceptResumesAt_ <= now) resumeAccepting();
      std::optional<Deadline> next = pool_.maintain(now);
      if (!expiries_.empty()) next = earliest(next, expiries_.front().deadline);
      next = earliest(next, acceptResumesAt_);
      const int count = ::epoll_wait(epoll_, events, maximumEvents, millisecondsUntil(next, now));
      if (count < 0) {
        if (errno != EINTR) ::epoll_wait(epoll_, events, 0, 10);  // not expected; do not spin
        continue;
      }
      now = MonotonicClock::now();
      for (int i = 0; i < count; ++i) {
        const int fd = events[i].data.fd;
        if (fd == wake_) return;
        if (fd == listening_) acceptReady(now);
        else readReady(fd, now);
      }
    }
  }

 private:
  void expire(Deadline now) {
    while (!expiries_.empty() && expiries_.front().deadline <= now) {
      const Expiry e = expiries_.front();
      expiries_.pop_front();
      auto it = reading_.find(e.fd);
      if (it != reading_.end() && it->second.id == e.id) reading_.erase(it);
    }
  }

  void acceptReady(Deadline now) {
    for (int i = 0; i < acceptsPerWake; ++i) {
      FileDescriptor connection(::accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (connection) {
        failures_ = 0;
        track(std::move(connection), now);
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors or memory: the attempt stays queued. Rest a little instead of spinning.
      if (++failures_ >= failuresBeforePause) pauseAccepting(now);
      return;
    }
  }

  void track(FileDescriptor connection, Deadline now) {
    // Every connection is a descriptor: past the cap the oldest idle reader makes room (a gate
    // whose connection closes lets its agent go), and with none idle the newcomer is turned away.
    if (reading_.size() + pool_.connectionCount() >= limits_.maximumConnections && !dropOldestReading()) return;
    const int fd = connection.get();
    const std::uint64_t id = ++nextId_;
    Reading& reading = reading_[fd];
    reading.connection = std::move(connection);
    reading.id = id;
    expiries_.push_back({saturatingDeadline(now, limits_.clientTimeout), fd, id});
    // Read before watching: when the server is busy, the request is usually here already, and
    // then the connection never enters the epoll set.
    readReady(fd, now, EPOLL_CTL_ADD);
  }

  // One-shot: a connection reports once and is armed again only while its line is incomplete, so
  // a finished line needs no call to take it out of the set (closing it does that).
  bool arm(int fd, int operation) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.fd = fd;
    return ::epoll_ctl(epoll_, operation, fd, &event) == 0;
  }

  /// `rearm` is EPOLL_CTL_ADD for a connection not yet watched, else EPOLL_CTL_MOD.
  void readReady(int fd, Deadline now, int rearm = EPOLL_CTL_MOD) {
    auto it = reading_.find(fd);
    if (it == reading_.end()) return;
    Reading& reading = it->second;
    char chunk[4096];
    // A client with more to send is read again on a later round, after the others.
    for (int i = 0; i < receivesPerWake; ++i) {
      const ssize_t received = ::recv(fd, chunk, sizeof chunk, 0);
      if (received < 0 && errno == EINTR) continue;
      if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (received <= 0) return drop(it);  // closed early, or a receive error
      if (reading.line.append({chunk, static_cast<std::size_t>(received)})) {
        pool_.submit({std::move(reading.connection), reading.line.take()}, now);
        reading_.erase(it);
        return;
      }
      if (reading.line.exceedsLimit()) {
        malformed_.fetch_add(1, std::memory_order_relaxed);
        return drop(it);
      }
    }
    if (!arm(fd, rearm)) drop(it);
  }

  // Closed without a byte written.
  void drop(std::unordered_map<int, Reading>::iterator it) { reading_.erase(it); }

  bool dropOldestReading() {
    while (!expiries_.empty()) {
      const Expiry e = expiries_.front();
      expiries_.pop_front();
      auto it = reading_.find(e.fd);
      if (it != reading_.end() && it->second.id == e.id) {
        drop(it);
        return true;
      }
    }
    return false;
  }

  void pauseAccepting(Deadline now) {
    epoll_event event{};
    event.data.fd = listening_;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listening_, &event);
    acceptResumesAt_ = saturatingDeadline(now, limits_.acceptPause);
    failures_ = 0;
  }

  void resumeAccepting() {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listening_;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listening_, &event);
    acceptResumesAt_.reset();
  }

  int epoll_;
  int wake_;
  int listening_;
  ConnectionReader::Limits limits_;
  DeciderPool& pool_;
  std::atomic<std::uint64_t>& malformed_;
  std::unordered_map<int, Reading> reading_;
  std::deque<Expiry> expiries_;
  std::uint64_t nextId_ = 0;
  int failures_ = 0;
  std::optional<Deadline> acceptResumesAt_;
};

void watch(int epoll, int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) < 0) throw GateIPCError::systemCall("epoll_ctl", errno);
}

}  // namespace

ConnectionReader::ConnectionReader(int listening, Limits limits, DeciderPool& pool,
                                   std::atomic<std::uint64_t>& malformed)
    : listening_(listening),
      limits_(limits),
      pool_(pool),
      malformed_(malformed),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!epoll_) throw GateIPCError::systemCall("epoll_create1", errno);
  if (!wake_) throw GateIPCError::systemCall("eventfd", errno);
  watch(epoll_.get(), wake_.get());
  watch(epoll_.get(), listening_);
  thread_ = std::thread([this] { run(); });
}

ConnectionReader::~ConnectionReader() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
  thread_.join();
}

void ConnectionReader::run() { Loop(epoll_.get(), wake_.get(), listening_, limits_, pool_, malformed_).run(); }

}  // namespace lumereth
