// Time spans and deadlines on the monotonic clock, and the two conversions every waiting place
// needs: seconds given as a real number into a duration that cannot overflow, and a duration into
// the whole milliseconds that poll and epoll take.
#pragma once

#include <chrono>

namespace lumereth {

/// CLOCK_MONOTONIC: unaffected by changes of the wall clock.
using MonotonicClock = std::chrono::steady_clock;
using Deadline = MonotonicClock::time_point;

/// Seconds as whole nanoseconds, truncated: NaN, zero and negative give 0, anything past what
/// the duration holds (about 292 years) the largest duration.
std::chrono::nanoseconds saturatingDuration(double seconds);

/// `from` + `span`, stopping at the largest time point instead of wrapping; a negative span
/// counts as none.
Deadline saturatingDeadline(Deadline from, std::chrono::nanoseconds span);

/// A wait for poll and epoll_wait: whole milliseconds rounded up, so a wait never ends just short
/// of its deadline; 0 for a span at or below zero, at most the largest int.
int pollMilliseconds(std::chrono::nanoseconds span);

}  // namespace lumereth
