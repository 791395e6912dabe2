#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/cli/CLIEnvironment.hpp"
#include "support/TempDir.hpp"

using namespace lumereth;
using vantiro_test::TempDir;
namespace fs = std::filesystem;

namespace {

fs::path executable(const TempDir& dir, const std::string& relative) {
  const auto path = dir.write(relative, "#!/bin/sh\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

}  // namespace

TEST(CLIEnvironment, ResolvedPathStandardisesThenFollowsLinks) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / "real/sub");
  fs::create_directory_symlink(root / "real", root / "link");
  EXPECT_EQ(CLIEnvironment::resolvedPath("link/./sub/../sub", root), root / "real/sub");
  EXPECT_EQ(CLIEnvironment::resolvedPath((root / "link/missing").string(), "/elsewhere"), root / "real/missing");
  EXPECT_EQ(CLIEnvironment::resolvedPath("/no/such/../path", root), fs::path("/no/path"));
}

TEST(CLIEnvironment, FindsTheToolTheShellWouldRun) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  executable(dir, "cwd/vantiro");
  executable(dir, "late/vantiro");
  fs::create_directories(root / "opt");

  // Searched in order: /opt, then the empty entry (the current folder), then /late.
  const std::string search = (root / "opt").string() + "::" + (root / "late").string();
  EXPECT_EQ(CLIEnvironment::toolExecutableURL("vantiro", root / "cwd", search), root / "cwd/vantiro");
  executable(dir, "opt/vantiro");
  EXPECT_EQ(CLIEnvironment::toolExecutableURL("vantiro", root / "cwd", search), root / "opt/vantiro");
  EXPECT_EQ(CLIEnvironment::toolExecutableURL("vantiro", root / "none", (root / "late").string()),
            root / "late/vantiro");

  // No match and no search path both fall back to the current folder.
  EXPECT_EQ(CLIEnvironment::toolExecutableURL("vantiro", root / "x", (root / "nowhere").string()), root / "x/vantiro");
  EXPECT_EQ(CLIEnvironment::toolExecutableURL("vantiro", root / "x", std::nullopt), root / "x/vantiro");

  // A path in the first argument is used as given; a link leads to its target's folder.
  executable(dir, "bundle/Contents/vantiro");
  fs::create_directories(root / "bin");
  fs::create_symlink(root / "bundle/Contents/vantiro", root / "bin/vantiro");
  EXPECT_EQ(CLIEnvironment::toolExecutableURL("../bin/vantiro", root / "cwd", std::nullopt),
            root / "bundle/Contents/vantiro");
  EXPECT_EQ(CLIEnvironment::toolExecutableURL("vantiro", root, (root / "bin").string()),
            root / "bundle/Contents/vantiro");
}
