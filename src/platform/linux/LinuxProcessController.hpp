// The Linux ProcessController: parent links and liveness read from /proc, signals sent with kill(2).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/probes/ProcessController.hpp"

namespace lumereth {

class LinuxProcessController final : public ProcessController {
 public:
  explicit LinuxProcessController(std::filesystem::path procRoot = "/proc");

  std::int32_t ownPID() const override { return ownPID_; }
  /// Absent for a process that does not exist or has exited (a zombie): its parent link no longer
  /// leads anywhere useful.
  std::optional<std::int32_t> parentPID(std::int32_t pid) const override;
  /// A zombie counts as not running: it has exited and only waits to be reaped.
  bool isRunning(std::int32_t pid) const override;
  void terminate(std::int32_t pid) override;
  void forceKill(std::int32_t pid) override;

 private:
  /// The one place a signal leaves this process; refuses PIDs below 2 and our own.
  void deliver(std::int32_t pid, int signal) const;
  /// /proc/PID/stat's state and parent; absent when it cannot be read.
  struct StatState {
    char state;
    std::int32_t ppid;
  };
  std::optional<StatState> readStat(std::int32_t pid) const;

  std::string procRoot_;
  std::int32_t ownPID_;
};

/// The error a failed kill(2) reports, by its errno.
ProcessSignalError signalErrorFor(int errorNumber);

}  // namespace lumereth
