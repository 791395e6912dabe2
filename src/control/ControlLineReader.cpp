#include "control/ControlLineReader.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace lumereth {

std::optional<std::string> ControlLineReader::takeLine() {
  const std::size_t feed = buffer_.find('\n', scanned_);
  if (feed == std::string::npos) {
    scanned_ = buffer_.size();
    if (buffer_.size() > maximumBytes_) throw GateIPCError::messageTooLarge();
    return std::nullopt;
  }
  if (feed > maximumBytes_) throw GateIPCError::messageTooLarge();
  std::string line = buffer_.substr(0, feed);
  buffer_.erase(0, feed + 1);
  scanned_ = 0;
  return line;
}

std::string ControlLineReader::read(int fd, std::optional<Deadline> deadline) {
  char chunk[16384];
  for (;;) {
    if (auto line = takeLine()) return std::move(*line);
    if (deadline) {
      waitForSocket(fd, SocketEvents::readable, *deadline);
    } else {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, -1) < 0 && errno != EINTR) throw GateIPCError::systemCall("poll", errno);
    }
    const ssize_t received = ::recv(fd, chunk, sizeof chunk, 0);
    if (received > 0) append({chunk, static_cast<std::size_t>(received)});
    else if (received == 0) throw GateIPCError::connectionClosed();
    else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) throw GateIPCError::systemCall("recv", errno);
  }
}

}  // namespace lumereth
