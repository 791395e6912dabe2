#include "core/live/Dashboard.hpp"

#include <algorithm>

namespace lumereth::ui {

std::size_t Dashboard::heldCount() const {
  return static_cast<std::size_t>(std::count_if(sessions.begin(), sessions.end(),
                                                [](const AgentSession& s) { return s.gateState == GateState::held; }));
}

void to_json(json& j, const HoldInfo& v) {
  j = json{{"reason", v.reason}, {"since", dateToJSON(v.since)}, {"byUser", v.byUser}};
}

void from_json(const json& j, HoldInfo& v) {
  using namespace jsonread;
  requireObject(j, "HoldInfo");
  v.reason = requireString(j, "reason");
  v.since = requireDate(j, "since");
  v.byUser = requireBool(j, "byUser");
}

}  // namespace lumereth::ui
