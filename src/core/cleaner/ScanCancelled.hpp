// Thrown wherever a cancelled scan notices its stop request: rules, walks and the scan wrapper all
// end this way, and the scanner reports it as the rule's "Scan canceled".
#pragma once

#include <stdexcept>
#include <stop_token>

namespace lumereth {

class ScanCancelled : public std::runtime_error {
 public:
  ScanCancelled() : std::runtime_error("Scan canceled") {}
  std::string description() const { return what(); }
};

/// Throws ScanCancelled once a stop was requested.
inline void checkCancellation(const std::stop_token& stop) {
  if (stop.stop_requested()) throw ScanCancelled();
}

}  // namespace lumereth
