// The Linux ProcessController: parent links and liveness read from /proc, signals sent with kill(2),
// or through a pidfd for a pinned process, so that a reused PID never receives them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/probes/ProcessController.hpp"

namespace lumereth {

class LinuxProcessController final : public ProcessController {
 public:
  explicit LinuxProcessController(std::filesystem::path procRoot = "/proc");

  std::int32_t ownPID() const override { return ownPID_; }
  std::uint32_t ownUserID() const override { return ownUserID_; }
  /// From /proc/PID/cgroup: a ".service" of its own below the user's service manager.
  bool isServiceUnit(std::int32_t pid) const override;
  /// Absent for a process that does not exist or has exited (a zombie): its parent link no longer
  /// leads anywhere useful.
  std::optional<std::int32_t> parentPID(std::int32_t pid) const override;
  /// A zombie counts as not running: it has exited and only waits to be reaped.
  bool isRunning(std::int32_t pid) const override;
  void terminate(std::int32_t pid) override;
  void forceKill(std::int32_t pid) override;
  /// Opens a pidfd for the PID, then checks that the process it holds started at `startTime`
  /// (computed as the sampler does, from the boot time read when this controller was made).
  /// Signals then go through the pidfd. Without pidfds (ENOSYS, or refused by a sandbox) the
  /// handle checks the start time again before every kill(2).
  std::unique_ptr<ProcessHandle> pin(std::int32_t pid, std::optional<Date> startTime) override;

  /// When the process holding `pid` started, as the sampler reports it; absent when unknown.
  std::optional<Date> startTime(std::int32_t pid) const;

 private:
  class PinnedProcess;

  /// The one place a signal leaves this process; refuses PIDs below 2 and our own. Sent through
  /// `pidfd` when it is open, else with kill(2).
  void deliver(std::int32_t pid, int pidfd, int signal) const;
  /// The start of /proc/PID/NAME, as much as fits `buffer`; empty when it cannot be read.
  std::string_view readFile(std::int32_t pid, const char* name, std::array<char, 4096>& buffer) const;
  /// /proc/PID/stat's state, parent and start; absent when it cannot be read.
  struct StatState {
    char state;
    std::int32_t ppid;
    std::uint64_t startTicks;
  };
  std::optional<StatState> readStat(std::int32_t pid) const;
  /// Same computation as the sampler's, so equal starts give equal dates.
  std::optional<Date> startDate(const StatState& stat) const;
  bool startsAt(const StatState& stat, Date expected) const;

  std::string procRoot_;
  std::int32_t ownPID_;
  std::uint32_t ownUserID_;
  std::optional<std::int64_t> bootTime_;  ///< held like the sampler's: the clock may be stepped later
  double ticksPerSecond_;
};

/// The error a failed kill(2) reports, by its errno.
ProcessSignalError signalErrorFor(int errorNumber);

}  // namespace lumereth
