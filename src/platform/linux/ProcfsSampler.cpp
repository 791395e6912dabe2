#include "platform/linux/ProcfsSampler.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>

#include "core/common/Saturating.hpp"
#include "core/common/Text.hpp"

namespace lumereth {

namespace {

std::runtime_error unreadable(const std::filesystem::path& root, const char* name) {
  return std::runtime_error((root / name).string() + " could not be read.");
}

/// A process directory's name as a PID; nullopt for every other entry of /proc.
std::optional<std::int32_t> pidFromName(const char* name) {
  const std::string_view text(name);
  std::int32_t pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

/// Iterates a directory opened relative to an existing descriptor; closes it when done.
class DirectoryList {
 public:
  explicit DirectoryList(int dirfd) {
    const int fd = ::dup(dirfd);
    if (fd >= 0 && !(dir_ = ::fdopendir(fd))) ::close(fd);
  }
  ~DirectoryList() {
    if (dir_) ::closedir(dir_);
  }
  DirectoryList(const DirectoryList&) = delete;
  DirectoryList& operator=(const DirectoryList&) = delete;
  /// The next entry's name, or nullptr at the end.
  const char* next() {
    const dirent* entry = dir_ ? ::readdir(dir_) : nullptr;
    return entry ? entry->d_name : nullptr;
  }

 private:
  DIR* dir_ = nullptr;
};

std::optional<std::string> linkTarget(ProcFileReader& reader, int dirfd, const char* name) {
  const auto target = reader.readLink(dirfd, name);
  if (!target) return std::nullopt;
  return sanitizedUTF8(procfs::withoutDeletedMark(*target));
}

}  // namespace

ProcfsSampler::ProcfsSampler() : ProcfsSampler(Options{}) {}

ProcfsSampler::ProcfsSampler(Options options) : options_(std::move(options)) {
  const long ticks = options_.clockTicksPerSecond > 0 ? options_.clockTicksPerSecond : ::sysconf(_SC_CLK_TCK);
  ticksPerSecond_ = ticks > 0 ? static_cast<double>(ticks) : 100.0;
  if (!options_.now) options_.now = systemNow;
}

SystemSnapshot ProcfsSampler::sample() {
  // The lock guards only the hand-over of state; the reading itself runs unlocked, so overlapping
  // calls each work on their own copy and the most recently started one leaves its baseline.
  Lease lease = takeLease();
  Baseline next;
  try {
    SystemSnapshot snapshot = collect(lease, next);
    returnLease(std::move(lease), std::move(next));
    return snapshot;
  } catch (...) {
    returnLease(std::move(lease), std::nullopt);
    throw;
  }
}

ProcfsSampler::Lease ProcfsSampler::takeLease() {
  std::lock_guard lock(mutex_);
  Lease lease;
  lease.ticket = ++issuedTickets_;
  lease.baseline = baseline_;
  lease.bootTime = bootTime_;
  if (!spareReaders_.empty()) {
    lease.reader = std::move(spareReaders_.back());
    spareReaders_.pop_back();
  }
  return lease;
}

void ProcfsSampler::returnLease(Lease&& lease, std::optional<Baseline> next) {
  std::lock_guard lock(mutex_);
  if (next && lease.ticket > storedTicket_) {
    storedTicket_ = lease.ticket;
    baseline_ = std::move(*next);
  }
  if (!bootTime_) bootTime_ = lease.bootTime;
  spareReaders_.push_back(std::move(lease.reader));
}

SystemSnapshot ProcfsSampler::collect(Lease& lease, Baseline& next) const {
  SystemSnapshot snapshot;
  snapshot.timestamp = options_.now();
  ProcFileReader& reader = lease.reader;
  const FileDescriptor proc = openDirectory(options_.procRoot.c_str());
  if (!proc.valid()) throw std::runtime_error(options_.procRoot.string() + " could not be opened.");

  snapshot.memory = readMemory(reader, proc.get());

  const auto load = reader.read(proc.get(), "loadavg");
  snapshot.cpu.loadAverage1 = load ? procfs::parseLeadingNumber(*load).value_or(0) : 0;

  const auto statText = reader.read(proc.get(), "stat");
  if (!statText) throw unreadable(options_.procRoot, "stat");
  const procfs::KernelStat stat = procfs::parseKernelStat(*statText);
  snapshot.cpu.coreCount = std::max<std::int64_t>(stat.onlineCPUs, 1);
  if (!lease.bootTime) lease.bootTime = stat.bootTime;
  // Percent of one core, like every other CPU figure: 200 means two cores busy.
  const double cpuCeiling = 100.0 * static_cast<double>(snapshot.cpu.coreCount);
  if (stat.cpu) {
    const auto& before = lease.baseline.machine;
    next.machine = stat.cpu;
    if (!before) {
      // First sample: the average since boot, the only interval the counters cover yet.
      next.machinePercent = stat.cpu->total ? cpuCeiling * static_cast<double>(stat.cpu->busy) /
                                                  static_cast<double>(stat.cpu->total)
                                            : 0;
    } else if (stat.cpu->total > before->total) {
      const double busy = static_cast<double>(saturatingSub(stat.cpu->busy, before->busy));
      next.machinePercent = cpuCeiling * busy / static_cast<double>(stat.cpu->total - before->total);
    } else {
      // No tick has passed since the last sample: keep its figure and its starting point.
      next.machine = before;
      next.machinePercent = lease.baseline.machinePercent;
    }
    next.machinePercent = clampDouble(next.machinePercent, 0, cpuCeiling);
    snapshot.cpu.totalUsagePercent = next.machinePercent;
  }

  const auto uptimeText = reader.read(proc.get(), "uptime");
  const std::optional<double> uptime = uptimeText ? procfs::parseLeadingNumber(*uptimeText) : std::nullopt;
  readProcesses(lease, proc.get(), cpuCeiling, uptime, snapshot, next);
  return snapshot;
}

MemoryStats ProcfsSampler::readMemory(ProcFileReader& reader, int procDir) const {
  const auto text = reader.read(procDir, "meminfo");
  if (!text) throw unreadable(options_.procRoot, "meminfo");
  const procfs::MemInfo info = procfs::parseMemInfo(*text);
  if (!info.memTotal || *info.memTotal == 0)
    throw std::runtime_error((options_.procRoot / "meminfo").string() + " has no usable MemTotal.");

  MemoryStats memory;
  memory.physicalBytes = *info.memTotal;
  // Kernels before 3.14 lack MemAvailable; free memory plus the page cache is the nearest estimate.
  const std::uint64_t available =
      info.memAvailable ? *info.memAvailable
                        : saturatingAdd(info.memFree.value_or(0),
                                        saturatingAdd(info.buffers.value_or(0), info.cached.value_or(0)));
  memory.availableBytes = std::min(available, memory.physicalBytes);
  memory.usedBytes = memory.physicalBytes - memory.availableBytes;
  memory.swapTotalBytes = info.swapTotal.value_or(0);
  memory.swapUsedBytes = saturatingSub(memory.swapTotalBytes, info.swapFree.value_or(memory.swapTotalBytes));
  // Compressed pages live in RAM that is not available, so they are part of used memory.
  memory.compressedBytes = std::min(saturatingAdd(info.zswap.value_or(0), readZramBytes(reader)), memory.usedBytes);
  // Mlocked pages sit on the unevictable list, so they are counted in Unevictable already.
  if (info.unevictable || info.mlocked)
    memory.wiredBytes = std::max(info.unevictable.value_or(0), info.mlocked.value_or(0));

  std::optional<procfs::PressureStall> stall;
  if (const auto pressure = reader.read(procDir, "pressure/memory")) stall = procfs::parsePressure(*pressure);
  memory.pressure = procfs::memoryPressure(memory.physicalBytes, memory.availableBytes, stall);
  return memory;
}

std::uint64_t ProcfsSampler::readZramBytes(ProcFileReader& reader) const {
  const FileDescriptor block = openDirectory((options_.sysRoot / "block").c_str());
  if (!block.valid()) return 0;
  std::uint64_t total = 0;
  DirectoryList list(block.get());
  std::string statPath;
  while (const char* name = list.next()) {
    if (std::string_view(name).substr(0, 4) != "zram") continue;
    statPath.assign(name).append("/mm_stat");
    if (const auto text = reader.read(block.get(), statPath.c_str()))
      total = saturatingAdd(total, procfs::parseZramMemoryUsed(*text).value_or(0));
  }
  return total;
}

void ProcfsSampler::readProcesses(Lease& lease, int procDir, double cpuCeiling, const std::optional<double>& uptime,
                                  SystemSnapshot& snapshot, Baseline& next) const {
  ProcFileReader& reader = lease.reader;
  const std::vector<ProcessCPU>& before = lease.baseline.processes;
  snapshot.processes.reserve(before.size() + 64);
  next.processes.reserve(before.size() + 64);
  const auto rate = [&](std::uint64_t ticks, double seconds) {
    return clampDouble(static_cast<double>(ticks) / ticksPerSecond_ / seconds * 100.0, 0, cpuCeiling);
  };

  DirectoryList list(procDir);
  while (const char* name = list.next()) {
    const auto pid = pidFromName(name);
    if (!pid) continue;
    const FileDescriptor dir = openDirectoryAt(procDir, name);
    if (!dir.valid()) continue;
    // stat and status are readable for every process; failing to read either means it has gone.
    const auto statText = reader.read(dir.get(), "stat");
    const auto stat = statText ? procfs::parseProcessStat(*statText) : std::nullopt;
    // Zombies have exited; listing them would offer leftovers that can never be stopped.
    if (!stat || procfs::hasExited(stat->state)) continue;
    ProcessSample process;
    process.pid = *pid;
    process.ppid = stat->ppid;
    process.name = sanitizedUTF8(stat->comm);

    const auto statusText = reader.read(dir.get(), "status");
    if (!statusText) continue;
    const procfs::ProcessStatus status = procfs::parseProcessStatus(*statusText);
    process.residentBytes = status.vmRSS.value_or(0);
    if (status.rssAnon && status.rssShmem && status.vmSwap)
      process.footprintBytes = saturatingAdd(*status.rssAnon, saturatingAdd(*status.rssShmem, *status.vmSwap));

    if (const auto cmdline = reader.read(dir.get(), "cmdline")) process.arguments = procfs::splitArguments(*cmdline);
    process.executablePath = linkTarget(reader, dir.get(), "exe");
    process.workingDirectory = linkTarget(reader, dir.get(), "cwd");
    if (lease.bootTime)
      process.startTime = dateFromSeconds(static_cast<double>(*lease.bootTime) +
                                          static_cast<double>(stat->startTicks) / ticksPerSecond_);

    if (uptime) {
      ProcessCPU now{*pid, stat->startTicks, stat->cpuTicks, *uptime, 0};
      const auto it = std::lower_bound(before.begin(), before.end(), *pid,
                                       [](const ProcessCPU& p, std::int32_t key) { return p.pid < key; });
      if (it != before.end() && it->pid == *pid && it->startTicks == stat->startTicks) {
        const double elapsed = *uptime - it->uptime;
        if (elapsed > 0) now.percent = rate(saturatingSub(stat->cpuTicks, it->cpuTicks), elapsed);
        else now = *it;  // no time has passed: keep the last rate and its starting point
      } else {
        // First sight (or a new process under a reused PID): the average since it started.
        const double age = *uptime - static_cast<double>(stat->startTicks) / ticksPerSecond_;
        now.percent = age > 0 ? rate(stat->cpuTicks, age) : 0;
      }
      process.cpuPercent = now.percent;
      next.processes.push_back(now);
    }
    snapshot.processes.push_back(std::move(process));
  }
  // /proc lists PIDs in ascending order, so this is normally already sorted.
  const auto byPID = [](const ProcessCPU& a, const ProcessCPU& b) { return a.pid < b.pid; };
  if (!std::is_sorted(next.processes.begin(), next.processes.end(), byPID))
    std::sort(next.processes.begin(), next.processes.end(), byPID);
}

}  // namespace lumereth
