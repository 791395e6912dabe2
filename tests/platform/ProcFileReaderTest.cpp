#include <gtest/gtest.h>

#include <string>

#include "platform/linux/ProcFileReader.hpp"
#include "support/TempDir.hpp"

using namespace lumereth;

TEST(ProcFileReader, ReadsWholeFilesButStopsAtItsBound) {
  vantiro_test::TempDir dir;
  const std::string small(10'000, 's');  // past the first buffer: it grows
  const std::string huge((5u << 20) + 17, 'h');
  dir.write("small", small);
  dir.write("huge", huge);
  const FileDescriptor folder = openDirectory(dir.path().c_str());
  ProcFileReader reader;
  EXPECT_EQ(reader.read(folder.get(), "small"), std::optional<std::string_view>(small));
  const auto bounded = reader.read(folder.get(), "huge");
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->size(), 4u << 20) << "a command line another user chose cannot grow our memory without limit";
  EXPECT_EQ(reader.read(folder.get(), "missing"), std::nullopt);
}
