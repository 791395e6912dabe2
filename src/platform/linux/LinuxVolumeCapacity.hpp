// The capacity of the file system that holds a path, from statvfs: the whole size and the part
// an ordinary user may still fill (blocks kept for root are not free to us).
#pragma once

#include <filesystem>
#include <optional>

#include "core/probes/VolumeCapacity.hpp"

namespace lumereth {

std::optional<VolumeCapacity> readLinuxVolumeCapacity(const std::filesystem::path& path);

}  // namespace lumereth
