#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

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
mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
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

TEST(AtomicFile, RemovesOnlyItsOwnTemporariesOfInterruptedWrites) {
  TempDir dir;
  const auto target = dir.write("footprints.json", "kept");
  dir.write(".footprints.json.tmp-ab12cd34", "half a write");
  dir.write(".footprints.json.tmp-zzzzzzzz", "another");
  // Look-alikes that this writer never makes, or that are not plain files, stay.
  const std::vector<std::string> strangers = {".footprints.json.tmp-short", ".footprints.json.tmp-AB12CD34",
                                              ".settings.json.tmp-ab12cd34", "footprints.json.tmp-ab12cd34"};
  for (const auto& name : strangers) dir.write(name, "not ours");
  std::filesystem::create_directory(dir / ".footprints.json.tmp-dir00000");
  std::filesystem::create_symlink(target, dir / ".footprints.json.tmp-link0000");

  EXPECT_EQ(removeInterruptedWrites(target), 2u);
  EXPECT_FALSE(std::filesystem::exists(dir / ".footprints.json.tmp-ab12cd34"));
  for (const auto& name : strangers) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(dir / ".footprints.json.tmp-dir00000"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / ".footprints.json.tmp-link0000"));
  EXPECT_EQ(vantiro_test::readFile(target), "kept");
  EXPECT_EQ(removeInterruptedWrites(dir / "missing-folder/footprints.json"), 0u);
}

TEST(AtomicFile, PrivateFolderIsCreatedOrTightenedAndRefusedWhenSomeoneElseOwnsIt) {
  TempDir dir;
  const auto created = dir / "Library/Application Support/Vantiro";
  createPrivateFolder(created);
  EXPECT_EQ(modeOf(created), 0700u);
  EXPECT_EQ(modeOf(created.parent_path()), 0755u & ~currentUmask());

  ::chmod(created.c_str(), 0777);
  createPrivateFolder(created);
  EXPECT_EQ(modeOf(created), 0700u);

  dir.write("file", "");
  EXPECT_THROW(createPrivateFolder(dir / "file"), std::system_error);
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  const auto foreign = dir / "foreign";
  std::filesystem::create_directory(foreign);
  ::chmod(foreign.c_str(), 0777);
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  try {
    createPrivateFolder(foreign);
    FAIL() << "another user's folder was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("belongs to another user (user id 65534)"), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(modeOf(foreign), 0777u) << "left as it was";
}
