#include "PayloadReader.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "GateCommandError.hpp"
#include "core/common/Durations.hpp"

namespace lumereth {

Payload readPayload(int fd, const PayloadLimits& limits) {
  using Clock = std::chrono::steady_clock;
  Payload out;
  const Clock::time_point stop = Clock::now() + limits.total;
  char chunk[65536];
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= stop) break;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, pollMilliseconds(std::min<Clock::duration>(limits.idle, stop - now)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw GateCommandError::invalidInput();
    if (ready == 0) break;  // the agent went quiet with its end still open
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count == 0) return out;
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw GateCommandError::invalidInput();
    }
    const std::size_t room = limits.keptBytes - std::min(limits.keptBytes, out.bytes.size());
    const auto received = static_cast<std::size_t>(count);
    out.bytes.append(chunk, std::min(room, received));
    if (received > room) out.end = PayloadEnd::cutShort;
  }
  out.end = PayloadEnd::cutShort;
  return out;
}

}  // namespace lumereth
