// The app's decider until the live engine answers: lets every request through and logs one
// line per request.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/models/Gate.hpp"

namespace lumereth {

class AllowingDecider : public GateDecider {
 public:
  /// `log` receives one line (without line feed) per request, possibly from several threads.
  explicit AllowingDecider(std::function<void(std::string_view)> log) : log_(std::move(log)) {}
  GateResponse decide(const GateRequest& request) override;

 private:
  std::function<void(std::string_view)> log_;
};

/// "gate codex preToolUse session=… tool=… pid=… held=0ms: allow"
std::string gateLogLine(const GateRequest& request, const GateResponse& response);

}  // namespace lumereth
