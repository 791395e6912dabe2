#include "platform/linux/LinuxProcessController.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include "platform/linux/ProcFileReader.hpp"
#include "platform/linux/ProcfsParsing.hpp"

namespace lumereth {

LinuxProcessController::LinuxProcessController(std::filesystem::path procRoot)
    : procRoot_(procRoot.string()), ownPID_(static_cast<std::int32_t>(::getpid())) {}

std::optional<LinuxProcessController::StatState> LinuxProcessController::readStat(std::int32_t pid) const {
  if (pid <= 0) return std::nullopt;
  // One small read into the stack: called several times for every gate request.
  std::array<char, 32> digits{};
  const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), pid);
  std::string path;
  path.reserve(procRoot_.size() + 20);
  path.append(procRoot_).append("/").append(digits.data(), end).append("/stat");
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::array<char, 4096> buffer{};
  std::size_t length = 0;
  while (length < buffer.size()) {
    const ssize_t n = ::read(fd.get(), buffer.data() + length, buffer.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    length += static_cast<std::size_t>(n);
  }
  const auto stat = procfs::parseProcessStat(std::string_view(buffer.data(), length));
  if (!stat) return std::nullopt;
  return StatState{stat->state, stat->ppid};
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

void LinuxProcessController::terminate(std::int32_t pid) { deliver(pid, SIGTERM); }

void LinuxProcessController::forceKill(std::int32_t pid) { deliver(pid, SIGKILL); }

void LinuxProcessController::deliver(std::int32_t pid, int signal) const {
  if (pid < 2 || pid == ownPID_) throw ProcessSignalError::refused();
  if (::kill(pid, signal) != 0) throw signalErrorFor(errno);
}

ProcessSignalError signalErrorFor(int errorNumber) {
  switch (errorNumber) {
    case EPERM: return ProcessSignalError::notPermitted();
    case ESRCH: return ProcessSignalError::noSuchProcess();
    default: return ProcessSignalError::other(errorNumber);
  }
}

}  // namespace lumereth
