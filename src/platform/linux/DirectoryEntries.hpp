// Reads a directory's entries straight from getdents64 into a caller's reused buffer, and the
// statx call every walker uses for one entry, so that listing never allocates per entry.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/common/Date.hpp"

namespace lumereth {

/// The facts a walk needs about one entry, never following a link.
struct EntryStat {
  bool isDirectory = false;
  bool isSymlink = false;
  /// The entry is where another file system (or a bind mount) is attached.
  bool isMountRoot = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t linkCount = 0;
  std::uint64_t allocatedBytes = 0;
  std::optional<Date> modified;
  /// For comparing dates without rounding: nanoseconds since 1970, when `modified` is present.
  std::int64_t modifiedNanoseconds = 0;
};

/// statx relative to `dirfd`, without following a final link or triggering an automount. The errno
/// value on failure.
int statEntry(int dirfd, const char* name, EntryStat& result);

/// Fills `buffer` with the next run of entries; bytes used, 0 at the end, or -errno.
long readDirectoryChunk(int fd, std::span<char> buffer);

/// Calls `visit(name, d_type)` for every entry of a chunk but "." and "..". The names stay valid
/// until the buffer is refilled.
template <typename Visit>
void forEachEntry(std::span<const char> chunk, Visit&& visit) {
  // The kernel's linux_dirent64: inode, offset, record length, type, then the NUL-terminated name.
  constexpr std::size_t kLengthAt = 16;
  constexpr std::size_t kTypeAt = 18;
  constexpr std::size_t kNameAt = 19;
  std::size_t at = 0;
  while (at + kNameAt < chunk.size()) {
    std::uint16_t length = 0;
    __builtin_memcpy(&length, chunk.data() + at + kLengthAt, sizeof length);
    if (length <= kNameAt || at + length > chunk.size()) return;
    const std::string_view name(chunk.data() + at + kNameAt);
    const auto type = static_cast<unsigned char>(chunk[at + kTypeAt]);
    at += length;
    if (name == "." || name == "..") continue;
    visit(name, type);
  }
}

}  // namespace lumereth
