#include "core/policy/PausePolicyState.hpp"

namespace lumereth {

using namespace jsonread;

void to_json(json& j, const HeldSessionState& v) {
  j = json{{"sessionId", v.sessionId},
           {"heldSince", dateToJSON(v.heldSince)},
           {"reason", v.reason},
           {"holdPriority", v.holdPriority},
           {"isSubagentStart", v.isSubagentStart}};
}

void from_json(const json& j, HeldSessionState& v) {
  requireObject(j, "HeldSessionState");
  v.sessionId = requireString(j, "sessionId");
  v.heldSince = requireDate(j, "heldSince");
  v.reason = requireString(j, "reason");
  v.holdPriority = requireInt64(j, "holdPriority");
  v.isSubagentStart = requireBool(j, "isSubagentStart");
}

void to_json(json& j, const PausePolicyState& v) {
  j = json::object();
  j["mode"] = v.mode;
  j["isEnabled"] = v.isEnabled;
  j["heldSessions"] = v.heldSessions;
  putOptional(j, "reason", v.reason);
  j["updatedAt"] = dateToJSON(v.updatedAt);
  j["pressureIsExternal"] = v.pressureIsExternal;
}

void from_json(const json& j, PausePolicyState& v) {
  requireObject(j, "PausePolicyState");
  v.mode = requireValue<PolicyMode>(j, "mode");
  v.isEnabled = requireBool(j, "isEnabled");
  v.heldSessions = requireValue<std::vector<HeldSessionState>>(j, "heldSessions");
  v.reason = optionalString(j, "reason");
  v.updatedAt = requireDate(j, "updatedAt");
  v.pressureIsExternal = optionalBool(j, "pressureIsExternal").value_or(false);
}

}  // namespace lumereth
