#include "platform/linux/DirectoryEntries.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/common/Saturating.hpp"

namespace lumereth {

int statEntry(int dirfd, const char* name, EntryStat& result) {
  struct statx st {};
  const unsigned mask = STATX_TYPE | STATX_NLINK | STATX_INO | STATX_BLOCKS | STATX_MTIME;
  if (::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, mask, &st) != 0)
    return errno;
  result.isDirectory = S_ISDIR(st.stx_mode);
  result.isSymlink = S_ISLNK(st.stx_mode);
  result.isMountRoot = (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
  result.device = (static_cast<std::uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
  result.inode = st.stx_ino;
  result.linkCount = st.stx_nlink;
  result.allocatedBytes = (st.stx_mask & STATX_BLOCKS) ? saturatingMul(st.stx_blocks, 512) : 0;
  if (st.stx_mask & STATX_MTIME) {
    result.modified = dateFromSeconds(static_cast<double>(st.stx_mtime.tv_sec) + st.stx_mtime.tv_nsec * 1e-9);
    // Clamped to what nanoseconds in 64 bits can hold (about the year 2262) so a forged date cannot overflow.
    const std::int64_t seconds = std::clamp<std::int64_t>(st.stx_mtime.tv_sec, -9'000'000'000, 9'000'000'000);
    result.modifiedNanoseconds = seconds * 1'000'000'000LL + st.stx_mtime.tv_nsec;
  } else {
    result.modified.reset();
  }
  return 0;
}

long readDirectoryChunk(int fd, std::span<char> buffer) {
  while (true) {
    const long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

}  // namespace lumereth
