// Gathers the received chunks of one protocol line. Shared by the blocking reader and the server's
// event loop so both apply the same framing and size rule.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumereth {

class LineBuffer {
 public:
  explicit LineBuffer(std::size_t maximumBytes) : maximumBytes_(maximumBytes) {}

  /// Adds one received chunk. Returns true when the chunk held a line feed: the line is then
  /// complete and whatever followed the line feed is dropped.
  bool append(std::string_view chunk);

  /// Checked before each read, so the chunk that completes a line is never counted against the
  /// limit: a line may pass the limit by less than one chunk.
  bool exceedsLimit() const { return bytes_.size() > maximumBytes_; }

  /// The gathered line without its line feed; the buffer is left empty.
  std::string take() { return std::move(bytes_); }

 private:
  std::size_t maximumBytes_;
  std::string bytes_;
};

}  // namespace lumereth
