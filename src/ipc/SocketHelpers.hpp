// Non-blocking Unix-domain stream socket helpers with deadlines on the monotonic clock: the
// transport under the gate client and the gate server. One JSON line goes each way.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/common/Durations.hpp"
#include "core/common/FileDescriptor.hpp"
#include "ipc/GateIPCError.hpp"

namespace lumereth {

/// The largest line either side accepts (see readLine for the exact rule).
inline constexpr std::size_t gateMessageLimit = 1'048'576;

/// The longest socket path in bytes; the shortest path buffer among the supported systems.
inline constexpr std::size_t maximumSocketPathBytes = 103;

enum class SocketEvents : short { readable = POLLIN, writable = POLLOUT };

struct UnixSocketAddress {
  sockaddr_un address{};
  socklen_t length = 0;  ///< the path's byte count + 3

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

/// Now + seconds, saturating at the largest value. Throws invalidTimeout unless seconds is
/// finite and greater than zero.
Deadline monotonicDeadline(double seconds);

/// A close-on-exec Unix-domain stream socket. Writes never raise SIGPIPE: every send passes
/// MSG_NOSIGNAL, because Linux has no per-socket option for it.
FileDescriptor makeStreamSocket();

/// Throws socketPathTooLong when the path has more than 103 bytes or contains a zero byte.
UnixSocketAddress makeUnixSocketAddress(const std::filesystem::path& path);

/// Connects a non-blocking socket; a pending connect, or a listener with a full backlog, may take
/// up to `timeout` seconds.
FileDescriptor connectSocket(const std::filesystem::path& path, double timeout);

/// Throws untrustedPeer unless the process at the other end of the connected socket `fd` runs as
/// `trustedUser` or root: another local user's server must never be able to hold our agents.
/// Failing to read the peer's credentials is systemCall("getsockopt").
void requireTrustedPeer(int fd, uid_t trustedUser, const std::filesystem::path& path);

/// Blocks until the descriptor is ready for `events` or the deadline passes (timedOut); a
/// hang-up or error without the requested readiness is connectionClosed.
void waitForSocket(int fd, SocketEvents events, Deadline deadline);

/// One line without its line feed; bytes after the line feed are discarded. A peer that sends
/// more than `maximumBytes` without a line feed fails with messageTooLarge.
std::string readLine(int fd, Deadline deadline, std::size_t maximumBytes);

/// Writes every byte before the deadline.
void writeAll(std::string_view bytes, int fd, Deadline deadline);

}  // namespace lumereth
