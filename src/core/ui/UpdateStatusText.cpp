#include "core/ui/UpdateStatusText.hpp"

#include "core/ui/Format.hpp"

namespace lumereth::ui::UpdateStatusText {

std::optional<std::string> availableLine(const UpdateStatus& status) {
  if (!status.available) return std::nullopt;
  return "Vantiro " + status.available->appVersion().displayName() + " is available";
}

std::string versionLine(const UpdateStatus& status) {
  const std::string text = "Version " + status.current.displayName();
  if (status.current.build < 1) return text + " (development build)";
  return text + " (build " + std::to_string(status.current.build) + ")";
}

std::string lastCheckedLine(const UpdateStatus& status, Date now, std::string_view host) {
  // A running check makes an earlier failure old news; naming both would read "… Checking…."
  if (status.isChecking) return "Checking…";
  const std::string line = status.lastChecked ? "Last checked " + Format::ago(status.lastChecked, now) : "Not checked yet";
  if (!status.lastCheckFailed) return line;
  return "Could not reach " + std::string(host) + ". " + line + ".";
}

bool isUpToDate(const UpdateStatus& status) {
  return !status.available && status.lastChecked && !status.lastCheckFailed;
}

std::string privacyNote(std::string_view host) {
  return "Vantiro checks " + std::string(host) +
         " once a day for a new version. The request contains only the app version. It has no ID and no personal "
         "data. The number of these requests tells the developer roughly how many people use the beta. You can turn "
         "this off in Settings.";
}

}  // namespace lumereth::ui::UpdateStatusText
