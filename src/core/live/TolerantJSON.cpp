#include "core/live/TolerantJSON.hpp"

#include <fstream>
#include <iterator>

#include "core/common/AtomicFile.hpp"

namespace lumereth::TolerantJSON {

namespace {

// The generic parser does not tell numbers from booleans, so neither does the merge: a 1 where
// a boolean belongs survives the merge and is rejected by the strict decoder afterwards.
enum class Kind { object, array, string, null, other };

Kind kindOf(const json& value) {
  if (value.is_object()) return Kind::object;
  if (value.is_array()) return Kind::array;
  if (value.is_string()) return Kind::string;
  if (value.is_null()) return Kind::null;
  return Kind::other;
}

}  // namespace

std::string encode(const json& value) { return prettyText(value); }

json merge(json defaults, json stored) {
  if (defaults.is_object() && stored.is_object()) {
    for (auto& [key, value] : stored.items()) {
      auto existing = defaults.find(key);
      if (existing == defaults.end())
        defaults[key] = std::move(value);
      else
        *existing = merge(std::move(*existing), std::move(value));
    }
    return defaults;
  }
  return kindOf(stored) == kindOf(defaults) ? stored : defaults;
}

std::optional<json> parseObject(std::string_view data) {
  json parsed = json::parse(data.begin(), data.end(), nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;  // also the parser's "discarded" value on errors
  return parsed;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return data;
}

void saveText(std::string_view text, const std::filesystem::path& path) {
  if (path.has_parent_path()) createDirectories(path.parent_path());
  writeFileAtomically(path, text);
}

}  // namespace lumereth::TolerantJSON
