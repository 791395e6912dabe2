#include "LoggingDecider.hpp"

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
  if (response.reason) line += " (" + *response.reason + ")";
  return line;
}

GateResponse LoggingDecider::decide(const GateRequest& request) {
  const GateResponse response = inner_.decide(request);
  if (log_) log_(gateLogLine(request, response));
  return response;
}

}  // namespace lumereth
