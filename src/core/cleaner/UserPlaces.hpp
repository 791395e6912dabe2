// Where a user's caches, data and Android SDK live on this system besides the fixed places below
// the home folder: the XDG base folders and the Android SDK variables, taken only when they hold
// an absolute path (a relative or oversized value is ignored, as the XDG rules say).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumereth {

struct UserPlaces {
  /// `$XDG_CACHE_HOME`, else "~/.cache".
  std::filesystem::path cacheHome;
  /// `$XDG_DATA_HOME` when set; the default "~/.local/share" is already one of the fixed places.
  std::optional<std::filesystem::path> dataHome;
  /// `$ANDROID_HOME`, then `$ANDROID_SDK_ROOT`, those that are set.
  std::vector<std::filesystem::path> androidSDKs;

  using Lookup = std::function<std::optional<std::string>(const char* name)>;
  /// Reads the process environment unless another lookup is given.
  static UserPlaces from(const std::filesystem::path& home, const Lookup& lookup = {});
};

}  // namespace lumereth
