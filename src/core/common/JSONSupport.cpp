#include "core/common/JSONSupport.hpp"

#include <cmath>
#include <limits>

namespace lumereth {
namespace jsonread {

namespace {

[[noreturn]] void fail(std::string_view what, std::string_view expected) {
  throw JSONDecodeError(std::string(what) + ": expected " + std::string(expected));
}

// An integral value of a JSON number, whatever its storage; fractions and booleans fail.
template <class Int>
Int integral(const json& v, std::string_view what) {
  using Limits = std::numeric_limits<Int>;
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(Limits::max())) fail(what, "an integer in range");
    return static_cast<Int>(u);
  }
  if (v.is_number_integer()) {
    const auto s = v.get<std::int64_t>();
    if constexpr (Limits::is_signed) {
      if (s < static_cast<std::int64_t>(Limits::min()) || s > static_cast<std::int64_t>(Limits::max()))
        fail(what, "an integer in range");
    } else {
      if (s < 0) fail(what, "a non-negative integer");
    }
    return static_cast<Int>(s);
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d) fail(what, "an integer");
    // Compare against the range in long double so the 2^63 and 2^64 bounds are exact.
    const long double ld = d;
    if (ld < static_cast<long double>(Limits::min()) || ld > static_cast<long double>(Limits::max()))
      fail(what, "an integer in range");
    return static_cast<Int>(d);
  }
  fail(what, "a number");
}

}  // namespace

std::string asString(const json& v, std::string_view what) {
  if (!v.is_string()) fail(what, "a string");
  return v.get<std::string>();
}

bool asBool(const json& v, std::string_view what) {
  if (!v.is_boolean()) fail(what, "a boolean");
  return v.get<bool>();
}

double asDouble(const json& v, std::string_view what) {
  if (!v.is_number()) fail(what, "a number");
  return v.get<double>();
}

std::int64_t asInt64(const json& v, std::string_view what) { return integral<std::int64_t>(v, what); }
std::int32_t asInt32(const json& v, std::string_view what) { return integral<std::int32_t>(v, what); }
std::uint64_t asUInt64(const json& v, std::string_view what) { return integral<std::uint64_t>(v, what); }
std::uint32_t asUInt32(const json& v, std::string_view what) { return integral<std::uint32_t>(v, what); }

Date asDate(const json& v, std::string_view what) { return dateFromSeconds(asDouble(v, what)); }

std::vector<std::string> asStringList(const json& v, std::string_view what) {
  if (!v.is_array()) fail(what, "an array of strings");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(asString(item, what));
  return out;
}

const json& requireObject(const json& v, std::string_view what) {
  if (!v.is_object()) fail(what, "an object");
  return v;
}

const json& require(const json& object, std::string_view key) {
  if (!object.is_object()) fail(key, "an enclosing object");
  auto it = object.find(key);
  if (it == object.end()) throw JSONDecodeError("missing key \"" + std::string(key) + "\"");
  return *it;
}

const json* optional(const json& object, std::string_view key) {
  if (!object.is_object()) fail(key, "an enclosing object");
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string requireString(const json& o, std::string_view k) { return asString(require(o, k), k); }
bool requireBool(const json& o, std::string_view k) { return asBool(require(o, k), k); }
double requireDouble(const json& o, std::string_view k) { return asDouble(require(o, k), k); }
std::int64_t requireInt64(const json& o, std::string_view k) { return asInt64(require(o, k), k); }
std::int32_t requireInt32(const json& o, std::string_view k) { return asInt32(require(o, k), k); }
std::uint64_t requireUInt64(const json& o, std::string_view k) { return asUInt64(require(o, k), k); }
Date requireDate(const json& o, std::string_view k) { return asDate(require(o, k), k); }

#define LUMERETH_OPTIONAL_READER(Name, Type, Conv)                           \
  std::optional<Type> Name(const json& o, std::string_view k) {             \
    const json* v = optional(o, k);                                          \
    if (!v) return std::nullopt;                                             \
    return Conv(*v, k);                                                      \
  }
LUMERETH_OPTIONAL_READER(optionalString, std::string, asString)
LUMERETH_OPTIONAL_READER(optionalBool, bool, asBool)
LUMERETH_OPTIONAL_READER(optionalDouble, double, asDouble)
LUMERETH_OPTIONAL_READER(optionalInt64, std::int64_t, asInt64)
LUMERETH_OPTIONAL_READER(optionalInt32, std::int32_t, asInt32)
LUMERETH_OPTIONAL_READER(optionalUInt64, std::uint64_t, asUInt64)
LUMERETH_OPTIONAL_READER(optionalUInt32, std::uint32_t, asUInt32)
LUMERETH_OPTIONAL_READER(optionalDate, Date, asDate)
#undef LUMERETH_OPTIONAL_READER

}  // namespace jsonread

std::string compactText(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string prettyText(const json& value) {
  return value.dump(2, ' ', false, json::error_handler_t::replace);
}

json parseJSON(std::string_view text) {
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    // Not only syntax errors: a number beyond the range of a double ("1e999") is an out_of_range
    // error, and callers promise JSONDecodeError for every input that is not a usable document.
    throw JSONDecodeError(e.what());
  }
}

}  // namespace lumereth
