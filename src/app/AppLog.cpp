#include "AppLog.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>
#include <utility>

#include "core/common/ControlCharacters.hpp"
#include "core/common/WholeFile.hpp"

namespace lumereth {

struct AppLog::State {
  State(std::uint64_t capacityBytes, int errorOutput) : capacity(capacityBytes), standardError(errorOutput) {}

  const std::uint64_t capacity;
  const int standardError;

  // Guards the queue and the flags; never held while writing.
  std::mutex mutex;
  std::condition_variable changed;
  struct Entry {
    std::string time;
    std::string text;
  };
  std::deque<Entry> queue;
  std::uint64_t dropped = 0;
  std::uint64_t queuedTotal = 0;
  std::uint64_t writtenTotal = 0;
  bool closing = false;

  // Touched by openFile before lines flow and by the writer afterwards; the mutex orders the two.
  std::mutex fileMutex;
  std::filesystem::path path;
  FileDescriptor file;
  std::uint64_t size = 0;

  void write(const std::deque<Entry>& entries);
  void rotateIfFull(std::uint64_t incoming);
};

namespace {

// A log line that cannot be written is dropped: there is nowhere left to report it.
void writeLine(int fd, const std::string& bytes) {
  try {
    writeAll(fd, bytes, "log");
  } catch (const std::system_error&) {
  }
}

int openForAppend(const std::filesystem::path& path, int extraFlags = 0) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | extraFlags, 0600);
}

std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

AppLog::AppLog(std::uint64_t capacity, int standardError)
    : state_(std::make_shared<State>(capacity, standardError)), writer_(writerLoop, state_) {}

AppLog::~AppLog() {
  const bool drained = flush(closingWait);
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  state_->changed.notify_all();
  // A writer stuck on an output nobody reads is left behind; it owns its share of the state.
  if (drained) writer_.join();
  else writer_.detach();
}

bool AppLog::openFile(const std::filesystem::path& folder) {
  std::lock_guard lock(state_->fileMutex);
  state_->path = folder / fileName;
  state_->file.reset(openForAppend(state_->path));
  if (!state_->file) return false;
  struct stat info {};
  state_->size = ::fstat(state_->file.get(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  return true;
}

void AppLog::line(std::string_view text) {
  State::Entry entry{timestamp(), escapedControlCharacters(text)};
  bool wake = false;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.size() >= queueCapacity) {
      ++state_->dropped;
      return;
    }
    wake = state_->queue.empty();
    state_->queue.push_back(std::move(entry));
    ++state_->queuedTotal;
  }
  // The writer looks at the queue again after every batch, so only the first line of one needs to
  // wake it: each wake is a system call, and often a switch, on the caller's path.
  if (wake) state_->changed.notify_all();
}

bool AppLog::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  const std::uint64_t target = state_->queuedTotal;
  return state_->changed.wait_for(lock, timeout, [&] { return state_->writtenTotal >= target; });
}

void AppLog::writerLoop(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->changed.wait(lock, [&] { return !state->queue.empty() || state->dropped > 0 || state->closing; });
    if (state->queue.empty() && state->dropped == 0) return;  // closing, and nothing left
    std::deque<State::Entry> batch;
    batch.swap(state->queue);
    const std::uint64_t dropped = std::exchange(state->dropped, 0);
    lock.unlock();
    const std::size_t queued = batch.size();
    if (dropped > 0)
      batch.push_back({timestamp(), std::to_string(dropped) + " log lines were dropped while the output was slow"});
    state->write(batch);
    lock.lock();
    state->writtenTotal += queued;
    state->changed.notify_all();
  }
}

// The file first: it is the record a user looks for later, and standard error may be a pipe that
// nobody reads. A batch goes out in one write per output where the file's cap allows, so a burst of
// lines costs the writer (and the cores it shares with the gate's deciders) a few system calls.
void AppLog::State::write(const std::deque<Entry>& entries) {
  {
    std::lock_guard lock(fileMutex);
    std::string chunk;
    const auto flushChunk = [&] {
      if (!file || chunk.empty()) return;
      writeLine(file.get(), chunk);
      size += chunk.size();
      chunk.clear();
    };
    for (const auto& entry : entries) {
      const std::string line = entry.time + " " + entry.text + "\n";
      if (size + chunk.size() + line.size() > capacity) {
        flushChunk();
        if (file) rotateIfFull(line.size());
      }
      chunk += line;
    }
    flushChunk();
  }
  std::string errorText;
  for (const auto& entry : entries) errorText += "vantiro-app: " + entry.text + "\n";
  writeLine(standardError, errorText);
}

void AppLog::State::rotateIfFull(std::uint64_t incoming) {
  if (size + incoming <= capacity || size == 0) return;
  file.reset();
  std::filesystem::path previous = path;
  previous += ".1";
  std::error_code error;
  std::filesystem::rename(path, previous, error);
  // When ".1" cannot take the old lines (say, a folder has its name), dropping them keeps the
  // cap; appending on would let the file grow without limit.
  file.reset(openForAppend(path, error ? O_TRUNC : 0));
  size = 0;
}

}  // namespace lumereth
