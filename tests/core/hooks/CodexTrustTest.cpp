#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/hooks/CodexTrust.hpp"
#include "core/hooks/HookConfiguration.hpp"
#include "core/hooks/Sha256.hpp"
#include "support/TempDir.hpp"
#include "TestPaths.hpp"

using namespace lumereth;
using namespace lumereth::codex_trust;
using vantiro_test::readFile;
using vantiro_test::TempDir;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

const fs::path recordings = fs::path(VANTIRO_FIXTURES_DIR) / "codex";
/// Where the recorded hooks.json was when Codex trusted it.
const std::string recordedHooksPath = "/tmp/vantiro-codex-record/home/.codex/hooks.json";

std::string recorded(const std::string& name) { return readFile(recordings / name); }

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(Sha256, MatchesReferenceDigestsAcrossPaddingBoundaries) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256Hex(c.input), c.digest) << c.input.size() << " bytes";
}

// Codex's app-server listed these hooks with its own fingerprints; ours must agree for every
// shape it accepted: no matcher, no timeout, a null status message, unknown keys, escapes.
TEST(CodexTrust, FingerprintsMatchWhatCodexComputed) {
  for (const auto& [hooksFile, listing] : {std::pair{"hooks.json", "hooks-list.json"},
                                           std::pair{"variants-hooks.json", "variants-hooks-list.json"}}) {
    const json groups = json::parse(recorded(hooksFile))["hooks"]["PreToolUse"];
    const json listed = json::parse(recorded(listing));
    int compared = 0;
    for (const json& hook : listed["result"]["data"][0]["hooks"]) {
      if (hook["eventName"] != "preToolUse") continue;
      const std::string key = hook["key"];
      SCOPED_TRACE(key);
      const std::size_t last = key.rfind(':');
      const std::size_t middle = key.rfind(':', last - 1);
      const json& group = groups.at(std::stoul(key.substr(middle + 1)));
      const auto matcher = group.contains("matcher") ? std::optional<std::string>(group["matcher"]) : std::nullopt;
      EXPECT_EQ(hookHash(matcher, group["hooks"].at(std::stoul(key.substr(last + 1)))), hook["currentHash"]);
      ++compared;
    }
    EXPECT_GT(compared, 0);
  }
}

TEST(CodexTrust, OwnHookIsKeyedAsCodexListedIt) {
  const json listed = json::parse(recorded("hooks-list.json"))["result"]["data"][0]["hooks"][0];
  EXPECT_EQ(ownHooks(recorded("hooks.json"), recordedHooksPath),
            (std::vector<CodexHook>{{listed["key"], std::string(listed["currentHash"])}}));
}

TEST(CodexTrust, HandlersCodexWouldRefuseHaveNoFingerprint) {
  for (const char* handler : {R"({"type":"command"})", R"({"type":"command","command":"g","timeout":1.5})",
                              R"({"type":"command","command":"g","timeout":-1})",
                              R"({"type":"command","command":"g","statusMessage":3})",
                              R"({"type":"prompt","command":"g"})"})
    EXPECT_EQ(hookHash("*", json::parse(handler)), std::nullopt) << handler;
}

TEST(CodexTrust, ReadsTheTrustOfRecordedConfigurations) {
  const std::string hooks = recorded("hooks.json");
  const std::string trustedConfig = recorded("config-trusted.toml");
  const std::string otherPosition = replaceAll(trustedConfig, ":pre_tool_use:0:0", ":pre_tool_use:1:0");
  const struct {
    const char* name;
    std::optional<std::string> hooksJSON;
    std::optional<std::string> config;
    CodexTrustReading expected;
  } cases[] = {
      {"no hooks file", std::nullopt, trustedConfig, {}},
      {"no hook of ours", R"({"hooks":{"PreToolUse":[{"hooks":[{"type":"command","command":"x"}]}]}})",
       trustedConfig, {}},
      {"hooks file that does not parse", "{", trustedConfig, {}},
      {"no config file", hooks, std::nullopt, {CodexTrust::untrusted, false}},
      {"config without hooks", hooks, "model = \"o3\"\n", {CodexTrust::untrusted, false}},
      {"matching entry", hooks, trustedConfig, {CodexTrust::trusted, true}},
      {"stale hash after a new gate path", recorded("hooks-other-gate.json"), trustedConfig,
       {CodexTrust::changed, true}},
      {"entry for another position", hooks, otherPosition, {CodexTrust::untrusted, false}},
      {"entry without a hash", hooks,
       "[hooks.state.\"" + recordedHooksPath + ":pre_tool_use:0:0\"]\nenabled = false\n",
       {CodexTrust::untrusted, false}},
      {"malformed file", hooks, "[hooks.state\ntrusted_hash = ", {CodexTrust::unknown, false}},
      {"state that is not a table", hooks, "[hooks]\nstate = 3\n", {CodexTrust::unknown, false}},
      // The parser's own fault with these characters must not be reached.
      {"character from U+FB36 to U+FEFE", hooks, trustedConfig + "model = \"o3\"\xef\xad\x90\n",
       {CodexTrust::unknown, false}},
      // A header the parser's own checks refuse (an abort, or undefined behaviour, unless caught).
      {"table header the parser asserts on", hooks, "[;stattat=e.\"/", {CodexTrust::unknown, false}},
      {"character from U+00A1 to U+0499", hooks, trustedConfig + "\xcd\x8c\n", {CodexTrust::unknown, false}},
      {"hash that is not a string", hooks, replaceAll(trustedConfig, "\"sha256:", "7 #"),
       {CodexTrust::unknown, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(evaluate(c.hooksJSON, recordedHooksPath, c.config), c.expected) << c.name;
}

TEST(CodexTrust, TwoHooksOfOursAreTrustedOnlyTogether) {
  json root = json::parse(recorded("hooks.json"));
  root["hooks"]["PreToolUse"].push_back(root["hooks"]["PreToolUse"][0]);
  EXPECT_EQ(evaluate(root.dump(), recordedHooksPath, recorded("config-trusted.toml")).trust, CodexTrust::untrusted);
}

/// A home whose Codex folder holds the recorded hooks file and, trusted for its real path, the
/// recorded config.
struct CodexFolder {
  TempDir home;
  fs::path hooksFile = home.write(".codex/hooks.json", recorded("hooks.json"));
  std::string config = replaceAll(recorded("config-trusted.toml"), recordedHooksPath,
                                  hooksPathAsCodexNamesIt(hooksFile));
};

TEST(CodexTrust, ReadsConfigFromCodexHomeAndTreatsUnreadableFilesAsUnknown) {
  {
    CodexFolder codex;
    codex.home.write(".codex/config.toml", codex.config);
    EXPECT_EQ(read(codex.hooksFile, codexHome(codex.home.path(), std::nullopt)).trust, CodexTrust::trusted);
    // CODEX_HOME elsewhere: its config, not the one in ~/.codex, is Codex's.
    EXPECT_EQ(read(codex.hooksFile, codexHome(codex.home.path(), (codex.home / "elsewhere").string())).trust,
              CodexTrust::untrusted);
    codex.home.write("elsewhere/config.toml", codex.config);
    EXPECT_EQ(read(codex.hooksFile, codexHome(codex.home.path(), (codex.home / "elsewhere").string())).trust,
              CodexTrust::trusted);
    EXPECT_EQ(read(codex.hooksFile, codexHome(codex.home.path(), "relative/codex")).trust, CodexTrust::unknown);
  }
  {
    CodexFolder codex;
    fs::create_directories(codex.home / ".codex/config.toml");
    EXPECT_EQ(read(codex.hooksFile, codex.home / ".codex").trust, CodexTrust::unknown);
  }
  {
    CodexFolder codex;
    const fs::path config = codex.home.write(".codex/config.toml", codex.config);
    fs::resize_file(config, maximumConfigBytes + 1);
    EXPECT_EQ(read(codex.hooksFile, codex.home / ".codex").trust, CodexTrust::unknown);
  }
  {
    CodexFolder codex;
    ASSERT_EQ(::mkfifo((codex.home / ".codex/config.toml").c_str(), 0600), 0);
    EXPECT_EQ(read(codex.hooksFile, codex.home / ".codex").trust, CodexTrust::unknown);
  }
}

TEST(CodexTrust, KeysAHooksFileThroughALinkedCodexFolderByItsRealFolder) {
  TempDir home;
  const fs::path real = home.write("dotfiles/codex/hooks.json", recorded("hooks.json")).parent_path();
  fs::create_directory_symlink(real, home / ".codex");
  EXPECT_EQ(hooksPathAsCodexNamesIt(home / ".codex/hooks.json"), (fs::canonical(real) / "hooks.json").string());
}

}  // namespace
