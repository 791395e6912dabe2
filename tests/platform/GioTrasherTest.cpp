#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/linux/GioTrasher.hpp"
#include "support/TempDir.hpp"

using namespace lumereth;
using vantiro_test::TempDir;
namespace fs = std::filesystem;

namespace {

/// GIO reads the home folder once per process, so each move runs in a child that has the test's
/// home from the start. The child's error message (empty on success) comes back through a pipe.
std::string moveInChild(const fs::path& home, const fs::path& item) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeEnds[0]);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    std::string message;
    try {
      GioTrasher().moveToTrash(item);
    } catch (const TrashError& error) {
      message = "error: " + error.description();
    }
    (void)!::write(pipeEnds[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return message;
}

}  // namespace

TEST(GioTrasher, MovesItemsIntoTheHomeTrashWithRestoreRecords) {
  TempDir dir;
  const auto home = dir / "home";
  const auto trash = home / ".local/share/Trash";
  const auto file = dir.write("home/work/same", "one");
  const auto folder = dir / "home/work/a folder";
  dir.write("home/work/a folder/inside", "two");

  EXPECT_EQ(moveInChild(home, file), "");
  EXPECT_EQ(moveInChild(home, folder), "");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(vantiro_test::readFile(trash / "files/same"), "one");
  EXPECT_EQ(vantiro_test::readFile(trash / "files/a folder/inside"), "two");

  const auto record = vantiro_test::readFile(trash / "info/a folder.trashinfo");
  EXPECT_TRUE(record.starts_with("[Trash Info]\nPath=" + (dir / "home/work/a%20folder").string() + "\nDeletionDate="))
      << record;
  // DeletionDate=YYYY-MM-DDThh:mm:ss
  const auto date = record.substr(record.find("DeletionDate=") + 13, 19);
  EXPECT_EQ(date.size(), 19u);
  EXPECT_EQ(date[10], 'T');

  // A second item of the same name keeps the first and gets a name of its own.
  dir.write("home/work/same", "second");
  EXPECT_EQ(moveInChild(home, dir / "home/work/same"), "");
  EXPECT_EQ(vantiro_test::readFile(trash / "files/same"), "one");
  int sameNamed = 0;
  for (const auto& e : fs::directory_iterator(trash / "files"))
    if (e.path().filename().string().starts_with("same")) ++sameNamed;
  EXPECT_EQ(sameNamed, 2);
}

TEST(GioTrasher, FailureCarriesGIOsMessage) {
  TempDir dir;
  const auto message = moveInChild(dir / "home", dir / "missing");
  EXPECT_TRUE(message.starts_with("error: ")) << message;
  EXPECT_GT(message.size(), 8u);
}
