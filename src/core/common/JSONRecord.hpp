// A record's JSON form, described once: each field's key, member and rule in one list that both
// the writer and the strict reader walk, so a field cannot be written by one and forgotten by the
// other.
//
//   constexpr auto cpuStatsJSON = jsonrecord::describe<CPUStats>(
//       "CPUStats", required("coreCount", &CPUStats::coreCount), optional("model", &CPUStats::model));
//   LUMERETH_JSON_RECORD(CPUStats, cpuStatsJSON)
//
// Rules: `required` (missing is an error), `optional` (a std::optional member: absent or null
// reads as empty, empty is left out), `defaulted` (absent or null reads as the member type's
// default, always written) and `leftOutWhenDefault` (the same, but the default is not written).
// Values read as strictly as the jsonread functions: numbers, strings, booleans and dates by their
// exact JSON type, lists element by element, anything else through its own from_json. A field
// with a form of its own names a codec: `required<SomeCodec>(key, member)`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/common/JSONSupport.hpp"

namespace lumereth::jsonrecord {

/// The strict reading and the writing of one JSON value of type T. The general case hands the
/// value to T's own from_json and names the key in any error that is not already ours.
template <class T>
struct Plain {
  static T read(const json& v, std::string_view key) { return jsonread::decodeValue<T>(v, key); }
  static json write(const T& v) { return v; }
};

template <class T, T (*Read)(const json&, std::string_view)>
struct StrictScalar {
  static T read(const json& v, std::string_view key) { return Read(v, key); }
  static json write(const T& v) { return v; }
};

template <>
struct Plain<std::string> : StrictScalar<std::string, jsonread::asString> {};
template <>
struct Plain<bool> : StrictScalar<bool, jsonread::asBool> {};
template <>
struct Plain<double> : StrictScalar<double, jsonread::asDouble> {};
template <>
struct Plain<std::int64_t> : StrictScalar<std::int64_t, jsonread::asInt64> {};
template <>
struct Plain<std::int32_t> : StrictScalar<std::int32_t, jsonread::asInt32> {};
template <>
struct Plain<std::uint64_t> : StrictScalar<std::uint64_t, jsonread::asUInt64> {};
template <>
struct Plain<std::uint32_t> : StrictScalar<std::uint32_t, jsonread::asUInt32> {};
template <>
struct Plain<Date> : StrictScalar<Date, jsonread::asDate> {
  static json write(Date v) { return dateToJSON(v); }
};

/// The one strict list reader: anything but an array is an error, and so is any element its own
/// reading refuses.
template <class T, class Element = Plain<T>>
struct StrictList {
  static std::vector<T> read(const json& v, std::string_view key) {
    if (!v.is_array()) throw JSONDecodeError(std::string(key) + ": expected an array");
    std::vector<T> out;
    out.reserve(v.size());
    for (const json& item : v) out.push_back(Element::read(item, key));
    return out;
  }
  static json write(const std::vector<T>& v) {
    json out = json::array();
    for (const T& item : v) out.push_back(Element::write(item));
    return out;
  }
};

template <class T>
struct Plain<std::vector<T>> : StrictList<T> {};

enum class FieldRule { required, optional, defaulted, leftOutWhenDefault };

/// A codec may work on the enclosing object instead of the value (a value written under two keys):
/// it then has `readFrom(object, key)` and `writeTo(object, key, value)`.
template <class Codec>
concept ObjectCodec = requires(const json& object) { Codec::readFrom(object, std::string_view()); };

template <FieldRule R, class Codec, class Record, class Member>
struct Field {
  const char* key;
  Member Record::*member;

  void write(json& object, const Record& record) const {
    const Member& value = record.*member;
    if constexpr (R == FieldRule::optional) {
      if (value) put(object, *value);
    } else if constexpr (R == FieldRule::leftOutWhenDefault) {
      if (!(value == Member{})) put(object, value);
    } else {
      put(object, value);
    }
  }

  void read(const json& object, Record& record) const {
    Member& value = record.*member;
    if constexpr (R == FieldRule::required) {
      if constexpr (ObjectCodec<Codec>) value = Codec::readFrom(object, key);
      else value = Codec::read(jsonread::require(object, key), key);
    } else {
      static_assert(!ObjectCodec<Codec>, "fields written under two keys are required");
      const json* present = jsonread::optional(object, key);
      value = present ? Member(Codec::read(*present, key)) : Member{};
    }
  }

 private:
  template <class Value>
  void put(json& object, const Value& value) const {
    if constexpr (ObjectCodec<Codec>) Codec::writeTo(object, key, value);
    else object[key] = Codec::write(value);
  }
};

/// Marks "the member type's own reading" in the factories below.
struct OwnCodec {};

template <class Codec, class T>
using CodecFor = std::conditional_t<std::is_same_v<Codec, OwnCodec>, Plain<T>, Codec>;

template <class Codec = OwnCodec, class Record, class Member>
constexpr auto required(const char* key, Member Record::*member) {
  return Field<FieldRule::required, CodecFor<Codec, Member>, Record, Member>{key, member};
}

template <class Codec = OwnCodec, class Record, class Value>
constexpr auto optional(const char* key, std::optional<Value> Record::*member) {
  return Field<FieldRule::optional, CodecFor<Codec, Value>, Record, std::optional<Value>>{key, member};
}

template <class Codec = OwnCodec, class Record, class Member>
constexpr auto defaulted(const char* key, Member Record::*member) {
  return Field<FieldRule::defaulted, CodecFor<Codec, Member>, Record, Member>{key, member};
}

template <class Codec = OwnCodec, class Record, class Member>
constexpr auto leftOutWhenDefault(const char* key, Member Record::*member) {
  return Field<FieldRule::leftOutWhenDefault, CodecFor<Codec, Member>, Record, Member>{key, member};
}

/// The fields of one record, in the order the reader checks them (and so reports the first fault).
template <class Record, class... Fields>
struct Description {
  const char* name;
  std::tuple<Fields...> fields;

  void write(json& j, const Record& record) const {
    j = json::object();
    std::apply([&](const auto&... field) { (field.write(j, record), ...); }, fields);
  }

  Record read(const json& j) const {
    jsonread::requireObject(j, name);
    Record out{};
    std::apply([&](const auto&... field) { (field.read(j, out), ...); }, fields);
    return out;
  }
};

template <class Record, class... Fields>
constexpr Description<Record, Fields...> describe(const char* name, Fields... fields) {
  return {name, std::tuple<Fields...>{fields...}};
}

/// For records that share a run of fields: the shared run as a tuple, then the record's own.
template <class Record, class... Shared, class... Fields>
constexpr auto describe(const char* name, std::tuple<Shared...> shared, Fields... fields) {
  return Description<Record, Shared..., Fields...>{name, std::tuple_cat(shared, std::tuple<Fields...>{fields...})};
}

}  // namespace lumereth::jsonrecord

/// The to_json and from_json nlohmann looks for, both through one description; in the record's
/// namespace, where they are declared.
#define LUMERETH_JSON_RECORD(Record, description)                                     \
  void to_json(json& j, const Record& v) { (description).write(j, v); }              \
  void from_json(const json& j, Record& v) { v = (description).read(j); }
