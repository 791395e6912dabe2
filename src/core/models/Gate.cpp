#include "core/models/Gate.hpp"

namespace lumereth {

using namespace jsonread;

void to_json(json& j, const GateRequest& r) {
  j = json::object();
  j["protocolVersion"] = r.protocolVersion;
  j["sessionId"] = r.sessionId;
  j["agent"] = r.agent;
  j["event"] = r.event;
  putOptional(j, "toolName", r.toolName);
  putOptional(j, "agentPID", r.agentPID);
  putOptional(j, "workingDirectory", r.workingDirectory);
  j["heldForMs"] = r.heldForMs;
}

void from_json(const json& j, GateRequest& r) {
  requireObject(j, "GateRequest");
  GateRequest out;
  out.protocolVersion = requireInt64(j, "protocolVersion");
  out.sessionId = requireString(j, "sessionId");
  out.agent = requireValue<AgentKind>(j, "agent");
  out.event = requireValue<GateEvent>(j, "event");
  out.toolName = optionalString(j, "toolName");
  out.agentPID = optionalInt32(j, "agentPID");
  out.workingDirectory = optionalString(j, "workingDirectory");
  out.heldForMs = requireInt64(j, "heldForMs");
  r = std::move(out);
}

void to_json(json& j, const GateResponse& r) {
  j = json::object();
  j["decision"] = r.decision;
  j["retryAfterMs"] = r.retryAfterMs;
  putOptional(j, "reason", r.reason);
}

void from_json(const json& j, GateResponse& r) {
  requireObject(j, "GateResponse");
  GateResponse out;
  out.decision = requireValue<GateDecision>(j, "decision");
  out.retryAfterMs = requireInt64(j, "retryAfterMs");
  out.reason = optionalString(j, "reason");
  r = std::move(out);
}

std::string encodeGateRequest(const GateRequest& request) { return compactText(json(request)); }
std::string encodeGateResponse(const GateResponse& response) { return compactText(json(response)); }

GateRequest decodeGateRequest(std::string_view text) { return parseJSON(text).get<GateRequest>(); }
GateResponse decodeGateResponse(std::string_view text) { return parseJSON(text).get<GateResponse>(); }

}  // namespace lumereth
