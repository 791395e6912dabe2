// Lenient reading and atomic writing shared by every state file of the app. A damaged, partial or
// outdated file never stops the app: values that cannot be used fall back to their defaults one by
// one, a file that cannot be used at all falls back whole, and loading never throws.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/JSONSupport.hpp"

namespace lumereth {

template <class T>
struct TolerantResult {
  T value;
  /// False when the file was missing or unusable and `value` is the defaults.
  bool usedStoredData = false;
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

/// The parsed file when it is JSON with an object at the top, else nothing.
std::optional<json> parseObject(std::string_view data);

/// The whole content of `path`, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& path);

/// Writes `text` to `path` atomically, creating the missing folders first. Throws
/// std::system_error from the file system unchanged.
void saveText(std::string_view text, const std::filesystem::path& path);

/// Decodes `data` over `defaults`; `T` needs to_json and a strict from_json. Never throws.
template <class T>
TolerantResult<T> decode(std::string_view data, const T& defaults) {
  try {
    std::optional<json> stored = parseObject(data);
    if (!stored) return {defaults, false};
    json merged = merge(json(defaults), std::move(*stored));
    return {merged.template get<T>(), true};
  } catch (const std::exception&) {
    return {defaults, false};
  }
}

template <class T>
TolerantResult<T> load(const std::filesystem::path& path, const T& defaults) {
  std::optional<std::string> data = readFile(path);
  if (!data) return {defaults, false};
  return decode(*data, defaults);
}

/// Encoding errors and file-system errors are passed on; nothing is written then.
template <class T>
void save(const T& value, const std::filesystem::path& path) {
  saveText(encode(json(value)), path);
}

}  // namespace TolerantJSON

}  // namespace lumereth
