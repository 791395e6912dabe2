#include <gtest/gtest.h>

#include <fcntl.h>

#include "core/common/FileDescriptor.hpp"
#include "core/common/WholeFile.hpp"
#include "support/TempDir.hpp"

using namespace lumereth;
using vantiro_test::TempDir;

TEST(WholeFile, ReadsUpToItsLimitAndNotAByteMore) {
  TempDir dir;
  const auto file = dir.write("state.json", std::string(5000, 'x'));
  EXPECT_EQ(WholeFile::read(file, 5000).bytes, std::string(5000, 'x'));
  const WholeFile over = WholeFile::read(file, 4999);
  EXPECT_EQ(over.status, WholeFile::Status::refused);
  EXPECT_EQ(over.reason, "larger than the limit of 4999 bytes");

  // Kernel files report no size, so the limit has to hold while reading too.
  const WholeFile kernel = WholeFile::read("/proc/self/status", 100);
  EXPECT_EQ(kernel.status, WholeFile::Status::refused) << kernel.bytes.size();
  EXPECT_GT(WholeFile::read("/proc/self/status", 1 << 20).bytes.size(), 100u);

  EXPECT_EQ(WholeFile::read(dir / "missing", 10).status, WholeFile::Status::missing);
  EXPECT_EQ(WholeFile::read(file / "below-a-file", 10).status, WholeFile::Status::missing);
}

TEST(WholeFile, WriteAllReportsTheSystemsReason) {
  TempDir dir;
  const FileDescriptor readOnly(::open(dir.write("f", "").c_str(), O_RDONLY | O_CLOEXEC));
  try {
    writeAll(readOnly.get(), "bytes", "write f");
    FAIL() << "a read-only descriptor took the bytes";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), EBADF);
    EXPECT_NE(std::string(error.what()).find("write f: Bad file descriptor"), std::string::npos) << error.what();
  }
}
