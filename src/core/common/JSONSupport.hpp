// Strict JSON field readers and the two text forms every writer uses.
// nlohmann's own get<T>() converts silently between numbers and booleans; these readers do not:
// a wrong JSON type, a fraction where an integer belongs or an out-of-range number is an error.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/common/Date.hpp"

namespace lumereth {

using json = nlohmann::json;

/// A JSON value of the wrong shape for the record being decoded.
class JSONDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace jsonread {

// Value conversions; `what` names the value in the error message.
std::string asString(const json& v, std::string_view what);
bool asBool(const json& v, std::string_view what);
double asDouble(const json& v, std::string_view what);
std::int64_t asInt64(const json& v, std::string_view what);
std::int32_t asInt32(const json& v, std::string_view what);
std::uint64_t asUInt64(const json& v, std::string_view what);
std::uint32_t asUInt32(const json& v, std::string_view what);
Date asDate(const json& v, std::string_view what);
std::vector<std::string> asStringList(const json& v, std::string_view what);

/// Throws unless `v` is an object.
const json& requireObject(const json& v, std::string_view what);

/// The value at `key`; throws when the key is missing.
const json& require(const json& object, std::string_view key);
/// The value at `key`, or null when the key is missing or null.
const json* optional(const json& object, std::string_view key);

std::string requireString(const json& object, std::string_view key);
bool requireBool(const json& object, std::string_view key);
double requireDouble(const json& object, std::string_view key);
std::int64_t requireInt64(const json& object, std::string_view key);
std::int32_t requireInt32(const json& object, std::string_view key);
std::uint64_t requireUInt64(const json& object, std::string_view key);
Date requireDate(const json& object, std::string_view key);

std::optional<std::string> optionalString(const json& object, std::string_view key);
std::optional<bool> optionalBool(const json& object, std::string_view key);
std::optional<double> optionalDouble(const json& object, std::string_view key);
std::optional<std::int64_t> optionalInt64(const json& object, std::string_view key);
std::optional<std::int32_t> optionalInt32(const json& object, std::string_view key);
std::optional<std::uint64_t> optionalUInt64(const json& object, std::string_view key);
std::optional<std::uint32_t> optionalUInt32(const json& object, std::string_view key);
std::optional<Date> optionalDate(const json& object, std::string_view key);

/// Decodes `value` with T's own from_json; an error that is not already ours names `key`.
template <class T>
T decodeValue(const json& value, std::string_view key) {
  try {
    return value.get<T>();
  } catch (const JSONDecodeError&) {
    throw;
  } catch (const std::exception& e) {
    throw JSONDecodeError(std::string(key) + ": " + e.what());
  }
}

/// Decodes a tabled enumeration (or any type with from_json) at `key`, wrapping errors.
template <class T>
T requireValue(const json& object, std::string_view key) {
  return decodeValue<T>(require(object, key), key);
}

template <class T>
std::optional<T> optionalValue(const json& object, std::string_view key) {
  const json* v = optional(object, key);
  if (!v) return std::nullopt;
  return decodeValue<T>(*v, key);
}

}  // namespace jsonread

/// Writes `value` at `key` only when present: absent optionals are left out, never null.
template <class T>
void putOptional(json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

inline json dateToJSON(Date date) { return secondsSince1970(date); }

/// One line, no spaces: the framing of the gate socket relies on it.
std::string compactText(const json& value);
/// Pretty-printed with sorted keys (nlohmann's default object is ordered), as every state file
/// and report is written. Invalid UTF-8 in strings is replaced rather than failing the write.
std::string prettyText(const json& value);

/// How deeply a document from outside may nest. nlohmann copies, compares, prints and converts
/// values recursively, so an unbounded depth is a stack overflow waiting for the first copy; no
/// document of ours comes near this.
inline constexpr std::size_t maximumJSONDepth = 512;

/// What parsing does with a value nested deeper than maximumJSONDepth.
enum class DeepValues {
  refuse,           ///< the whole text is refused
  replaceWithNull,  ///< what lies beyond the limit becomes null; a tolerant reader then treats the
                    ///< value holding it as any value it cannot use
};

/// Parses text as JSON; throws JSONDecodeError on a syntax error, and on nesting deeper than
/// maximumJSONDepth unless `deepValues` says to replace such values. Either way the deep part is
/// never built.
json parseJSON(std::string_view text, DeepValues deepValues = DeepValues::refuse);

}  // namespace lumereth
