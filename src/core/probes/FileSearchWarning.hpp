// What a walk left out: how many folders below its root vanished or could not be read, and the
// first of them with its error, so a scan can warn once per rule instead of failing it.
#pragma once

#include <cstdint>
#include <string>

namespace lumereth {

struct FileSearchWarning {
  std::int64_t count = 0;
  std::string firstPath;
  std::string firstError;

  bool operator==(const FileSearchWarning&) const = default;
};

}  // namespace lumereth
