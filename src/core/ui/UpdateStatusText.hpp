// The texts of the update section in the settings window and of the update banner, from the
// update service's status. `host` is the update endpoint's host name, which the user is told about.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/Date.hpp"
#include "core/updates/UpdateStatus.hpp"

namespace lumereth::ui::UpdateStatusText {

inline constexpr std::string_view automaticUpdatesTitle = "Check for updates automatically";

/// "Vantiro 1.3 beta is available"; nothing when no newer release is known.
std::optional<std::string> availableLine(const UpdateStatus& status);
/// "Version 1.2 (build 7)", or "Version 1.2 (development build)" below build 1.
std::string versionLine(const UpdateStatus& status);
/// How the last check went, with the failure first when it failed.
std::string lastCheckedLine(const UpdateStatus& status, Date now, std::string_view host);
/// No newer release, a finished check, and no failure since.
bool isUpToDate(const UpdateStatus& status);
std::string privacyNote(std::string_view host);

}  // namespace lumereth::ui::UpdateStatusText
