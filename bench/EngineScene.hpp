// The machine the engine benchmarks run on: 1,000 processes with 20 agent trees (agent, shell,
// node dev server, esbuild, python), app helpers and a few leftovers, memory below the reserve.
#pragma once

#include <string>
#include <vector>

#include "core/models/System.hpp"

namespace bench {

using namespace lumereth;

inline constexpr std::uint64_t MiB = 1024ull * 1024;
/// The scene's first PID: above any the kernel gives out (2^22 at most), so that a bench which also
/// walks the real /proc never finds one of its own processes, or their parents, among the scene's.
inline constexpr std::int32_t kFirstPID = 5'000'000;
inline constexpr std::uint64_t GiB = 1024 * MiB;
inline ProcessSample process(std::int32_t pid, std::int32_t ppid, std::string name, std::vector<std::string> args) {
  ProcessSample p;
  p.pid = pid;
  p.ppid = ppid;
  p.name = std::move(name);
  p.executablePath = "/usr/bin/" + p.name;
  p.arguments = std::move(args);
  p.residentBytes = 40 * MiB + static_cast<std::uint64_t>(pid % 97) * MiB;
  p.footprintBytes = p.residentBytes / 2;
  p.cpuPercent = (pid % 13) * 0.7;
  p.startTime = dateFromSeconds(1'699'000'000 + pid);
  p.workingDirectory = "/home/dev/src/project" + std::to_string(pid % 20);
  return p;
}

/// 20 agent trees (agent, shell, node dev server, esbuild, python) and 900 other processes, some of
/// them app helpers and a few leftovers re-parented to PID 1. Memory is below the reserve so the
/// policy works in constrained mode.
inline SystemSnapshot scene() {
  SystemSnapshot s;
  s.timestamp = dateFromSeconds(1'700'000'000);
  s.memory.physicalBytes = 32 * GiB;
  s.memory.availableBytes = 3 * GiB;
  s.memory.usedBytes = 29 * GiB;
  s.memory.swapUsedBytes = 2 * GiB;
  s.memory.swapTotalBytes = 8 * GiB;
  s.cpu.coreCount = 10;
  s.cpu.loadAverage1 = 4;
  s.processes.push_back(process(1, 0, "systemd", {"/sbin/init"}));
  std::int32_t pid = kFirstPID;
  for (int i = 0; i < 20; ++i) {
    const std::int32_t root = pid++;
    const bool codex = i % 3 == 0;
    s.processes.push_back(process(root, 1, codex ? "codex" : "claude", {codex ? "codex" : "claude"}));
    const std::int32_t shell = pid++;
    s.processes.push_back(process(shell, root, "zsh", {"/bin/zsh", "-c", "npm run dev"}));
    s.processes.push_back(process(pid++, shell, "node", {"node", "/w/node_modules/vite/bin/vite.js"}));
    s.processes.push_back(process(pid++, shell, "esbuild", {"esbuild", "--service=0.19.0", "--ping"}));
    s.processes.push_back(process(pid++, root, "python3", {"python3", "-m", "http.server"}));
  }
  while (s.processes.size() < 1000) {
    const std::int32_t p = pid++;
    const int kind = p % 10;
    if (kind == 0) {
      auto helper = process(p, 1, "Code Helper", {"/usr/share/code/code", "--type=renderer"});
      helper.executablePath = "/opt/Apps/Code.app/Contents/Frameworks/Code Helper.app/Contents/MacOS/Code Helper";
      s.processes.push_back(helper);
    } else if (kind == 1 && p % 50 == 1) {
      s.processes.push_back(process(p, 1, "node", {"node", "/old/node_modules/vite/bin/vite.js"}));
    } else {
      s.processes.push_back(process(p, p % 3 == 0 ? 1 : kFirstPID + 1, "worker" + std::to_string(p % 40), {"worker", "--id", std::to_string(p)}));
    }
  }
  return s;
}

}  // namespace bench
