#include "core/updates/UpdateStatus.hpp"

namespace lumereth::ui {

void to_json(json& j, const UpdateStatus& v) {
  j = json{{"current", v.current}, {"isChecking", v.isChecking}, {"lastCheckFailed", v.lastCheckFailed}};
  putOptional(j, "available", v.available);
  if (v.lastChecked) j["lastChecked"] = dateToJSON(*v.lastChecked);
}

void from_json(const json& j, UpdateStatus& v) {
  using namespace jsonread;
  requireObject(j, "UpdateStatus");
  v.current = requireValue<AppVersion>(j, "current");
  v.available = optionalValue<UpdateInfo>(j, "available");
  v.lastChecked = optionalDate(j, "lastChecked");
  v.isChecking = requireBool(j, "isChecking");
  v.lastCheckFailed = requireBool(j, "lastCheckFailed");
}

}  // namespace lumereth::ui
