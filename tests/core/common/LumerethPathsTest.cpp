#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "core/common/LumerethPaths.hpp"

using namespace lumereth;

TEST(LumerethPaths, GateSocketIsTheOverrideOrTheSupportFolders) {
  const std::filesystem::path expectedDefault = "/home/u/Library/Application Support/Vantiro/gate.sock";
  EXPECT_EQ(GateSocketPath::resolvedURL({{"HOME", "/home/u"}}), expectedDefault);
  EXPECT_EQ(GateSocketPath::resolvedURL({{"HOME", "/home/u/"}}), expectedDefault);
  EXPECT_EQ(GateSocketPath::resolvedURL({{"HOME", "/home/u"}, {"VANTIRO_GATE_SOCKET", ""}}), expectedDefault);
  EXPECT_EQ(GateSocketPath::resolvedURL({{"HOME", "/home/u"}, {"VANTIRO_GATE_SOCKET", "/run/g.sock"}}), "/run/g.sock");
  EXPECT_EQ(GateSocketPath::resolvedURL({{"VANTIRO_GATE_SOCKET", "rel/g.sock"}}),
            std::filesystem::current_path() / "rel/g.sock");
  EXPECT_EQ(GateSocketPath::defaultURL({}, "/h", "/tmp"), "/h/Library/Application Support/Vantiro/gate.sock");
  EXPECT_EQ(GateSocketPath::defaultURL({}, "/h", {}).parent_path(), LumerethPaths::supportDirectory("/h"));
  EXPECT_EQ(LumerethPaths::legacySupportDirectory("/home/u"), "/home/u/Library/Application Support/Lumereth");
}

TEST(LumerethPaths, HomeIsAnAbsoluteHOMEElseThePasswordDatabase) {
  EXPECT_EQ(LumerethPaths::homeDirectory({{"HOME", "/home/u/./x/../"}}), "/home/u");
  EXPECT_EQ(LumerethPaths::homeDirectory({{"HOME", "/"}}), "/");
  std::filesystem::path fromDatabase;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
    fromDatabase = std::filesystem::path(entry->pw_dir).lexically_normal();
  for (const Environment& environment : {Environment{}, Environment{{"HOME", "relative/home"}}, Environment{{"HOME", ""}}})
    EXPECT_EQ(LumerethPaths::homeDirectory(environment), fromDatabase);
}
