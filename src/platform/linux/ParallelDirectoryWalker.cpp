#include "platform/linux/ParallelDirectoryWalker.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

namespace lumereth {

namespace {
constexpr std::size_t kBufferBytes = 64 * 1024;
}  // namespace

struct ParallelDirectoryWalker::Walk {
  WalkVisitor& visitor;
  std::uint64_t rootDevice;
  std::size_t pending = 0;  ///< guarded by the walker's mutex
  std::condition_variable done;
};

struct ParallelDirectoryWalker::Task {
  Walk* walk;
  /// The parent folder, kept open until every child task has opened itself relative to it.
  std::shared_ptr<const FileDescriptor> parent;
  std::string name;
  std::string path;
  /// What the parent's listing said this folder is; the folder opened must be the same one.
  std::uint64_t device;
  std::uint64_t inode;
  /// Only for the root, opened by the caller.
  FileDescriptor opened;
};

ParallelDirectoryWalker::ParallelDirectoryWalker(std::size_t threads) : threadCount_(std::max<std::size_t>(threads, 1)) {}

ParallelDirectoryWalker::~ParallelDirectoryWalker() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void ParallelDirectoryWalker::walk(FileDescriptor root, const EntryStat& rootStat, const std::string& rootPath,
                                   WalkVisitor& visitor) {
  Walk walk{visitor, rootStat.device, 0, {}};
  std::unique_lock lock(mutex_);
  if (threads_.empty())
    for (std::size_t i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { work(); });
  walk.pending = 1;
  stack_.push_back(Task{&walk, nullptr, {}, rootPath, rootStat.device, rootStat.inode, std::move(root)});
  wake_.notify_one();
  walk.done.wait(lock, [&] { return walk.pending == 0; });
}

void ParallelDirectoryWalker::work() {
  std::vector<char> buffer(kBufferBytes);
  std::vector<WalkEntry> entries;
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return stopping_ || !stack_.empty(); });
    if (stack_.empty()) return;
    Task task = std::move(stack_.back());
    stack_.pop_back();
    lock.unlock();
    try {
      read(task, buffer, entries);
    } catch (...) {
      // Out of memory for the listing: the folder is left out like an unreadable one.
      task.walk->visitor.skipped(task.path, ENOMEM);
    }
    lock.lock();
    finished(*task.walk, 0);
  }
}

void ParallelDirectoryWalker::finished(Walk& walk, std::size_t added) {
  walk.pending += added;
  if (added == 0 && --walk.pending == 0) walk.done.notify_all();
}

void ParallelDirectoryWalker::read(Task& task, std::vector<char>& buffer, std::vector<WalkEntry>& entries) {
  auto& visitor = task.walk->visitor;
  auto folder = std::make_shared<FileDescriptor>(
      task.opened ? std::move(task.opened)
                  : FileDescriptor(::openat(task.parent->get(), task.name.c_str(),
                                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
  task.parent.reset();
  if (!*folder) return visitor.skipped(task.path, errno);
  struct stat st {};
  if (::fstat(folder->get(), &st) != 0) return visitor.skipped(task.path, errno);
  const auto device = (static_cast<std::uint64_t>(major(st.st_dev)) << 32) | minor(st.st_dev);
  // Renamed or mounted over between the listing and the opening: not the folder we were sent to.
  if (device != task.device || st.st_ino != task.inode) return visitor.skipped(task.path, ESTALE);

  std::vector<Task> children;
  int statError = 0;
  while (true) {
    const long used = readDirectoryChunk(folder->get(), buffer);
    if (used < 0) return visitor.skipped(task.path, static_cast<int>(-used));
    if (used == 0) break;
    entries.clear();
    forEachEntry(std::span<const char>(buffer.data(), static_cast<std::size_t>(used)),
                 [&](std::string_view name, unsigned char) {
                   WalkEntry entry{name, {}, false, false};
                   // An entry removed since the listing is simply no longer there; any other failure
                   // (a folder we may list but not search) makes the folder count as unreadable.
                   if (const int error = statEntry(folder->get(), name.data(), entry.stat)) {
                     if (error != ENOENT && statError == 0) statError = error;
                     return;
                   }
                   entry.otherFileSystem = entry.stat.device != task.walk->rootDevice || entry.stat.isMountRoot;
                   entries.push_back(entry);
                 });
    visitor.visit(task.path, entries);
    for (const auto& e : entries) {
      if (!e.descend || !e.stat.isDirectory || e.otherFileSystem) continue;
      children.push_back(Task{task.walk, folder, std::string(e.name),
                              task.path == "/" ? "/" + std::string(e.name) : task.path + "/" + std::string(e.name),
                              e.stat.device, e.stat.inode, {}});
    }
    // Handing the children over a chunk at a time keeps the other threads busy in wide folders.
    if (!children.empty()) {
      const std::lock_guard lock(mutex_);
      finished(*task.walk, children.size());
      for (auto& c : children) stack_.push_back(std::move(c));
      wake_.notify_all();
      children.clear();
    }
  }
  if (statError != 0) visitor.skipped(task.path, statError);
}

}  // namespace lumereth
