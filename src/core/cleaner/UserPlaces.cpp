#include "core/cleaner/UserPlaces.hpp"

#include <cstdlib>

namespace lumereth {

namespace {

/// Longer values are no real folder and are ignored rather than trusted.
constexpr std::size_t longestPath = 4096;

std::optional<std::filesystem::path> absoluteFolder(const UserPlaces::Lookup& lookup, const char* name) {
  const std::optional<std::string> value = lookup(name);
  if (!value || value->empty() || value->size() > longestPath || value->front() != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

}  // namespace

UserPlaces UserPlaces::from(const std::filesystem::path& home, const Lookup& lookup) {
  const Lookup read = lookup ? lookup : [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  UserPlaces places;
  places.cacheHome = absoluteFolder(read, "XDG_CACHE_HOME").value_or(home / ".cache");
  places.dataHome = absoluteFolder(read, "XDG_DATA_HOME");
  for (const char* name : {"ANDROID_HOME", "ANDROID_SDK_ROOT"})
    if (auto sdk = absoluteFolder(read, name)) places.androidSDKs.push_back(std::move(*sdk));
  return places;
}

}  // namespace lumereth
