// The world a live data source runs in under test: a temporary folder for its files, a clock moved
// by hand, a sampler that answers from a script, a process controller of the test's choosing and
// the log lines it writes, kept for the test to read.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/live/LiveDataSource.hpp"
#include "support/Fakes.hpp"
#include "support/TempDir.hpp"

namespace vantiro_test {

/// 16 GiB of memory with `availableMiB` free, eight cores and `processes`.
inline lumereth::SystemSnapshot dataSourceSnapshot(lumereth::Date at, std::vector<lumereth::ProcessSample> processes,
                                                   std::uint64_t availableMiB = 8000) {
  constexpr std::uint64_t mebibyte = 1024 * 1024;
  lumereth::SystemSnapshot s;
  s.timestamp = at;
  s.memory.physicalBytes = 16384 * mebibyte;
  s.memory.availableBytes = availableMiB * mebibyte;
  s.memory.usedBytes = s.memory.physicalBytes - s.memory.availableBytes;
  s.cpu.coreCount = 8;
  s.processes = std::move(processes);
  return s;
}

template <class Controller = FakeProcessController>
struct DataSourceWorld : ::testing::Test {
  /// Holds the data source's files; also the home its hooks work in.
  TempDir home;
  ManualClock clock;
  std::shared_ptr<FakeSampler> sampler = std::make_shared<FakeSampler>();
  std::shared_ptr<Controller> processes = std::make_shared<Controller>();
  std::function<void(double)> sleep = [](double) {};
  std::mutex logMutex;
  std::vector<std::string> lines;

  lumereth::LiveDependencies dependencies(lumereth::SamplingCadence cadence = {1000, 2000}) {
    return lumereth::LiveDependencies{sampler, processes, home.path(), cadence, clock.function(), sleep,
                                      [this](const std::string& line) {
                                        std::lock_guard lock(logMutex);
                                        lines.push_back(line);
                                      }};
  }
  int linesStartingWith(const std::string& prefix) {
    std::lock_guard lock(logMutex);
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
};

}  // namespace vantiro_test
