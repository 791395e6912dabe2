// One table per enumeration drives its raw strings both ways and its JSON form.
// An enumeration opts in by specialising EnumTable with `static constexpr std::array cases`
// of {value, raw string} pairs in declaration order.
#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace lumereth {

template <class E>
struct EnumTable;

template <class E>
concept TabledEnum = requires { EnumTable<E>::cases; };

template <TabledEnum E>
constexpr std::string_view toString(E value) {
  for (const auto& [v, raw] : EnumTable<E>::cases)
    if (v == value) return raw;
  return {};
}

template <TabledEnum E>
constexpr std::optional<E> fromString(std::string_view raw) {
  for (const auto& [v, r] : EnumTable<E>::cases)
    if (r == raw) return v;
  return std::nullopt;
}

/// Every case in declaration order.
template <TabledEnum E>
constexpr auto allCases() {
  std::array<E, EnumTable<E>::cases.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = EnumTable<E>::cases[i].first;
  return out;
}

template <TabledEnum E>
void to_json(nlohmann::json& j, E value) {
  j = std::string(toString(value));
}

/// Strict: a non-string or an unknown raw value throws.
template <TabledEnum E>
void from_json(const nlohmann::json& j, E& value) {
  if (!j.is_string()) throw std::invalid_argument("expected a string for an enumeration");
  auto parsed = fromString<E>(j.get_ref<const std::string&>());
  if (!parsed) throw std::invalid_argument("unknown value \"" + j.get<std::string>() + "\"");
  value = *parsed;
}

}  // namespace lumereth
