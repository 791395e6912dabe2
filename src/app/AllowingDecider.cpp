#include "AllowingDecider.hpp"

namespace lumereth {

std::string gateLogLine(const GateRequest& request, const GateResponse& response) {
  std::string line = "gate ";
  line += toString(request.agent);
  line += ' ';
  line += toString(request.event);
  line += " session=" + request.sessionId;
  if (request.toolName) line += " tool=" + *request.toolName;
  if (request.agentPID) line += " pid=" + std::to_string(*request.agentPID);
  line += " held=" + std::to_string(request.heldForMs) + "ms: ";
  line += toString(response.decision);
  // Agent-supplied text must not be able to forge further log lines.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

GateResponse AllowingDecider::decide(const GateRequest& request) {
  const GateResponse response = GateResponse::allow();
  if (log_) log_(gateLogLine(request, response));
  return response;
}

}  // namespace lumereth
