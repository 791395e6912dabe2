// The part of Codex's config.toml that says which hooks the user trusted: one table per hook key
// under hooks.state, holding the fingerprint the hook had when it was trusted. Read only: trusting
// is the user's act inside Codex.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumereth::codex_config {

/// config.toml text that is not TOML, or whose hooks.state is not shaped as Codex writes it.
class UnreadableConfig : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The trusted fingerprint recorded for each of `keys` that has one. Throws UnreadableConfig.
std::map<std::string, std::string> trustedHashes(std::string_view text, const std::vector<std::string>& keys);

}  // namespace lumereth::codex_config
