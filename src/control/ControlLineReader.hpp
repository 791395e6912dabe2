// Reads the control socket's lines one after another from a connection that stays open: unlike
// the gate's one-line exchange, the bytes after a line feed are the start of the next line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/SocketHelpers.hpp"

namespace lumereth {

class ControlLineReader {
 public:
  explicit ControlLineReader(std::size_t maximumBytes) : maximumBytes_(maximumBytes) {}

  /// The next line without its line feed. Waits until the deadline when one is given, else for as
  /// long as it takes (a shutdown of the socket ends the wait). Throws GateIPCError: timedOut,
  /// connectionClosed when the peer closes (a partial line is dropped), messageTooLarge when more
  /// than the limit arrives without a line feed, systemCall on a receive error.
  std::string read(int fd, std::optional<Deadline> deadline = std::nullopt);

  /// Adds received bytes; exposed for the decoder's fuzz target.
  void append(std::string_view chunk) { buffer_.append(chunk); }
  /// A complete line when one is buffered. Throws messageTooLarge as read does.
  std::optional<std::string> takeLine();

 private:
  std::size_t maximumBytes_;
  std::string buffer_;
  std::size_t scanned_ = 0;  ///< bytes of buffer_ known to hold no line feed
};

}  // namespace lumereth
