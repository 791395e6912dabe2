// The size of the file system that holds a folder and how much of it is free: what is left after
// the home folder's measured share is the system's part of the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace lumereth {

struct VolumeCapacity {
  std::uint64_t totalBytes = 0;
  /// Never above totalBytes.
  std::uint64_t freeBytes = 0;

  bool operator==(const VolumeCapacity&) const = default;

  /// From the figures the system gave: none without a total, with a total of 0 or without a free
  /// size; a free size above the total is taken as the total.
  static std::optional<VolumeCapacity> from(std::optional<std::uint64_t> total, std::optional<std::uint64_t> free) {
    if (!total || *total == 0 || !free) return std::nullopt;
    return VolumeCapacity{*total, *free < *total ? *free : *total};
  }
};

/// Reads the capacity of the volume that holds the given path; nothing when it cannot be read.
/// Callable from any thread.
using VolumeCapacityReader = std::function<std::optional<VolumeCapacity>(const std::filesystem::path&)>;

}  // namespace lumereth
