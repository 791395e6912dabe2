// The socket line reader over a real socket pair, against a model of its framing rule: the first
// line comes back whole, a peer that sends more than the limit without a line feed is refused, and
// a peer that closes early is reported as closed. The first input byte picks the limit.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ipc/LineBuffer.hpp"
#include "ipc/SocketHelpers.hpp"

using namespace lumereth;

namespace {

// Feeds the bytes to a LineBuffer in chunks of `chunk` bytes, as the server's event loop does.
void checkChunked(std::string_view bytes, std::size_t limit, std::size_t chunk) {
  LineBuffer line(limit);
  const auto feed = bytes.find('\n');
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    if (line.exceedsLimit()) {
      if (feed != std::string_view::npos && feed < at) std::abort();  // the line ended earlier
      return;
    }
    if (line.append(bytes.substr(at, chunk))) {
      if (feed == std::string_view::npos || line.take() != bytes.substr(0, feed)) std::abort();
      return;
    }
  }
  if (feed != std::string_view::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t limit = 1 + data[0] * 37;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  checkChunked(bytes, limit, 1 + data[0] % 17);

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) return 0;
  const FileDescriptor reader(fds[0]);
  FileDescriptor writer(fds[1]);
  if (::send(writer.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) return 0;
  writer.reset();

  const auto feed = bytes.find('\n');
  try {
    const std::string line = readLine(reader.get(), monotonicDeadline(5), limit);
    if (feed == std::string::npos || line != bytes.substr(0, feed)) std::abort();
  } catch (const GateIPCError& error) {
    if (error == GateIPCError::messageTooLarge()) {
      // Refused only after more than the limit arrived, and never once the line was complete
      // within the limit.
      if (bytes.size() <= limit || (feed != std::string::npos && feed <= limit)) std::abort();
    } else if (error == GateIPCError::connectionClosed()) {
      if (feed != std::string::npos) std::abort();
    } else {
      std::abort();
    }
  }
  return 0;
}
