#include "platform/linux/LinuxVolumeCapacity.hpp"

#include <sys/statvfs.h>

#include "core/common/Saturating.hpp"

namespace lumereth {

std::optional<VolumeCapacity> readLinuxVolumeCapacity(const std::filesystem::path& path) {
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0) return std::nullopt;
  const std::uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  return VolumeCapacity::from(saturatingMul(fs.f_blocks, unit), saturatingMul(fs.f_bavail, unit));
}

}  // namespace lumereth
