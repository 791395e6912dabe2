#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "AppLog.hpp"
#include "support/TempDir.hpp"

using lumereth::AppLog;
using vantiro_test::readFile;

TEST(AppLog, KeepsOneFullGenerationAndNeverForgesLines) {
  vantiro_test::TempDir dir;
  {
    AppLog log(200);
    ASSERT_TRUE(log.openFile(dir.path()));
    log.line("session=a\nforged line\rmore");
    for (int i = 0; i < 20; ++i) log.line("line " + std::to_string(i));
  }
  const auto current = dir / "vantiro-app.log";
  const std::string text = readFile(current);
  EXPECT_LE(std::filesystem::file_size(current), 200u);
  EXPECT_NE(text.find("line 19\n"), std::string::npos);
  const std::string previous = readFile(dir / "vantiro-app.log.1");
  EXPECT_FALSE(previous.empty());
  EXPECT_LE(previous.size(), 200u);
  for (const std::string& file : {text, previous})
    for (std::size_t start = 0, end; (end = file.find('\n', start)) != std::string::npos; start = end + 1)
      EXPECT_EQ(file[start + 4], '-') << "every line starts with its time stamp: " << file.substr(start, end - start);

  AppLog reopened(200);  // a restart appends to what is there
  ASSERT_TRUE(reopened.openFile(dir.path()));
  reopened.line("after restart");
  EXPECT_NE(readFile(current).find("after restart\n"), std::string::npos);
  EXPECT_LE(std::filesystem::file_size(current), 200u);
}

TEST(AppLog, StaysWithinItsCapWhenTheOlderGenerationCannotBeReplaced) {
  vantiro_test::TempDir dir;
  dir.write("vantiro-app.log.1/occupied", "a folder where the older generation belongs");
  AppLog log(200);
  ASSERT_TRUE(log.openFile(dir.path()));
  for (int i = 0; i < 40; ++i) log.line("line " + std::to_string(i));
  EXPECT_LE(std::filesystem::file_size(dir / "vantiro-app.log"), 200u);
  EXPECT_NE(readFile(dir / "vantiro-app.log").find("line 39\n"), std::string::npos);
}

TEST(AppLog, EscapesControlCharactersOnStandardErrorAndInTheFile) {
  vantiro_test::TempDir dir;
  const auto errors = dir.write("stderr", "");
  lumereth::FileDescriptor errorFile(::open(errors.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  {
    AppLog log(AppLog::defaultCapacity, errorFile.get());
    ASSERT_TRUE(log.openFile(dir.path()));
    log.line("session=\x1b]0;owned\x07 tab\there \xc2\x9b" "2J del\x7f bad\xff");
  }
  const std::string expected = "session=\\x1b]0;owned\\x07 tab\\x09here \\u{9b}2J del\\x7f bad\xef\xbf\xbd\n";
  EXPECT_EQ(readFile(errors), "vantiro-app: " + expected);
  const std::string file = readFile(dir / "vantiro-app.log");
  EXPECT_TRUE(file.ends_with(expected)) << file;
}
