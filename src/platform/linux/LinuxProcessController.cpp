#include "platform/linux/LinuxProcessController.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/linux/ProcFileReader.hpp"
#include "platform/linux/ProcfsParsing.hpp"

namespace lumereth {

namespace {

int pidfdOpen(std::int32_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u));
#else
  errno = ENOSYS;
  return -1;
#endif
}

int pidfdSendSignal(int pidfd, int signal) {
#ifdef SYS_pidfd_send_signal
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
#else
  errno = ENOSYS;
  return -1;
#endif
}

std::optional<std::int64_t> readBootTime(const std::string& procRoot) {
  std::ifstream file(procRoot + "/stat", std::ios::binary);
  if (!file) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return procfs::parseKernelStat(text).bootTime;
}

}  // namespace

/// A process as pinned: through its pidfd, through its PID with the start time checked before
/// every use (no pidfds on this system), or already gone.
class LinuxProcessController::PinnedProcess final : public ProcessHandle {
 public:
  enum class Mode { pidfd, pid, gone };

  PinnedProcess(const LinuxProcessController& controller, std::int32_t pid, Mode mode, FileDescriptor pidfd,
                std::optional<Date> startTime)
      : controller_(controller), pid_(pid), mode_(mode), pidfd_(std::move(pidfd)), startTime_(startTime) {}

  bool isRunning() const override {
    switch (mode_) {
      case Mode::gone: return false;
      case Mode::pid: return stillTheSame();
      case Mode::pidfd: {
        // A pidfd turns readable once its process has exited, zombie included.
        pollfd entry{pidfd_.get(), POLLIN, 0};
        int ready = 0;
        while ((ready = ::poll(&entry, 1, 0)) < 0 && errno == EINTR) {}
        return ready == 0;
      }
    }
    return false;
  }
  void terminate() override { send(SIGTERM); }
  void forceKill() override { send(SIGKILL); }

 private:
  void send(int signal) const {
    if (mode_ == Mode::gone || (mode_ == Mode::pid && !stillTheSame())) throw ProcessSignalError::noSuchProcess();
    controller_.deliver(pid_, pidfd_.get(), signal);
  }
  bool stillTheSame() const {
    if (!controller_.isRunning(pid_)) return false;
    if (!startTime_) return true;
    const auto stat = controller_.readStat(pid_);
    return stat && controller_.startsAt(*stat, *startTime_);
  }

  const LinuxProcessController& controller_;
  std::int32_t pid_;
  Mode mode_;
  FileDescriptor pidfd_;
  std::optional<Date> startTime_;
};

LinuxProcessController::LinuxProcessController(std::filesystem::path procRoot)
    : procRoot_(procRoot.string()),
      ownPID_(static_cast<std::int32_t>(::getpid())),
      ownUserID_(static_cast<std::uint32_t>(::getuid())),
      bootTime_(readBootTime(procRoot_)),
      ticksPerSecond_([] {
        const long ticks = ::sysconf(_SC_CLK_TCK);
        return ticks > 0 ? static_cast<double>(ticks) : 100.0;
      }()) {}

std::string_view LinuxProcessController::readFile(std::int32_t pid, const char* name,
                                                 std::array<char, 4096>& buffer) const {
  if (pid <= 0) return {};
  // One small read into the caller's stack: called several times for every gate request.
  std::array<char, 32> digits{};
  const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), pid);
  std::string path;
  path.reserve(procRoot_.size() + 32);
  path.append(procRoot_).append("/").append(digits.data(), end).append("/").append(name);
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return {};
  std::size_t length = 0;
  while (length < buffer.size()) {
    const ssize_t n = ::read(fd.get(), buffer.data() + length, buffer.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    length += static_cast<std::size_t>(n);
  }
  return std::string_view(buffer.data(), length);
}

std::optional<LinuxProcessController::StatState> LinuxProcessController::readStat(std::int32_t pid) const {
  std::array<char, 4096> buffer{};
  const auto stat = procfs::parseProcessStat(readFile(pid, "stat", buffer));
  if (!stat) return std::nullopt;
  return StatState{stat->state, stat->ppid, stat->startTicks};
}

bool LinuxProcessController::isServiceUnit(std::int32_t pid) const {
  std::array<char, 4096> buffer{};
  return procfs::isOwnUserService(readFile(pid, "cgroup", buffer));
}

std::optional<Date> LinuxProcessController::startDate(const StatState& stat) const {
  if (!bootTime_) return std::nullopt;
  return dateFromSeconds(static_cast<double>(*bootTime_) + static_cast<double>(stat.startTicks) / ticksPerSecond_);
}

bool LinuxProcessController::startsAt(const StatState& stat, Date expected) const {
  // The kernel records starts in clock ticks, and the boot time both sides add is whole seconds
  // that a stepped clock can move between the sampler's reading and ours: allow one second and
  // half a tick. A listed leftover whose PID was reused by a process started within that second
  // is not a case worth a false "gone", which would leave the leftover running.
  const auto actual = startDate(stat);
  return actual && std::abs(secondsBetween(*actual, expected)) < 1.0 + 0.5 / ticksPerSecond_;
}

std::optional<Date> LinuxProcessController::startTime(std::int32_t pid) const {
  const auto stat = readStat(pid);
  if (!stat) return std::nullopt;
  return startDate(*stat);
}

std::optional<std::int32_t> LinuxProcessController::parentPID(std::int32_t pid) const {
  const auto stat = readStat(pid);
  if (!stat || procfs::hasExited(stat->state)) return std::nullopt;
  return stat->ppid;
}

bool LinuxProcessController::isRunning(std::int32_t pid) const {
  // kill(pid, 0) with pid 0 or below would address process groups.
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  // The PID exists (perhaps another user's); it still runs unless only its zombie is left. Without
  // a readable /proc entry kill's answer stands.
  const auto stat = readStat(pid);
  return !stat || !procfs::hasExited(stat->state);
}

void LinuxProcessController::terminate(std::int32_t pid) { deliver(pid, -1, SIGTERM); }

void LinuxProcessController::forceKill(std::int32_t pid) { deliver(pid, -1, SIGKILL); }

std::unique_ptr<ProcessHandle> LinuxProcessController::pin(std::int32_t pid, std::optional<Date> startTime) {
  using Mode = PinnedProcess::Mode;
  const auto make = [&](Mode mode, FileDescriptor pidfd = {}) {
    return std::make_unique<PinnedProcess>(*this, pid, mode, std::move(pidfd), startTime);
  };
  // Never signalled anyway (deliver refuses them); nothing to pin.
  if (pid < 2 || pid == ownPID_) return make(Mode::pid);

  FileDescriptor pidfd(pidfdOpen(pid));
  Mode mode = Mode::pidfd;
  if (!pidfd.valid()) {
    // ESRCH: no such process; EINVAL: a thread, not a process.
    if (errno == ESRCH || errno == EINVAL) return make(Mode::gone);
    mode = Mode::pid;  // ENOSYS, or a sandbox that refuses pidfds
  } else if (pidfdSendSignal(pidfd.get(), 0) != 0 && errno == ENOSYS) {
    mode = Mode::pid;
    pidfd = FileDescriptor();
  }

  // The pidfd holds whichever process had the PID when it was opened. That process is the
  // expected one when the PID, read afterwards, still shows the expected start: a process keeps
  // its PID from birth until it is reaped.
  const auto stat = readStat(pid);
  if (stat && procfs::hasExited(stat->state)) return make(Mode::gone);
  if (startTime && !(stat && startsAt(*stat, *startTime))) return make(Mode::gone);
  return make(mode, std::move(pidfd));
}

void LinuxProcessController::deliver(std::int32_t pid, int pidfd, int signal) const {
  if (pid < 2 || pid == ownPID_) throw ProcessSignalError::refused();
  const int result = pidfd >= 0 ? pidfdSendSignal(pidfd, signal) : ::kill(pid, signal);
  if (result != 0) throw signalErrorFor(errno);
}

ProcessSignalError signalErrorFor(int errorNumber) {
  switch (errorNumber) {
    case EPERM: return ProcessSignalError::notPermitted();
    case ESRCH: return ProcessSignalError::noSuchProcess();
    default: return ProcessSignalError::other(errorNumber);
  }
}

}  // namespace lumereth
