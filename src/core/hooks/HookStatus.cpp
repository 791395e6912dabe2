#include "core/hooks/HookStatus.hpp"

namespace lumereth::ui {

using namespace jsonread;

void to_json(json& j, const HookStatus& s) {
  j = json{{"agent", s.agent}, {"state", s.state}};
  putOptional(j, "detail", s.detail);
}

void from_json(const json& j, HookStatus& s) {
  requireObject(j, "HookStatus");
  s = HookStatus{requireValue<AgentKind>(j, "agent"), requireValue<HookState>(j, "state"), optionalString(j, "detail")};
}

}  // namespace lumereth::ui
