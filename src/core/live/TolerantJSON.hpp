// Lenient reading and atomic writing shared by every state file of the app. A damaged, partial or
// outdated file never stops the app: values that cannot be used fall back to their defaults one by
// one, a file that cannot be used at all falls back whole, and loading never throws.
#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/Date.hpp"
#include "core/common/JSONSupport.hpp"
#include "core/common/WholeFile.hpp"

namespace lumereth {

template <class T>
struct TolerantResult {
  T value;
  /// False when the file was missing or unusable and `value` is the defaults.
  bool usedStoredData = false;
  /// Why a file that is there could not be used; empty when it was used or when there is none.
  std::string problem;
};

namespace TolerantJSON {

/// The state-file text of a value: pretty-printed, keys sorted, dates as seconds since 1970 (the
/// records' own to_json writes dates that way).
std::string encode(const json& value);

/// Overlays `stored` on `defaults`: objects merge key by key (keys only in `stored` are kept),
/// anything else takes the stored value when it has the default's kind (object, array, string,
/// null, or number/boolean) and the default otherwise. Taken by value so callers can move
/// large documents in rather than copy them.
json merge(json defaults, json stored);

/// The parsed file when it is JSON with an object at the top, else nothing and, in `problem`
/// when given, why not.
std::optional<json> parseObject(std::string_view data, std::string* problem = nullptr);

/// Why the strict decoder refused the merged file, short enough for one log line.
std::string rejection(const std::exception& error);

/// Writes `text` to `path` atomically, creating the missing folders first (the last one private
/// to this user). Throws std::system_error from the file system unchanged.
void saveText(std::string_view text, const std::filesystem::path& path);

/// Moves the file at `path`, which could not be read, out of the way of a save as
/// "<name>.unreadable-<time>" beside it, so the user's bytes survive. Gives the new path, or
/// nothing when no file is there any more. Throws std::system_error when it cannot be moved.
std::optional<std::filesystem::path> keepUnreadable(const std::filesystem::path& path, Date now);

/// Decodes `data` over `defaults`; `T` needs to_json and a strict from_json. Never throws.
template <class T>
TolerantResult<T> decode(std::string_view data, const T& defaults) {
  std::string problem;
  try {
    std::optional<json> stored = parseObject(data, &problem);
    if (!stored) return {defaults, false, std::move(problem)};
    json merged = merge(json(defaults), std::move(*stored));
    return {merged.template get<T>(), true, {}};
  } catch (const std::exception& error) {
    return {defaults, false, rejection(error)};
  }
}

/// A missing file gives the defaults without a problem; one that is not a regular file, is
/// larger than `limit` or cannot be read gives them with the reason.
/// Ample for settings; files that may grow larger pass their own limit.
inline constexpr std::size_t defaultSizeLimit = 1024 * 1024;

template <class T>
TolerantResult<T> load(const std::filesystem::path& path, const T& defaults, std::size_t limit = defaultSizeLimit) {
  WholeFile file = WholeFile::read(path, limit);
  if (file.status == WholeFile::Status::missing) return {defaults, false, {}};
  if (file.status == WholeFile::Status::refused) return {defaults, false, std::move(file.reason)};
  return decode(file.bytes, defaults);
}

/// Encoding errors and file-system errors are passed on; nothing is written then.
template <class T>
void save(const T& value, const std::filesystem::path& path) {
  saveText(encode(json(value)), path);
}

}  // namespace TolerantJSON

}  // namespace lumereth
