// A release as the update endpoint announces it. `parse` is the only door for the network's
// answer and trusts nothing in it; the JSON form is the copy kept in updates.json.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/JSONSupport.hpp"
#include "core/updates/AppVersion.hpp"

namespace lumereth {

struct UpdateInfo {
  std::string version;
  std::optional<std::string> label;
  std::int64_t build = 0;
  std::string url;
  std::optional<std::string> notesURL;
  std::optional<std::string> minimumSystemVersion;

  bool operator==(const UpdateInfo&) const = default;

  AppVersion appVersion() const { return AppVersion(version, label, build); }

  /// The release in an endpoint's answer, or nothing when the answer does not describe one.
  static std::optional<UpdateInfo> parse(std::string_view body);
};

void to_json(json& j, const UpdateInfo& info);
void from_json(const json& j, UpdateInfo& info);

}  // namespace lumereth
