// Puts one log line beside every gate decision, so a user who wonders why an agent waited can
// read who asked, what for, and what the answer was.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/models/Gate.hpp"

namespace lumereth {

/// "gate <agent> <event> session=<id> [tool=<name>] [pid=<pid>] held=<ms>ms: <decision>[ (<reason>)]"
std::string gateLogLine(const GateRequest& request, const GateResponse& response);

class LoggingDecider : public GateDecider {
 public:
  LoggingDecider(GateDecider& inner, std::function<void(std::string_view)> log)
      : inner_(inner), log_(std::move(log)) {}
  GateResponse decide(const GateRequest& request) override;

 private:
  GateDecider& inner_;
  std::function<void(std::string_view)> log_;
};

}  // namespace lumereth
