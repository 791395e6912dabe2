// The Linux SystemSampler: memory, memory pressure, CPU and the process table read from /proc, plus
// the compressed-memory figures of zram devices from /sys. It keeps each process's CPU time between
// samples so that CPU use is a rate over the last interval.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/common/Date.hpp"
#include "core/probes/SystemSampler.hpp"
#include "platform/linux/ProcFileReader.hpp"
#include "platform/linux/ProcfsParsing.hpp"

namespace lumereth {

class ProcfsSampler final : public SystemSampler {
 public:
  struct Options {
    std::filesystem::path procRoot = "/proc";
    std::filesystem::path sysRoot = "/sys";
    std::function<Date()> now = systemNow;  ///< gives each snapshot its timestamp
    long clockTicksPerSecond = 0;           ///< unit of the stat files' times; 0 asks the system
  };

  ProcfsSampler();
  explicit ProcfsSampler(Options options);

  /// Throws std::runtime_error only when the machine cannot be sampled at all: the /proc root,
  /// /proc/meminfo (or its MemTotal) or /proc/stat unreadable. Safe to call from any thread.
  SystemSnapshot sample() override;

 private:
  /// CPU time of one process when last seen, keyed by PID and start tick so a reused PID starts afresh.
  struct ProcessCPU {
    std::int32_t pid = 0;
    std::uint64_t startTicks = 0;
    std::uint64_t cpuTicks = 0;
    double uptime = 0;   ///< seconds since boot when cpuTicks was read
    double percent = 0;  ///< the rate reported then
  };
  /// What the next sample measures against. Processes are sorted by PID.
  struct Baseline {
    std::vector<ProcessCPU> processes;
    std::optional<procfs::CPUTimes> machine;
    double machinePercent = 0;
  };
  /// Everything one sample needs from the shared state, taken under the lock.
  struct Lease {
    std::uint64_t ticket = 0;
    Baseline baseline;
    ProcFileReader reader;
    std::optional<std::int64_t> bootTime;
  };

  Lease takeLease();
  void returnLease(Lease&& lease, std::optional<Baseline> next);
  SystemSnapshot collect(Lease& lease, Baseline& next) const;
  MemoryStats readMemory(ProcFileReader& reader, int procDir) const;
  std::uint64_t readZramBytes(ProcFileReader& reader) const;
  void readProcesses(Lease& lease, int procDir, double cpuCeiling, const std::optional<double>& uptime,
                     SystemSnapshot& snapshot, Baseline& next) const;

  Options options_;
  double ticksPerSecond_;

  std::mutex mutex_;
  std::uint64_t issuedTickets_ = 0;
  std::uint64_t storedTicket_ = 0;
  Baseline baseline_;
  std::vector<ProcFileReader> spareReaders_;
  /// /proc/stat's boot time moves when the wall clock is stepped; holding the first value keeps
  /// every start time, and so the identity of a process across samples, stable.
  std::optional<std::int64_t> bootTime_;
};

}  // namespace lumereth
