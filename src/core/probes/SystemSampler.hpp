// The one question the runtime asks the operating system about memory, CPU and processes.
#pragma once

#include "core/models/System.hpp"

namespace lumereth {

class SystemSampler {
 public:
  virtual ~SystemSampler() = default;
  /// One snapshot of the machine. Throws when sampling is impossible; callers count that as a
  /// failed tick and ask again later. Must be safe to call from any thread (one call at a time).
  virtual SystemSnapshot sample() = 0;
};

}  // namespace lumereth
