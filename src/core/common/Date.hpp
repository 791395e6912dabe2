// Dates as seconds since 1970 held in a double, so that the distant past and future are representable
// and differences read directly as seconds, matching how every state file stores them.
#pragma once

#include <chrono>

namespace lumereth {

using Seconds = std::chrono::duration<double>;
using Date = std::chrono::time_point<std::chrono::system_clock, Seconds>;

inline Date dateFromSeconds(double secondsSince1970) { return Date(Seconds(secondsSince1970)); }
inline double secondsSince1970(Date date) { return date.time_since_epoch().count(); }

/// Seconds from `from` to `to` (negative when `to` is earlier).
inline double secondsBetween(Date from, Date to) { return (to - from).count(); }
inline Date addSeconds(Date date, double seconds) { return date + Seconds(seconds); }

/// Year 1 and year 4001, far outside any real timestamp.
inline Date distantPast() { return dateFromSeconds(-62135596800.0); }
inline Date distantFuture() { return dateFromSeconds(64092211200.0); }

inline Date systemNow() {
  return std::chrono::time_point_cast<Seconds>(std::chrono::system_clock::now());
}

}  // namespace lumereth
