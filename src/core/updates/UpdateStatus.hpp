// What the windows show about updates: the running version, a newer release when there is one,
// and how the last check went. Published by the update service; its texts are presentation's.
#pragma once

#include <optional>

#include "core/common/Date.hpp"
#include "core/updates/AppVersion.hpp"
#include "core/updates/UpdateInfo.hpp"

namespace lumereth::ui {

struct UpdateStatus {
  AppVersion current;
  std::optional<UpdateInfo> available;
  std::optional<Date> lastChecked;
  bool isChecking = false;
  bool lastCheckFailed = false;

  bool operator==(const UpdateStatus&) const = default;
};

void to_json(json& j, const UpdateStatus& v);
void from_json(const json& j, UpdateStatus& v);

}  // namespace lumereth::ui
