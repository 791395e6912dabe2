#include "core/hooks/CodexConfig.hpp"

// Header-only, so the statically linked gate, which shares the core library, never needs the
// shared toml++ library; only this file pays for the parser.
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

namespace lumereth::codex_config {

namespace {

/// The table at `key`, nothing when absent; anything but a table is a shape Codex does not write.
const toml::table* tableAt(const toml::table& parent, std::string_view key, const std::string& name) {
  const toml::node* node = parent.get(key);
  if (!node) return nullptr;
  if (const toml::table* table = node->as_table()) return table;
  throw UnreadableConfig(name + " is not a table.");
}

}  // namespace

std::map<std::string, std::string> trustedHashes(std::string_view text, const std::vector<std::string>& keys) {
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
