// `vantiro clean` with the real Trash in a temporary home: files and folders go into
// ~/.local/share/Trash with a record of where they came from and when, a second item of the same
// name gets a name of its own, and paths that cannot be cleaned fail the run with their reasons.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "TestPaths.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace vantiro_test;

namespace {

ChildResult clean(const TempDir& home, std::vector<std::string> paths) {
  ChildOptions options;
  options.arguments = {"clean"};
  options.arguments.insert(options.arguments.end(), paths.begin(), paths.end());
  options.arguments.push_back("--yes");
  options.environment = {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin"};
  options.input = "";
  return runChild(VANTIRO_TOOL_PATH, options);
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::string contents(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(CleanerTool, MovesFilesAndFoldersIntoTheTrashWithTheirOrigin) {
  TempDir home;
  const fs::path note = home.write("notes.txt", "first");
  const fs::path folder = home / "old project";
  home.write("old project/src/main.c", "int main;");

  const ChildResult moved = clean(home, {note.string(), folder.string()});
  ASSERT_TRUE(moved.exited) << moved.err;
  EXPECT_EQ(moved.exitStatus, 0) << moved.err;
  EXPECT_EQ(moved.out, note.string() + "  Moved to the Trash.\n" + folder.string() + "  Moved to the Trash.\n");
  EXPECT_FALSE(fs::exists(note));
  EXPECT_FALSE(fs::exists(folder));

  const fs::path trash = home / ".local/share/Trash";
  EXPECT_EQ(namesIn(trash / "files"), (std::set<std::string>{"notes.txt", "old project"}));
  EXPECT_EQ(contents(trash / "files/old project/src/main.c"), "int main;");
  const std::string info = contents(trash / "info/old project.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
  EXPECT_NE(info.find("Path=" + (home.path() / "old%20project").string()), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
  EXPECT_NE(contents(trash / "info/notes.txt.trashinfo").find("Path=" + note.string()), std::string::npos);

  home.write("notes.txt", "second");
  ASSERT_EQ(clean(home, {note.string()}).exitStatus, 0);
  const std::set<std::string> files = namesIn(trash / "files");
  EXPECT_EQ(files.size(), 3u);
  EXPECT_TRUE(files.contains("notes.txt"));
  for (const auto& name : files)
    if (name != "notes.txt" && name != "old project") {
      EXPECT_EQ(contents(trash / "files" / name), "second");
    }
}

TEST(CleanerTool, MissingPathsAndUnknownActionsFailWithTheirReasons) {
  TempDir home;
  const fs::path kept = home.write("kept.txt", "x");
  const fs::path missing = home / "missing.txt";
  const ChildResult result = clean(home, {missing.string(), "command://format/disk", kept.string()});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 1);
  std::istringstream lines(result.out);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  ASSERT_EQ(all.size(), 3u) << result.out;
  EXPECT_TRUE(all[0].starts_with(missing.string() + "  ")) << all[0];
  EXPECT_GT(all[0].size(), missing.string().size() + 2);
  EXPECT_EQ(all[1], "command://format/disk  Unsupported cleanup action: command://format/disk");
  EXPECT_EQ(all[2], kept.string() + "  Moved to the Trash.");
  EXPECT_FALSE(fs::exists(kept));
}

TEST(CleanerTool, MovesAReadOnlyModuleCacheIntoTheTrashWhereItCanBeEmptied) {
  // Permissions bind only an ordinary user: as root the tool runs as "nobody" in a home it owns.
  const bool root = ::geteuid() == 0;
  if (root && !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs setpriv to drop root";
  TempDir home;
  const fs::path cache = home / "go/pkg/mod";
  home.write("go/pkg/mod/example.com/m@v1.0.0/sub/m.go", "package m");
  home.write("go/pkg/mod/cache/download/example.com/m/@v/v1.0.0.zip", "zip");
  fs::create_directories(home / ".local/share/Trash");
  for (auto it = fs::recursive_directory_iterator(cache); it != fs::recursive_directory_iterator(); ++it)
    fs::permissions(it->path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  fs::permissions(cache, fs::perms::owner_write, fs::perm_options::remove);
  if (root) {
    ASSERT_EQ(::lchown(home.path().c_str(), 65534, 65534), 0);
    for (auto it = fs::recursive_directory_iterator(home.path()); it != fs::recursive_directory_iterator(); ++it)
      ASSERT_EQ(::lchown(it->path().c_str(), 65534, 65534), 0);
  }

  ChildOptions options;
  options.arguments = {"clean", cache.string(), "--yes"};
  options.environment = {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin"};
  options.input = "";
  ChildResult moved;
  if (root) {
    options.arguments.insert(options.arguments.begin(),
                             {"--reuid=65534", "--regid=65534", "--clear-groups", VANTIRO_TOOL_PATH});
    moved = runChild("/usr/bin/setpriv", options);
  } else {
    moved = runChild(VANTIRO_TOOL_PATH, options);
  }
  ASSERT_EQ(moved.exitStatus, 0) << moved.out << moved.err;
  EXPECT_EQ(moved.out, cache.string() + "  Moved to the Trash.\n");
  EXPECT_FALSE(fs::exists(cache));
  const fs::path trashed = home / ".local/share/Trash/files/mod";
  EXPECT_EQ(contents(trashed / "example.com/m@v1.0.0/sub/m.go"), "package m");
  // Every folder of the moved tree can be emptied by its owner.
  for (auto it = fs::recursive_directory_iterator(trashed); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_directory()) {
      EXPECT_NE(it->status().permissions() & fs::perms::owner_write, fs::perms::none) << it->path();
    }
}
