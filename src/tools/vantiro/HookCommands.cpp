#include "HookCommands.hpp"

#include <exception>
#include <variant>

#include "core/cli/CLIEnvironment.hpp"
#include "core/hooks/CodexTrust.hpp"
#include "core/hooks/HookInstaller.hpp"
#include "core/hooks/HookInstallerError.hpp"
#include "core/hooks/HookRunCheck.hpp"

namespace lumereth::HookCommands {

namespace fs = std::filesystem;

namespace {

constexpr const char* failedStatus = "failed";

/// What the user reads under the provider's line when its file could not be changed; short
/// enough for one line of the text report. A file that does not parse is named as such, since
/// nothing else about it helps.
std::string failureMessage(const std::exception& error) {
  if (dynamic_cast<const HookInstallerError*>(&error))
    return "The file is not valid JSON. Vantiro did not change it; fix it and try again.";
  return error.what();
}

/// Codex's trust of this system's hook, on Codex records while the hook is in the file.
void addCodexTrust(CLIHookRecord& record, const codex_trust::CodexTrustReading& reading) {
  if (reading.trust) record.codexTrust = std::string(toString(*reading.trust));
}

/// Whether the agent will run the hook that is now in place.
void addRunReading(CLIHookRecord& record, const HookInstaller& installer, HookProvider provider) {
  if (record.status != "installed" && record.status != "needsUpdate") return;
  if (const auto reading = hook_run::read(provider, installer.homes())) {
    record.runs = std::string(toString(reading->state));
    record.runNote = reading->text;
  }
}

CLIHookRecord statusRecord(const HookInstaller& installer, HookProvider provider,
                           const std::optional<fs::path>& codexHome) {
  CLIHookRecord record{std::string(toString(provider)), "", installer.configurationURL(provider).string(), {}, {}, {}, {}, {}, {}};
  try {
    const HookInstallationStatus status = installer.status(provider);
    if (const auto* bad = std::get_if<hook_status::malformed>(&status)) {
      record.status = "malformed";
      record.message = bad->reason;
    } else if (std::holds_alternative<hook_status::installed>(status)) {
      record.status = "installed";
    } else if (std::holds_alternative<hook_status::needsUpdate>(status)) {
      record.status = "needsUpdate";
      record.message = "Run vantiro hooks install to repair the hook.";
    } else {
      record.status = "notInstalled";
    }
  } catch (const std::exception& error) {
    record.status = failedStatus;
    record.message = std::string("Vantiro could not read the file: ") + error.what();
  }
  if (provider == HookProvider::codex)
    addCodexTrust(record, codex_trust::read(installer.configurationURL(provider), codexHome));
  addRunReading(record, installer, provider);
  return record;
}

CLIHookRecord changeRecord(const HookInstaller& installer, HookProvider provider, CLIHookAction action,
                           const std::optional<fs::path>& codexHome, Date now) {
  const bool installing = action == CLIHookAction::install;
  const bool trustMatters = installing && provider == HookProvider::codex;
  const fs::path file = installer.configurationURL(provider);
  CLIHookRecord record{std::string(toString(provider)), "", file.string(), {}, {}, {}, {}, {}, {}};
  const codex_trust::CodexTrustReading before = trustMatters ? codex_trust::read(file, codexHome) : codex_trust::CodexTrustReading{};
  try {
    const HookInstallResult result =
        installing ? installer.install(provider, now) : installer.uninstall(provider, now);
    record.status = installing ? "installed" : "notInstalled";
    record.changed = result.changed;
    if (result.backupURL) record.backupPath = result.backupURL->string();
    if (installing && result.changed && provider == HookProvider::claudeCode)
      record.message = "Open sessions keep their old hooks; new sessions use the Vantiro hook.";
    if (trustMatters) {
      const codex_trust::CodexTrustReading after = codex_trust::read(file, codexHome);
      addCodexTrust(record, after);
      if (result.changed && before.recorded && after.trust != CodexTrust::trusted) record.message = codexTrustAgainMessage;
    }
    addRunReading(record, installer, provider);
  } catch (const std::exception& error) {
    record.status = failedStatus;
    record.message = failureMessage(error);
  }
  return record;
}

}  // namespace

std::vector<HookProvider> defaultProviders(const AgentHomes& homes) {
  std::vector<HookProvider> chosen;
  for (const HookProvider provider : allCases<HookProvider>()) {
    std::error_code error;
    if (provider == HookProvider::claudeCode || provider == HookProvider::codex ||
        fs::is_directory(homes.folder(provider), error))
      chosen.push_back(provider);
  }
  return chosen;
}

UnusableGate::UnusableGate(const fs::path& gatePath)
    : std::runtime_error("The gate helper " + gatePath.string() +
                         " is not an executable file. Name vantiro-gate with --gate-path.") {}

fs::path gatePath(const HooksCommand& command, const fs::path& found, const fs::path& currentDirectory) {
  if (!command.gatePath) return found;
  const fs::path given(*command.gatePath);
  return (given.is_absolute() ? given : currentDirectory / given).lexically_normal();
}

CLIHooksReport run(const HooksCommand& command, const fs::path& homeDirectory, const fs::path& gatePath,
                   const Environment& environment, Date now) {
  if (command.action == CLIHookAction::install && !CLIEnvironment::isExecutableFile(gatePath)) throw UnusableGate(gatePath);
  const HookInstaller installer{homeDirectory, gatePath, environment};
  const auto codexHomeVariable = environment.find("CODEX_HOME");
  const std::optional<fs::path> codexHome = codex_trust::codexHome(
      homeDirectory,
      codexHomeVariable == environment.end() ? std::nullopt : std::optional(codexHomeVariable->second));
  CLIHooksReport report{std::string(toString(command.action)), gatePath.string(), {}, std::nullopt};
  for (const HookProvider provider : command.providers.empty() ? defaultProviders(installer.homes()) : command.providers) {
    report.hooks.push_back(command.action == CLIHookAction::status
                               ? statusRecord(installer, provider, codexHome)
                               : changeRecord(installer, provider, command.action, codexHome, now));
    const CLIHookRecord& record = report.hooks.back();
    if (command.action == CLIHookAction::install && provider == HookProvider::codex && record.status != failedStatus &&
        record.codexTrust != toString(CodexTrust::trusted))
      report.codexTrustInstructions = codexTrustInstructions;
  }
  return report;
}

bool anyFailed(const CLIHooksReport& report) {
  for (const auto& record : report.hooks)
    if (record.status == failedStatus) return true;
  return false;
}

}  // namespace lumereth::HookCommands
