#include "core/hooks/CodexConfig.hpp"

// Header-only, so the statically linked gate, which shares the core library, never needs the
// shared toml++ library; only this file pays for the parser.
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

namespace lumereth::codex_config {

namespace {

/// toml++ 3.3 reaches __builtin_unreachable() when it asks whether a character from U+FB36 to
/// U+FEFE is white space, which undefined behaviour lets do anything; such text is refused first.
bool holdsCharacterTheParserMishandles(std::string_view text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    if (byte(i) != 0xEF || (byte(i + 1) & 0xC0) != 0x80 || (byte(i + 2) & 0xC0) != 0x80) continue;
    const unsigned codePoint = 0xF000u | (byte(i + 1) & 0x3Fu) << 6 | (byte(i + 2) & 0x3Fu);
    if (codePoint >= 0xFB36 && codePoint <= 0xFEFE) return true;
  }
  return false;
}

/// The table at `key`, nothing when absent; anything but a table is a shape Codex does not write.
const toml::table* tableAt(const toml::table& parent, std::string_view key, const std::string& name) {
  const toml::node* node = parent.get(key);
  if (!node) return nullptr;
  if (const toml::table* table = node->as_table()) return table;
  throw UnreadableConfig(name + " is not a table.");
}

}  // namespace

std::map<std::string, std::string> trustedHashes(std::string_view text, const std::vector<std::string>& keys) {
  if (holdsCharacterTheParserMishandles(text))
    throw UnreadableConfig("The file holds characters from U+FB36 to U+FEFE, which this reader refuses.");
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& error) {
    throw UnreadableConfig(std::string(error.description()));
  }
  std::map<std::string, std::string> hashes;
  const toml::table* hooks = tableAt(root, "hooks", "hooks");
  const toml::table* state = hooks ? tableAt(*hooks, "state", "hooks.state") : nullptr;
  if (!state) return hashes;
  for (const std::string& key : keys) {
    const toml::table* entry = tableAt(*state, key, "The entry of " + key);
    const toml::node* hash = entry ? entry->get("trusted_hash") : nullptr;
    if (!hash) continue;
    const std::optional<std::string> value = hash->value_exact<std::string>();
    if (!value) throw UnreadableConfig("The trusted_hash of " + key + " is not a string.");
    hashes.emplace(key, *value);
  }
  return hashes;
}

}  // namespace lumereth::codex_config
