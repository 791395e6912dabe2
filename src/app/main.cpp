// vantiro-app: the live runtime in the foreground. It samples this computer, decides for every
// agent's gate, and holds agents while memory is short; SIGHUP reloads settings.json, SIGINT and
// SIGTERM stop it cleanly.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "AppControl.hpp"
#include "AppLog.hpp"
#include "AppScreens.hpp"
#include "AppSignals.hpp"
#include "AppUpdates.hpp"
#include "LoggingDecider.hpp"
#include "MalformedRequestReport.hpp"
#include "SocketLink.hpp"
#include "core/common/AtomicFile.hpp"
#include "core/common/LumerethPaths.hpp"
#include "core/cli/CLIEnvironment.hpp"
#include "core/hooks/HookManager.hpp"
#include "core/live/LegacyMigration.hpp"
#include "core/live/LiveDataSource.hpp"
#include "core/updates/AppVersion.hpp"
#include "ipc/GateServer.hpp"
#include "platform/linux/LinuxApplicationFolders.hpp"
#include "platform/linux/LinuxCommandRunner.hpp"
#include "platform/linux/LinuxFileSystemProbe.hpp"
#include "platform/linux/LinuxGitProbe.hpp"
#include "platform/linux/LinuxLoginItem.hpp"
#include "platform/linux/LinuxProcessController.hpp"
#include "platform/linux/LinuxTrasher.hpp"
#include "platform/linux/OwnExecutable.hpp"
#include "platform/linux/LinuxVolumeCapacity.hpp"
#include "platform/linux/ProcItemUsageProbe.hpp"
#include "platform/linux/ProcfsSampler.hpp"

namespace {

using namespace lumereth;

// Longer than the gate's own request time-out would be pointless; shorter than it lets a slow
// decision still reach the gate.
constexpr double kClientTimeout = 1.0;
constexpr SamplingCadence kCadence{1.0, 5.0};

constexpr std::string_view kUsage =
    "Usage: vantiro-app [--headless] [--version]\n"
    "Runs the live runtime in the foreground: samples memory and processes, answers the agents'\n"
    "gates and holds agents while memory is short. In a terminal it shows its screens; q there,\n"
    "SIGINT or SIGTERM stop it. SIGHUP reloads settings.json.\n"
    "  --headless  run without screens, even in a terminal\n"
    "  --version   print the version of this build\n"
    "  -h, --help  show this text\n";

// The arguments' verdict: nothing to say (run), or the exit status after printing.
std::optional<int> handleArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return 0;
    }
    if (argument == "--version") {
      std::printf("vantiro-app %s\n", AppVersion::ofThisBuild().tag().c_str());
      return 0;
    }
    if (argument == "--headless") continue;
    std::fprintf(stderr, "vantiro-app: unknown argument: %.200s\n%.*s", argv[i], static_cast<int>(kUsage.size()),
                 kUsage.data());
    return 2;
  }
  return std::nullopt;
}

std::string_view describe(SaveOutcome outcome) {
  switch (outcome) {
    case SaveOutcome::unchanged: return "unchanged";
    case SaveOutcome::saved: return "saved";
    case SaveOutcome::failed: return "NOT saved (see above)";
  }
  return "unchanged";
}

const char* signalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "SIGHUP";
  }
}

// Gate connections and /proc reads all take descriptors; the usual soft limit (1,024) is far
// below the hard one, and the gate server keeps its own share well under whichever applies.
void raiseDescriptorLimit(AppLog& log) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
    log.line(std::string("Could not raise the open-file limit: ") + std::strerror(errno));
}

int run(AppLog& log, bool screens) {
  const AppIdentity identity{static_cast<std::int32_t>(::getpid()), AppVersion::ofThisBuild().tag(), systemNow()};
  raiseDescriptorLimit(log);
  const Environment environment = processEnvironment();
  const std::filesystem::path home = LumerethPaths::homeDirectory(environment);
  if (home.empty()) {
    log.line("Cannot find the home folder: set HOME");
    return 1;
  }
  const LumerethPaths::Folders folders = LumerethPaths::folders(environment, home);
  // Before anything creates the folders: once one exists the migration has nothing to do.
  const auto migration = LegacyMigration(home, folders, std::make_shared<LocalMigrationFileSystem>()).run();
  try {
    for (const std::filesystem::path& folder : {folders.config, folders.state, folders.runtime})
      createSupportFolder(folder);
  } catch (const std::exception& error) {
    log.line(error.what());
    return 1;
  }
  if (!log.openFile(folders.state))
    log.line("Could not open the log file in " + folders.state.native() + "; logging to standard error only");

  log.line("Vantiro " + AppVersion::ofThisBuild().displayName() + " starting");
  if (auto line = LegacyMigration::logMessage(migration)) log.line(*line);

  auto say = [&log](const std::string& line) { log.line(line); };
  LiveDependencies dependencies{
      std::make_shared<ProcfsSampler>(), std::make_shared<LinuxProcessController>(),
      LiveFolders{folders.config, folders.state}, kCadence, systemNow,
      [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }, say};
  // The helper and the login item both start from where this program really is.
  const std::optional<std::filesystem::path> executable = ownExecutablePath();
  dependencies.hooks = std::make_shared<HookManager>(HookManager{
      home,
      GateHelperLocator::locate({.executable = executable}, CLIEnvironment::gateFileChecks()),
      environment});
  const auto runner = std::make_shared<LinuxCommandRunner>();
  dependencies.cleaner = std::make_shared<LiveCleaner>(
      home,
      [](std::int64_t concurrency) -> std::shared_ptr<FileSystemProbe> {
        return std::make_shared<LinuxFileSystemProbe>(static_cast<std::size_t>(concurrency));
      },
      std::make_shared<LinuxGitProbe>(runner), runner, std::make_shared<LinuxTrasher>(LinuxTrasher::homeTrashFolder(home, environment), home),
      std::make_shared<ProcItemUsageProbe>(), readLinuxVolumeCapacity,
      linuxApplicationFolders(home));
  if (executable)
    dependencies.loginItem =
        std::make_shared<LinuxLoginItem>(*executable, environment, LinuxLoginItem::installedUnitFolders(environment));
  dependencies.updates = appUpdateDependencies(environment);
  const UpdateDependencies updates = *dependencies.updates;
  auto source = LiveDataSource::create(std::move(dependencies));

  const FootprintLearner learned = source->engine()->learner();
  log.line("Loaded " + std::to_string(learned.records().size()) + " learned footprints and " +
           std::to_string(learned.activePeaks().size()) + " footprints still being measured");

  LoggingDecider decider(*source->gateDecider(), [&log](std::string_view line) { log.line(line); });
  // Where the gates connect: VANTIRO_GATE_SOCKET moves both ends.
  const std::filesystem::path socket = GateSocketPath::resolvedURL(environment);
  // Gates, screens and the tool that look in the state folder last find the sockets through links
  // there.
  const bool linked = folders.runtime != folders.state;
  const std::filesystem::path stateEntry = folders.state / LumerethPaths::gateSocketFileName;
  const bool gateLinked = linked && socket == folders.runtime / LumerethPaths::gateSocketFileName;
  GateServer server(socket, decider, kClientTimeout);
  try {
    if (gateLinked) SocketLink::refuseWhenTaken(stateEntry);
    server.start();
  } catch (const std::exception& error) {
    log.line(std::string("Could not start the gate server: ") + error.what());
    return 1;
  }
  log.line("Gate server listening on " + socket.native());
  std::optional<SocketLink> gateLink;
  if (gateLinked) gateLink.emplace(stateEntry, socket, say);
  // Only now is this the one running instance, so a temporary file is no other writer's.
  std::size_t abandoned = removeInterruptedWrites(folders.config / LumerethPaths::settingsFileName);
  for (std::string_view name : {LumerethPaths::footprintsFileName, LumerethPaths::updatesFileName})
    abandoned += removeInterruptedWrites(folders.state / name);
  if (abandoned > 0) log.line("Removed " + std::to_string(abandoned) + " temporary files of interrupted saves");
  const MalformedRequestReport malformed([&server] { return server.malformedRequests(); },
                                         [&log](std::string_view line) { log.line(line); });
  source->start();
  const auto control = startAppControl(*source, folders.runtime, identity, say);
  std::optional<SocketLink> controlLink;
  if (linked && control)
    controlLink.emplace(folders.state / LumerethPaths::controlSocketFileName,
                        folders.runtime / LumerethPaths::controlSocketFileName, say);
  log.line(appUpdateLine(updates, source->currentSettings().ui.checksForUpdates));
  std::optional<OwnScreens> ownScreens;
  if (screens) ownScreens.emplace(*source, environment, say);

  int signal = 0;
  while ((signal = waitForAppSignal()) == SIGHUP) {
    if (source->reloadSettings()) log.line("Reloaded settings.json on SIGHUP");
  }
  ownScreens.reset();
  // The socket goes first: a held agent's gate then goes on at once instead of waiting for the
  // loop to stop and the state files to be written, and the engine outlives every decision.
  gateLink.reset();
  server.stop();
  if (server.abandonedDecisions()) {
    // A decider call is still running and may hold what the saves need: leave now. Its gate's
    // connection is closed, so that agent has already gone on.
    log.line(std::string("Stopped on ") + signalName(signal) +
             "; gate socket removed, a gate decision still running was given up, settings and footprints not saved");
    std::_Exit(0);
  }
  // Screens next: their calls under way finish before the state files are written.
  controlLink.reset();
  if (control) control->stop();
  // Stops the update check last; nothing waits for a check in flight.
  const ShutdownReport saved = source->saveAndStop();
  const std::string stopped = std::string("Stopped on ") + signalName(signal) + "; settings " +
                              std::string(describe(saved.settings)) + ", footprints " +
                              std::string(describe(saved.footprints)) + ", gate socket removed";
  log.line(stopped);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = handleArguments(argc, argv)) return *status;
  ::signal(SIGPIPE, SIG_IGN);
  lumereth::blockAppSignals();
  const bool screens = lumereth::wantsScreens(argc, argv);
  if (screens)
    if (const auto status = lumereth::attachToRunningApp()) return *status;
  lumereth::AppLog log;
  return run(log, screens);
}
