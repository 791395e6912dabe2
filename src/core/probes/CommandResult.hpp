// How a command ended and what it wrote.
#pragma once

#include <cstdint>
#include <string>

namespace lumereth {

struct CommandResult {
  std::int32_t exitCode = 0;
  std::string standardOutput;
  std::string standardError;
  bool timedOut = false;

  bool succeeded() const { return exitCode == 0 && !timedOut; }
  bool operator==(const CommandResult&) const = default;
};

}  // namespace lumereth
