#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <fstream>
#include <functional>

#include "platform/linux/LinuxCommandRunner.hpp"
#include "platform/linux/LinuxFileSystemProbe.hpp"
#include "support/TempDir.hpp"
#include "support/Thrown.hpp"

using namespace lumereth;
using vantiro_test::TempDir;
namespace fs = std::filesystem;

namespace {

std::uint64_t blocksOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

void writeBytes(const fs::path& path, std::size_t bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

void setModified(const fs::path& path, double secondsSince1970) {
  const auto whole = static_cast<time_t>(secondsSince1970);
  const timespec times[2] = {{0, UTIME_OMIT},
                             {whole, static_cast<long>((secondsSince1970 - static_cast<double>(whole)) * 1e9)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

/// Takes away, on this thread only, root's power to read any folder, so permission tests mean
/// the same as root; threads this thread starts meanwhile (a probe's pool) inherit it.
class WithoutFileAccessOverride {
 public:
  WithoutFileAccessOverride() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    restore_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutFileAccessOverride() {
    if (restore_) ::syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool restore_ = false;
};

/// A small tree: files of several sizes, a hard link, a link to "/" and a link to a folder.
struct SampleTree {
  TempDir dir;
  fs::path root = dir / "tree";
  std::uint64_t expected = 0;

  SampleTree() {
    writeBytes(root / "a.bin", 100000);
    writeBytes(root / "sub/deeper/b.bin", 5000);
    writeBytes(root / ".hidden/c", 70000);
    for (int i = 0; i < 50; ++i) writeBytes(root / ("wide/d" + std::to_string(i % 7)) / ("f" + std::to_string(i)), 3000);
    fs::create_hard_link(root / "a.bin", root / "sub/a-again.bin");
    fs::create_symlink("/", root / "sub/to-root");
    fs::create_directory_symlink(root / "wide", root / "wide-link");
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.path().filename() == "a-again.bin") continue;  // the same blocks as a.bin
      expected += blocksOf(e.path());
    }
    expected += blocksOf(root);
  }
};

}  // namespace

TEST(LinuxFileSystemProbe, AllocatedSizeCountsBlocksOnceAndFollowsNoLink) {
  SampleTree tree;
  for (const std::size_t threads : {1, 2, 8}) {
    LinuxFileSystemProbe probe(threads);
    std::optional<FileSearchWarning> skipped = FileSearchWarning{};
    EXPECT_EQ(probe.allocatedSize(tree.root, &skipped), tree.expected) << threads << " threads";
    EXPECT_EQ(skipped, std::nullopt);
    EXPECT_EQ(probe.allocatedSize(tree.root / "a.bin"), blocksOf(tree.root / "a.bin"));
    // A link as the root is measured as itself, not as its target.
    EXPECT_EQ(probe.allocatedSize(tree.root / "wide-link"), blocksOf(tree.root / "wide-link"));
  }
  // Several walks at once share the pool and keep their own counts.
  LinuxFileSystemProbe probe(2);
  std::vector<std::thread> askers;
  std::atomic<int> right = 0;
  for (int i = 0; i < 4; ++i)
    askers.emplace_back([&] { right += probe.allocatedSize(tree.root) == tree.expected; });
  for (auto& t : askers) t.join();
  EXPECT_EQ(right.load(), 4);

  LinuxCommandRunner runner;
  const auto du = runner.run(CommandInvocation("du", {"-s", "-x", "-B1", tree.root.string()}, std::nullopt, 10, {}));
  EXPECT_EQ(du.standardOutput.substr(0, du.standardOutput.find('\t')), std::to_string(tree.expected));
}

TEST(LinuxFileSystemProbe, MissingRootThrowsWithTheSystemsMessage) {
  TempDir dir;
  LinuxFileSystemProbe probe(2);
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { probe.allocatedSize(dir / "gone"); },
           [&] { probe.newestModification(dir / "gone", {}); },
           [&] { probe.children(dir / "gone"); },
       }) {
    const auto error = vantiro_test::thrown<FileSystemProbeError>(call);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->path(), dir / "gone");
    EXPECT_EQ(error->description(), "No such file or directory");
  }
  EXPECT_FALSE(probe.exists(dir / "gone"));
  EXPECT_EQ(probe.info(dir / "gone"), std::nullopt);
}

TEST(LinuxFileSystemProbe, ListsEntriesAsThemselves) {
  TempDir dir;
  writeBytes(dir / "folder/.hidden", 1);
  fs::create_directory(dir / "folder/sub");
  fs::create_symlink(dir / "folder/sub", dir / "folder/link");
  fs::create_symlink(dir / "nowhere", dir / "folder/dangling");
  setModified(dir / "folder/.hidden", 1'000'000'000);

  LinuxFileSystemProbe probe(1);
  auto entries = probe.children(dir / "folder");
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.url < b.url; });
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], (FileInfo{dir / "folder/.hidden", false, false, dateFromSeconds(1'000'000'000)}));
  EXPECT_EQ(entries[1].url, dir / "folder/dangling");
  EXPECT_TRUE(entries[1].isSymlink);
  EXPECT_EQ(entries[2].url, dir / "folder/link");
  EXPECT_TRUE(entries[2].isSymlink);
  EXPECT_FALSE(entries[2].isDirectory);
  EXPECT_EQ(entries[3].url, dir / "folder/sub");
  EXPECT_TRUE(entries[3].isDirectory);

  EXPECT_TRUE(probe.exists(dir / "folder/dangling"));
  EXPECT_EQ(probe.info(dir / "folder/.hidden"), entries[0]);
  EXPECT_TRUE(probe.info(dir / "folder/link")->isSymlink);
  EXPECT_THROW(probe.children(dir / "folder/.hidden"), FileSystemProbeError);
}

TEST(LinuxFileSystemProbe, NewestModificationSkipsNamedFoldersAndFollowsNoLink) {
  TempDir dir;
  const auto root = dir / "project";
  writeBytes(root / "src/main.c", 10);
  writeBytes(root / "node_modules/pkg/index.js", 10);
  writeBytes(root / "deep/er/still/file", 10);
  fs::create_symlink("/", root / "to-root");
  for (const auto& e : fs::recursive_directory_iterator(root)) setModified(e.path(), 1000);
  setModified(root / "deep/er/still/file", 5000.5);
  setModified(root / "node_modules/pkg/index.js", 9000);
  setModified(root, 99999);  // the root itself is not below itself

  LinuxFileSystemProbe probe(3);
  EXPECT_EQ(probe.newestModification(root, {"node_modules", "other"}), dateFromSeconds(5000.5));
  EXPECT_EQ(probe.newestModification(root, {}), dateFromSeconds(9000));
  EXPECT_EQ(probe.newestModification(root / "src/main.c", {}), std::nullopt);
  fs::create_directory(dir / "empty");
  EXPECT_EQ(probe.newestModification(dir / "empty", {}), std::nullopt);
}

TEST(LinuxFileSystemProbe, UnreadableFoldersAreSkippedAndReported) {
  SampleTree tree;
  const auto locked = tree.root / "sub/locked";
  writeBytes(locked / "inside", 50000);
  fs::create_directory(tree.root / "wide/also-locked");
  ::chmod(locked.c_str(), 0);
  ::chmod((tree.root / "wide/also-locked").c_str(), 0);
  const auto expected = tree.expected + blocksOf(locked) + blocksOf(tree.root / "wide/also-locked");

  const WithoutFileAccessOverride asAnyUser;
  LinuxFileSystemProbe probe(2);
  std::optional<FileSearchWarning> skipped;
  EXPECT_EQ(probe.allocatedSize(tree.root, &skipped), expected);
  ::chmod(locked.c_str(), 0700);
  ::chmod((tree.root / "wide/also-locked").c_str(), 0700);
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->count, 2);
  EXPECT_TRUE(skipped->firstPath == locked.string() || skipped->firstPath == (tree.root / "wide/also-locked").string())
      << skipped->firstPath;
  EXPECT_EQ(skipped->firstError, "Permission denied");
}

TEST(LinuxFileSystemProbe, StaysOnTheRootsFileSystem) {
  SampleTree tree;
  struct Case {
    const char* name;
    bool filled;
    std::function<int(const fs::path&)> mount;
  } cases[] = {
      {"another file system", true, [](const fs::path& at) { return ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=4m"); }},
      {"a bind mount of the same one", false,
       [&](const fs::path& at) { return ::mount((tree.root / "wide").c_str(), at.c_str(), nullptr, MS_BIND, nullptr); }},
  };
  const auto at = tree.root / "sub/mounted";
  fs::create_directory(at);
  for (const auto& c : cases) {
    if (c.mount(at) != 0) GTEST_SKIP() << "cannot mount here (" << std::strerror(errno) << ")";
    if (c.filled) writeBytes(at / "big", 1 << 20);
    LinuxFileSystemProbe probe(2);
    const auto size = probe.allocatedSize(tree.root);
    ::umount2(at.c_str(), MNT_DETACH);
    // Neither the mount point nor anything below it counts.
    EXPECT_EQ(size, tree.expected) << c.name;
  }
}

TEST(LinuxFileSystemProbe, FindsLargeFilesWithTheSearchsExclusions) {
  TempDir dir;
  const auto root = dir / "home";
  for (const char* path : {"exact", "big/inner", ".hidden/top", "visible/.hidden/deep", "skipRoot/x", "deeper/skipRoot/x",
                           "node_modules/x", "cache-old/x", "Thing.BUNDLE/x", "excluded/x", "kept/excluded/x", "big/excluded.name"})
    writeBytes(root / path, 8192);
  writeBytes(root / "small", 100);
  fs::create_symlink(root / "exact", root / "link-to-big");
  const auto threshold = blocksOf(root / "exact");
  ASSERT_GT(threshold, blocksOf(root / "small"));

  SizedFileSearchOptions options;
  options.excludedPaths = {(root / "excluded").string()};
  options.excludedDirectoryNames = {"node_modules"};
  options.excludedDirectoryPrefixes = {"cache-"};
  options.excludedDirectoryExtensions = {"bundle"};
  options.excludedFileNames = {"excluded.name"};
  options.skippedRootDirectoryNames = {"skipRoot"};
  options.skipsHiddenRootDirectories = true;

  LinuxFileSystemProbe probe(2);
  auto result = probe.files(threshold, root / "", options);
  std::vector<std::string> found;
  for (const auto& f : result.files) {
    found.push_back(f.file.url.lexically_relative(root).string());
    EXPECT_EQ(f.allocatedBytes, threshold);
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"big/inner", "deeper/skipRoot/x", "exact", "kept/excluded/x", "visible/.hidden/deep"}));
  EXPECT_EQ(result.warning, std::nullopt);

  options.excludedPaths = {root.string() + "/"};
  EXPECT_TRUE(probe.files(threshold, root, options).files.empty());
}
