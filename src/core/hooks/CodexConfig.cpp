#include "core/hooks/CodexConfig.hpp"

// Header-only, so the statically linked gate, which shares the core library, never needs the
// shared toml++ library; only this file pays for the parser.
//
// toml++ 3.3 checks some of its own assumptions about the text with assert() (an abort in debug
// builds) and, under NDEBUG, tells the compiler they hold (undefined behaviour when they do not);
// a user's config.toml can break them (a table header such as "[;"). Here each such check only
// notes the failure, in every build; the parser goes on to its own error, and a noted failure
// makes the file count as unreadable.
namespace {
thread_local bool tomlCheckFailed = false;
}  // namespace
#pragma push_macro("NDEBUG")
#undef NDEBUG
#define TOML_ASSERT(expr) (static_cast<bool>(expr) ? static_cast<void>(0) : static_cast<void>(::tomlCheckFailed = true))
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>
#pragma pop_macro("NDEBUG")

namespace lumereth::codex_config {

namespace {

/// toml++ 3.3 reaches __builtin_unreachable() when it asks whether a character from U+00A1 to
/// U+0499, from U+2C8E to U+3087 (but U+3000) or from U+FB26 to U+FEFE is white space: its table
/// has no case for those blocks, and undefined behaviour lets that do anything. Text holding such
/// a character is refused first.
bool isCharacterTheParserMishandles(unsigned codePoint) {
  return (codePoint >= 0xA1 && codePoint <= 0x499) || (codePoint >= 0x2C8E && codePoint <= 0x3087 && codePoint != 0x3000) ||
         (codePoint >= 0xFB26 && codePoint <= 0xFEFE);
}

bool holdsCharacterTheParserMishandles(std::string_view text) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(text[at])); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned lead = byte(i);
    if (lead >= 0xC2 && lead <= 0xDF && i + 1 < text.size()) {
      if (isCharacterTheParserMishandles((lead & 0x1Fu) << 6 | (byte(i + 1) & 0x3Fu))) return true;
    } else if (lead >= 0xE0 && lead <= 0xEF && i + 2 < text.size()) {
      if (isCharacterTheParserMishandles((lead & 0x0Fu) << 12 | (byte(i + 1) & 0x3Fu) << 6 | (byte(i + 2) & 0x3Fu)))
        return true;
    }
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
    throw UnreadableConfig("The file holds characters that this reader refuses (U+00A1 to U+0499, U+2C8E to U+3087, U+FB26 to U+FEFE).");
  toml::table root;
  tomlCheckFailed = false;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& error) {
    throw UnreadableConfig(std::string(error.description()));
  }
  if (tomlCheckFailed) throw UnreadableConfig("The TOML reader's own checks refused this text.");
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
