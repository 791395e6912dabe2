#include "ipc/SocketHelpers.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "ipc/LineBuffer.hpp"

namespace lumereth {

namespace {

constexpr std::size_t receiveChunk = 4096;

}  // namespace

Deadline monotonicDeadline(double seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) throw GateIPCError::invalidTimeout();
  return saturatingDeadline(MonotonicClock::now(), saturatingDuration(seconds));
}

namespace {
FileDescriptor openStreamSocket(int flags) {
  FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0));
  if (!fd) throw GateIPCError::systemCall("socket", errno);
  return fd;
}
}  // namespace

FileDescriptor makeStreamSocket() { return openStreamSocket(0); }

UnixSocketAddress makeUnixSocketAddress(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  if (bytes.size() > maximumSocketPathBytes || bytes.find('\0') != std::string::npos)
    throw GateIPCError::socketPathTooLong(bytes);
  UnixSocketAddress out;
  out.address.sun_family = AF_UNIX;
  std::memcpy(out.address.sun_path, bytes.data(), bytes.size());
  out.length = static_cast<socklen_t>(bytes.size() + 3);
  return out;
}

FileDescriptor connectSocket(const std::filesystem::path& path, double timeout) {
  // Non-blocking from the start: the same socket as switching it afterwards, two calls fewer.
  FileDescriptor fd = openStreamSocket(SOCK_NONBLOCK);
  const UnixSocketAddress address = makeUnixSocketAddress(path);
  if (::connect(fd.get(), address.get(), address.length) == 0) return fd;
  if (errno == EAGAIN) {
    // Linux never leaves a Unix-domain connect pending: a listener whose backlog is full answers
    // EAGAIN at once. Retry until the connect time-out instead of giving up on a busy server.
    const Deadline deadline = monotonicDeadline(timeout);
    do {
      if (MonotonicClock::now() >= deadline) throw GateIPCError::timedOut();
      ::poll(nullptr, 0, 1);
      if (::connect(fd.get(), address.get(), address.length) == 0) return fd;
    } while (errno == EAGAIN);
  }
  if (errno != EINPROGRESS) throw GateIPCError::systemCall("connect", errno);
  waitForSocket(fd.get(), SocketEvents::writable, monotonicDeadline(timeout));
  int pending = 0;
  socklen_t size = sizeof pending;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &pending, &size) < 0) throw GateIPCError::systemCall("getsockopt", errno);
  if (pending != 0) throw GateIPCError::systemCall("connect", pending);
  return fd;
}

void requireTrustedPeer(int fd, uid_t trustedUser, const std::filesystem::path& path) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) < 0) throw GateIPCError::systemCall("getsockopt", errno);
  if (peer.uid != trustedUser && peer.uid != 0)
    throw GateIPCError::untrustedPeer(path.native(), static_cast<std::int32_t>(peer.uid));
}

void waitForSocket(int fd, SocketEvents events, Deadline deadline) {
  Deadline now = MonotonicClock::now();
  if (now >= deadline) throw GateIPCError::timedOut();
  const auto wanted = static_cast<short>(events);
  for (;;) {
    pollfd entry{fd, wanted, 0};
    const int ready = ::poll(&entry, 1, pollMilliseconds(deadline - now));
    if (ready > 0) {
      if (entry.revents & wanted) return;
      throw GateIPCError::connectionClosed();
    }
    if (ready == 0) throw GateIPCError::timedOut();
    if (errno != EINTR) throw GateIPCError::systemCall("poll", errno);
    now = MonotonicClock::now();
    if (now >= deadline) throw GateIPCError::timedOut();
  }
}

std::string readLine(int fd, Deadline deadline, std::size_t maximumBytes) {
  LineBuffer line(maximumBytes);
  char chunk[receiveChunk];
  for (;;) {
    if (line.exceedsLimit()) throw GateIPCError::messageTooLarge();
    waitForSocket(fd, SocketEvents::readable, deadline);
    const ssize_t received = ::recv(fd, chunk, sizeof chunk, 0);
    if (received > 0) {
      if (line.append({chunk, static_cast<std::size_t>(received)})) return line.take();
    } else if (received == 0) {
      throw GateIPCError::connectionClosed();
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      throw GateIPCError::systemCall("recv", errno);
    }
  }
}

void writeAll(std::string_view bytes, int fd, Deadline deadline) {
  bool wait = false;
  while (!bytes.empty()) {
    // A fresh socket nearly always has room: try the send first and wait only when it is full.
    // The deadline still rules, as if the wait had come first.
    if (wait) waitForSocket(fd, SocketEvents::writable, deadline);
    else if (MonotonicClock::now() >= deadline) throw GateIPCError::timedOut();
    wait = true;
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent == 0) {
      throw GateIPCError::connectionClosed();
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      throw GateIPCError::systemCall("send", errno);
    }
  }
}

}  // namespace lumereth
