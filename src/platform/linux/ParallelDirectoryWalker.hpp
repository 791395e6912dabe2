// Walks directory trees on a small fixed pool of threads, each reading one directory at a time, so
// no more directories are read at once than the pool has threads, however many walks run together.
// Every step goes through openat/statx relative to the parent's descriptor with O_NOFOLLOW and
// checks that the folder opened is the one listed: a link or a mount swapped in is never entered.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/common/FileDescriptor.hpp"
#include "platform/linux/DirectoryEntries.hpp"

namespace lumereth {

/// One entry as a visitor sees it.
struct WalkEntry {
  std::string_view name;
  EntryStat stat;
  /// On another file system than the walk's root, or a mount point: never descended.
  bool otherFileSystem = false;
  /// Set by the visitor for the directories to walk into.
  bool descend = false;
};

/// Receives a walk's findings. Called from the pool's threads, several at once.
class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  /// A run of entries of the folder at `directoryPath`; the names are valid during the call.
  virtual void visit(const std::string& directoryPath, std::span<WalkEntry> entries) = 0;
  /// A folder below the root that vanished, changed or could not be read, with the errno value.
  virtual void skipped(const std::string& directoryPath, int error) = 0;
};

class ParallelDirectoryWalker {
 public:
  explicit ParallelDirectoryWalker(std::size_t threads);
  ~ParallelDirectoryWalker();
  ParallelDirectoryWalker(const ParallelDirectoryWalker&) = delete;
  ParallelDirectoryWalker& operator=(const ParallelDirectoryWalker&) = delete;

  /// Walks below the open folder `root` (whose own statx is `rootStat`) and returns when every
  /// folder has been read. The root itself is not visited.
  void walk(FileDescriptor root, const EntryStat& rootStat, const std::string& rootPath, WalkVisitor& visitor);

 private:
  struct Walk;
  struct Task;
  void work();
  void read(Task& task, std::vector<char>& buffer, std::vector<WalkEntry>& entries);
  void finished(Walk& walk, std::size_t added);

  std::size_t threadCount_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Task> stack_;  ///< last in, first out: the walk stays deep and holds few descriptors
  bool stopping_ = false;
  std::vector<std::thread> threads_;  ///< started with the first walk
};

}  // namespace lumereth
