#include "core/models/Gate.hpp"

#include "core/common/JSONRecord.hpp"

namespace lumereth {

using namespace jsonread;

namespace {

using jsonrecord::describe, jsonrecord::leftOutWhenDefault, jsonrecord::optional, jsonrecord::required;

// Every string a request carries outlives it in the app (session maps, the decision log), so a
// longer one than any agent sends is a malformed request, not a memory bill.
template <std::size_t limit>
struct BoundedText {
  static std::string read(const json& v, std::string_view key) {
    std::string text = asString(v, key);
    if (text.size() > limit) throw JSONDecodeError(std::string(key) + " is longer than " + std::to_string(limit) + " bytes");
    return text;
  }
  static json write(const std::string& text) { return text; }
};

// Agents send UUIDs and short tool names; a working directory is within the system's path limit.
using NameText = BoundedText<256>;
using PathText = BoundedText<4096>;

constexpr auto gateRequestJSON = describe<GateRequest>(
    "GateRequest", required("protocolVersion", &GateRequest::protocolVersion),
    required<NameText>("sessionId", &GateRequest::sessionId), required("agent", &GateRequest::agent),
    required("event", &GateRequest::event), optional<NameText>("toolName", &GateRequest::toolName),
    optional("agentPID", &GateRequest::agentPID), optional<PathText>("workingDirectory", &GateRequest::workingDirectory),
    required("heldForMs", &GateRequest::heldForMs), leftOutWhenDefault("givingUp", &GateRequest::givingUp));

constexpr auto gateResponseJSON = describe<GateResponse>(
    "GateResponse", required("decision", &GateResponse::decision),
    required("retryAfterMs", &GateResponse::retryAfterMs), optional("reason", &GateResponse::reason));

}  // namespace

LUMERETH_JSON_RECORD(GateRequest, gateRequestJSON)
LUMERETH_JSON_RECORD(GateResponse, gateResponseJSON)

AgentKind agentKindOrOther(const json& value, std::string_view key) {
  if (!value.is_string()) throw JSONDecodeError(std::string(key) + ": expected a string");
  return fromString<AgentKind>(value.get_ref<const std::string&>()).value_or(AgentKind::other);
}

AgentKind requireAgentKind(const json& object, std::string_view key) {
  return agentKindOrOther(require(object, key), key);
}

std::optional<AgentKind> optionalAgentKind(const json& object, std::string_view key) {
  const json* value = optional(object, key);
  if (!value) return std::nullopt;
  return agentKindOrOther(*value, key);
}

std::string encodeGateRequest(const GateRequest& request) { return compactText(json(request)); }
std::string encodeGateResponse(const GateResponse& response) { return compactText(json(response)); }

GateRequest decodeGateRequest(std::string_view text) { return parseJSON(text).get<GateRequest>(); }
GateResponse decodeGateResponse(std::string_view text) { return parseJSON(text).get<GateResponse>(); }

}  // namespace lumereth
