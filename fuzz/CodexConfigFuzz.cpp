// Codex's config.toml as the trust check reads it: any bytes give one of the four answers and
// never a crash, and a hash recorded for the hook's key is trusted exactly when it is the hook's
// own fingerprint.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/hooks/CodexTrust.hpp"

using namespace lumereth;

namespace {

const std::string hooksPath = "/home/u/.codex/hooks.json";
const std::string hooksJSON =
    R"({"hooks":{"PreToolUse":[{"matcher":"*","hooks":[{"type":"command","command":"'/opt/vantiro/bin/vantiro-gate' --agent codex --event auto --tag vantiro","timeout":1260}]}]}})";

void require(bool condition, const char* what, const std::string& content) {
  if (condition) return;
  std::fprintf(stderr, "failed: %s\ncontent: %s\n", what, content.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string config(reinterpret_cast<const char*>(data), size);
  const codex_trust::CodexTrustReading reading = codex_trust::evaluate(hooksJSON, hooksPath, config);
  require(reading.trust.has_value(), "our hook has a trust", config);

  // The same bytes as the recorded hash of our hook's key.
  static const codex_trust::CodexHook own = codex_trust::ownHooks(hooksJSON, hooksPath).at(0);
  std::string escaped;
  for (const char c : config) {
    if (c == '"' || c == '\\') escaped += '\\';
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) escaped += c;
  }
  const std::string entry = "[hooks.state.\"" + own.key + "\"]\ntrusted_hash = \"" + escaped + "\"\n";
  const codex_trust::CodexTrustReading recorded = codex_trust::evaluate(hooksJSON, hooksPath, entry);
  if (recorded.trust != CodexTrust::unknown)
    require(recorded.trust == (escaped == *own.hash ? CodexTrust::trusted : CodexTrust::changed), "hash compared", entry);
  return 0;
}
