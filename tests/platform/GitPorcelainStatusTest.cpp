#include <gtest/gtest.h>

#include "platform/linux/GitPorcelainStatus.hpp"

using namespace lumereth;
using namespace std::string_literals;

TEST(GitPorcelainStatus, ReadsHeadersAndCountsEntries) {
  struct Case {
    const char* name;
    std::string output;
    std::optional<GitPorcelainStatus> expected;
  } cases[] = {
      {"clean with upstream",
       "# branch.oid 1234\0# branch.head main\0# branch.upstream origin/main\0# branch.ab +0 -3\0"s,
       GitPorcelainStatus{0, 0, "main", true, 0}},
      {"every kind of entry, a rename's second path and an ignored file",
       "# branch.oid 1234\0# branch.head feature/x\0# branch.ab +2 -0\0# stash 4\0"
       "1 .M N... 100644 100644 100644 aa bb a file.txt\0"
       "2 R. N... 100644 100644 100644 aa bb R100 new name\0old name\0"
       "u UU N... 100644 100644 100644 100644 aa bb cc both\0"
       "? untracked dir/\0! ignored\0"s,
       GitPorcelainStatus{4, 4, "feature/x", true, 2}},
      {"detached, no upstream", "# branch.oid 1234\0# branch.head (detached)\0"s,
       GitPorcelainStatus{0, 0, std::nullopt, true, std::nullopt}},
      {"no commit yet, last record unterminated", "# branch.oid (initial)\0# branch.head main\0? a"s,
       GitPorcelainStatus{1, 0, "main", false, std::nullopt}},
      {"unknown headers are fine", "# branch.head main\0# something.new 1\0"s,
       GitPorcelainStatus{0, 0, "main", true, std::nullopt}},
      {"empty", "", std::nullopt},
      {"no branch head", "? a\0"s, std::nullopt},
      {"empty branch head", "# branch.head \0"s, std::nullopt},
      {"unknown record", "# branch.head main\0X what\0"s, std::nullopt},
      {"rename without its original path", "# branch.head main\0002 R. N... x y z\0"s, std::nullopt},
      {"negative stash", "# branch.head main\0# stash -1\0"s, std::nullopt},
      {"ahead count with junk", "# branch.head main\0# branch.ab +1x -0\0"s, std::nullopt},
      {"ahead without behind", "# branch.head main\0# branch.ab +1\0"s, std::nullopt},
      {"huge count", "# branch.head main\0# stash 99999999999999999999\0"s, std::nullopt},
      {"plain text, not -z output", "# branch.head main\n? a\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseGitPorcelainStatus(c.output), c.expected) << c.name;
}
