#include "core/common/Durations.hpp"

#include <climits>

namespace lumereth {

using std::chrono::nanoseconds;

nanoseconds saturatingDuration(double seconds) {
  const double count = seconds * 1e9;
  if (!(count > 0)) return nanoseconds(0);
  // 2^63 as a double; anything at or above it cannot be converted.
  if (count >= 9223372036854775808.0) return nanoseconds::max();
  return nanoseconds(static_cast<nanoseconds::rep>(count));
}

Deadline saturatingDeadline(Deadline from, nanoseconds span) {
  if (span <= nanoseconds(0)) return from;
  const auto room = Deadline::max() - from;
  return span >= room ? Deadline::max() : from + std::chrono::duration_cast<Deadline::duration>(span);
}

int pollMilliseconds(nanoseconds span) {
  if (span <= nanoseconds(0)) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(span).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace lumereth
