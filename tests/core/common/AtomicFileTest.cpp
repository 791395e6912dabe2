#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/common/AtomicFile.hpp"
#include "support/TempDir.hpp"

using namespace lumereth;
using vantiro_test::TempDir;

namespace {
mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}
}  // namespace

TEST(AtomicFile, ReplacesContentKeepingPermissionsAndLeavesNoTemporaries) {
  TempDir dir;
  const auto file = dir.write("a.json", "old");
  ::chmod(file.c_str(), 0600);
  writeFileAtomically(file, "new");
  EXPECT_EQ(vantiro_test::readFile(file), "new");
  EXPECT_EQ(modeOf(file), 0600u);
  writeFileAtomically(file, "newer", 0640);
  EXPECT_EQ(modeOf(file), 0640u);
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, FailsInAMissingFolderAndCreatesFolders) {
  TempDir dir;
  EXPECT_THROW(writeFileAtomically(dir / "missing/a", "x"), std::system_error);
  createDirectories(dir / "x/y/z", 0700);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "x/y/z"));
  EXPECT_EQ(modeOf(dir / "x/y/z"), 0700u);
  dir.write("file", "");
  EXPECT_THROW(createDirectories(dir / "file/sub"), std::system_error);
}

TEST(AtomicFile, ExclusiveCreationNeverReplacesAnything) {
  TempDir dir;
  EXPECT_TRUE(createFileExclusively(dir / "new", "bytes", 0640));
  EXPECT_EQ(vantiro_test::readFile(dir / "new"), "bytes");
  EXPECT_EQ(modeOf(dir / "new"), 0640u);
  EXPECT_FALSE(createFileExclusively(dir / "new", "other", 0600));
  EXPECT_EQ(vantiro_test::readFile(dir / "new"), "bytes");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_FALSE(createFileExclusively(dir / "dangling", "x", 0600));
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
  EXPECT_THROW(createFileExclusively(dir / "missing/x", "x", 0600), std::system_error);
}
