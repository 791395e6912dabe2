#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/hooks/HookFileAccessError.hpp"
#include "core/hooks/HookFiles.hpp"
#include "core/hooks/HookInstaller.hpp"
#include "core/hooks/HookInstallerError.hpp"
#include "support/TempDir.hpp"

using namespace lumereth;
using vantiro_test::readFile;
using vantiro_test::TempDir;
namespace fs = std::filesystem;

namespace {

const Date now = dateFromSeconds(1772352930.25);  // 2026-03-01T08:15:30.250Z
const char* const stamp = "2026-03-01T08-15-30.250Z";

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool installed(const HookInstaller& installer, HookProvider provider) {
  return std::holds_alternative<hook_status::installed>(installer.status(provider));
}

struct Home {
  TempDir dir;
  HookInstaller installer{dir.path(), "/opt/vantiro/bin/vantiro-gate"};
};

TEST(HookInstaller, CreatesMissingFilesPrivatelyWithoutBackupAndOnlyOnce) {
  for (const HookProvider provider : allCases<HookProvider>()) {
    SCOPED_TRACE(std::string(toString(provider)));
    Home home;
    const fs::path file = home.installer.configurationURL(provider);
    EXPECT_TRUE(std::holds_alternative<hook_status::notInstalled>(home.installer.status(provider)));

    EXPECT_EQ(home.installer.install(provider, now), (HookInstallResult{file, std::nullopt, true}));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_TRUE(installed(home.installer, provider));
    const std::string written = readFile(file);

    EXPECT_EQ(home.installer.install(provider, now), (HookInstallResult{file, std::nullopt, false}));
    EXPECT_EQ(readFile(file), written);
    EXPECT_EQ(entries(file.parent_path()), std::vector<std::string>{file.filename().string()});
  }
}

TEST(HookInstaller, BacksUpWithTheOldPermissionsAndSuffixesBackupsInTheSameMillisecond) {
  Home home;
  const std::string original = R"({"model": "opus"})";
  const fs::path file = home.dir.write(".claude/settings.json", original);
  ::chmod(file.c_str(), 0640);

  const HookInstallResult installResult = home.installer.install(HookProvider::claudeCode, now);
  const fs::path firstBackup = file.parent_path() / (std::string("settings.json.vantiro-backup-") + stamp);
  EXPECT_EQ(installResult, (HookInstallResult{file, firstBackup, true}));
  EXPECT_EQ(readFile(firstBackup), original);
  EXPECT_EQ(modeOf(firstBackup), 0640u);
  EXPECT_EQ(modeOf(file), 0640u);
  const std::string withHook = readFile(file);

  const HookInstallResult uninstallResult = home.installer.uninstall(HookProvider::claudeCode, now);
  EXPECT_EQ(uninstallResult.backupURL, fs::path(firstBackup.string() + "-2"));
  EXPECT_EQ(readFile(*uninstallResult.backupURL), withHook);
  EXPECT_EQ(nlohmann::json::parse(readFile(file)), nlohmann::json::parse(original));

  // Nothing own left: nothing written, no third backup.
  EXPECT_FALSE(home.installer.uninstall(HookProvider::claudeCode, now).changed);
  EXPECT_EQ(entries(file.parent_path()).size(), 3u);
}

TEST(HookInstaller, FollowsALinkIntoDotfilesAndKeepsTheLink) {
  Home home;
  const fs::path real = home.dir.write("dotfiles/claude/settings.json", "{}");
  ::chmod(real.c_str(), 0644);
  const fs::path link = home.installer.configurationURL(HookProvider::claudeCode);
  fs::create_directories(link.parent_path());
  fs::create_symlink("../dotfiles/claude/settings.json", link);

  const HookInstallResult result = home.installer.install(HookProvider::claudeCode, now);
  EXPECT_EQ(result.configurationURL, link);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "../dotfiles/claude/settings.json");
  EXPECT_TRUE(installed(home.installer, HookProvider::claudeCode));
  EXPECT_EQ(modeOf(real), 0644u);
  ASSERT_TRUE(result.backupURL);
  EXPECT_EQ(result.backupURL->parent_path(), link.parent_path());
  EXPECT_EQ(readFile(*result.backupURL), "{}");
  EXPECT_EQ(entries(real.parent_path()), std::vector<std::string>{"settings.json"});
}

TEST(HookInstaller, RefusesADanglingLinkAndAReadOnlyFileWithoutWritingAnything) {
  Home home;
  const fs::path link = home.installer.configurationURL(HookProvider::codex);
  fs::create_directories(link.parent_path());
  fs::create_symlink(home.dir / "dotfiles/codex/hooks.json", link);
  EXPECT_TRUE(std::holds_alternative<hook_status::notInstalled>(home.installer.status(HookProvider::codex)));
  try {
    home.installer.install(HookProvider::codex, now);
    ADD_FAILURE() << "installed through a dangling link";
  } catch (const HookFileAccessError& e) {
    EXPECT_EQ(e, HookFileAccessError::unavailable(fs::canonical(home.dir.path()) / "dotfiles/codex/hooks.json"));
  }
  EXPECT_FALSE(fs::exists(home.dir / "dotfiles"));
  EXPECT_EQ(entries(link.parent_path()), std::vector<std::string>{"hooks.json"});

  // A cleared write bit is respected even by a process that could write anyway (root).
  const fs::path file = home.dir.write(".claude/settings.json", "{}");
  ::chmod(file.c_str(), 0444);
  try {
    home.installer.install(HookProvider::claudeCode, now);
    ADD_FAILURE() << "wrote a read-only file";
  } catch (const HookFileAccessError& e) {
    EXPECT_EQ(e.kind(), HookFileAccessError::Kind::notWritable);
    EXPECT_EQ(e.path(), fs::canonical(file));
  }
  EXPECT_EQ(readFile(file), "{}");
  EXPECT_EQ(modeOf(file), 0444u);
  EXPECT_EQ(entries(file.parent_path()), std::vector<std::string>{"settings.json"});
}

TEST(HookInstaller, LeavesAMalformedFileByteForByte) {
  Home home;
  const std::string content = "{\"hooks\": {\"PreToolUse\": {}}}\n// note\n";
  const fs::path file = home.dir.write(".claude/settings.json", content);
  ::chmod(file.c_str(), 0600);
  EXPECT_TRUE(std::holds_alternative<hook_status::malformed>(home.installer.status(HookProvider::claudeCode)));
  EXPECT_THROW(home.installer.install(HookProvider::claudeCode, now), HookInstallerError);
  EXPECT_THROW(home.installer.uninstall(HookProvider::claudeCode, now), HookInstallerError);
  EXPECT_EQ(readFile(file), content);
  EXPECT_EQ(entries(file.parent_path()), std::vector<std::string>{"settings.json"});
}

TEST(HookInstaller, BackupStampIsUTCWithMilliseconds) {
  const std::pair<double, const char*> cases[] = {
      {1772352930.25, "2026-03-01T08-15-30.250Z"},
      {1772352930.9999, "2026-03-01T08-15-30.999Z"},  // truncated, never rolled into the next second
      {0.001, "1970-01-01T00-00-00.001Z"},
      {-0.5, "1969-12-31T23-59-59.500Z"},
  };
  for (const auto& [seconds, expected] : cases) EXPECT_EQ(hook_files::backupStamp(dateFromSeconds(seconds)), expected);
}

}  // namespace
