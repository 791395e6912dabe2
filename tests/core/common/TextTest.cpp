#include <gtest/gtest.h>

#include "core/common/Saturating.hpp"
#include "core/common/Text.hpp"

using namespace lumereth;

TEST(Text, LastPathComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/node", "node"}, {"node", "node"}, {"/a/b/", "b"}, {"/", "/"}, {"", ""}, {"//", "/"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(lastPathComponent(in), out) << in;
}

TEST(Text, SanitizedUTF8ReplacesInvalidSequences) {
  EXPECT_EQ(sanitizedUTF8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(sanitizedUTF8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(sanitizedUTF8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(sanitizedUTF8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

TEST(Saturating, BytesFromDouble) {
  EXPECT_EQ(bytesFromDouble(std::nan("")), 0u);
  EXPECT_EQ(bytesFromDouble(-3), 0u);
  EXPECT_EQ(bytesFromDouble(2.5), 3u);
  EXPECT_EQ(bytesFromDouble(1e30), kMaxBytes);
  EXPECT_EQ(saturatingAdd(kMaxBytes, 1), kMaxBytes);
  EXPECT_EQ(saturatingSub(1, 2), 0u);
}
