#include "ToolRunner.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "AppCommands.hpp"
#include "CleanerCommands.hpp"
#include "HookCommands.hpp"
#include "LiveReading.hpp"
#include "OrphanStops.hpp"
#include "RunningApp.hpp"
#include "UserPolicy.hpp"
#include "WatchDisplay.hpp"
#include "core/cli/CLIArgumentParser.hpp"
#include "core/cli/CLICommandTable.hpp"
#include "core/cli/CLICompletions.hpp"
#include "core/cli/CLIEnvironment.hpp"
#include "core/cli/CLISessionMatch.hpp"
#include "core/agents/OrphanDetector.hpp"
#include "core/cleaner/CleanupPaths.hpp"
#include "core/cli/CLIText.hpp"
#include "core/common/HomePath.hpp"
#include "core/common/JSONSupport.hpp"
#include "core/common/LumerethPaths.hpp"
#include "core/live/SettingsStore.hpp"
#include "core/hooks/CodexTrust.hpp"
#include "core/updates/AppVersion.hpp"

namespace lumereth::ToolRunner {

namespace {

constexpr const char* intervalVariable = "VANTIRO_SAMPLE_INTERVAL";
// Said once, above the tool's own reading, when no app runs for this user.
constexpr std::string_view notRunningNotice = "Vantiro is not running: agents are not held.";
constexpr std::string_view notRunningFailure = "Vantiro is not running: start vantiro-app, then try again.";
constexpr double longestSampleInterval = 5;

// Without any home the tool still reports; "/" holds none of the user's files, so anything that
// would write there fails with the system's own reason.
std::filesystem::path homeFor(const Environment& environment) {
  std::filesystem::path home = LumerethPaths::homeDirectory(environment);
  return home.empty() ? std::filesystem::path("/") : home;
}

/// A pause was cut short by a signal; the command stops wherever it is.
struct Interrupted {
  int signal;
};

/// The sampler could not read the machine at all.
class SamplingFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

double sampleInterval(const std::map<std::string, std::string>& environment) {
  const auto it = environment.find(intervalVariable);
  if (it == environment.end() || it->second.empty()) return defaultSampleInterval;
  char* end = nullptr;
  const double value = std::strtod(it->second.c_str(), &end);
  if (*end != '\0' || !std::isfinite(value)) return defaultSampleInterval;
  return std::clamp(value, 0.0, longestSampleInterval);
}

/// One run: every command is one member, and `operator()` picks it for the parsed command.
class Commands {
 public:
  explicit Commands(ToolContext& context)
      : context_(context),
        home_(homeFor(context.environment)),
        folders_(LumerethPaths::folders(context.environment, home_)),
        interval_(sampleInterval(context.environment)) {}

  // The one place that decides what each command does.
  int operator()(const HelpCommand& c) { return print(CLIText::help(c.topic)); }
  int operator()(const StatusCommand& c) { return status(c.json); }
  int operator()(const AgentsCommand& c) {
    const auto app = appPicture(c.json);
    const CLIAgentsReport agents = app ? CLIAgentsReport::from(app->dashboard, app->identity, c.tree)
                                       : read(true).agentsReport(c.tree);
    return c.json ? printJSON(json(agents)) : print(CLIText::agents(agents, home_.string(), width()));
  }
  int operator()(const OrphansCommand& c) { return report(c.json, read(true).orphansReport(), CLIText::orphans); }
  int operator()(const StopOrphansCommand& c) { return stopOrphans(c); }
  // Headroom rests on memory and the load average, not on CPU rates: one sample is enough.
  int operator()(const HeadroomCommand& c) {
    if (const auto app = appPicture(c.json)) {
      const ui::Dashboard& d = app->dashboard;
      return report(c.json, CLIHeadroomReport{d.timestamp, d.headroom, CLIAppRecord::from(app->identity, d)},
                    CLIText::headroom);
    }
    return report(c.json, read(false).headroomReport(), CLIText::headroom);
  }
  int operator()(const HooksCommand& c) { return hooks(c); }
  int operator()(const ScanCommand& c) { return scan(c); }
  int operator()(const SpaceCommand& c) { return space(c); }
  int operator()(const CleanCommand& c) { return clean(c); }
  int operator()(const WatchCommand&) { return watch(); }
  int operator()(const VersionCommand&) { return print("vantiro " + AppVersion::ofThisBuild().tag()); }
  int operator()(const SessionCommand& c) {
    return act(c.json, [&c](RunningApp& app) { return AppCommands::session(app, c); });
  }
  int operator()(const PauseCommand& c) {
    return act(c.json, [&c](RunningApp& app) { return AppCommands::pause(app, c); });
  }
  int operator()(const ResumeCommand& c) {
    return act(c.json, [](RunningApp& app) { return AppCommands::resume(app); });
  }
  // A script is code for the shell: written as it is, since nothing in it comes from outside.
  int operator()(const CompletionsCommand& c) {
    std::string script = CLICompletions::script(c.shell);
    if (script.ends_with('\n')) script.pop_back();
    return write(script);
  }

 private:
  template <class Report, class Render>
  int report(bool asJSON, const Report& report, Render render) {
    return asJSON ? printJSON(json(report)) : print(render(report, width()));
  }

  /// Lines are cut only on a terminal; piped output is whole.
  CLIText::Width width() const {
    if (!context_.outputIsTerminal) return std::nullopt;
    const std::size_t columns = context_.terminalColumns ? context_.terminalColumns() : 0;
    return columns > 0 ? columns : CLIText::maximumWidth;
  }

  /// Every line escaped once more on its way out: whatever a renderer missed, no control
  /// character from a name reaches the terminal. A notice waiting for the report goes first.
  int print(const std::string& text) {
    const std::string notice = std::exchange(notice_, {});
    return write(CLIText::escapedLines(notice.empty() ? text : notice + "\n" + text));
  }

  int printJSON(const json& value) { return write(CLIText::jsonDocument(value)); }

  int write(const std::string& text) {
    errno = 0;
    context_.out << text << '\n';
    context_.out.flush();
    return context_.out ? success : writeFailed(errno);
  }

  void warn(std::string_view message) { context_.err << "vantiro: " << CLIText::escapedLines(message) << '\n'; }

  /// What the running app shows.
  struct AppPicture {
    ui::Dashboard dashboard;
    std::optional<AppIdentity> identity;
  };

  /// The running app's picture when one answers. Otherwise the tool shows its own reading: in
  /// text, its first line says no app runs; an app that runs but cannot be used is named on
  /// standard error.
  std::optional<AppPicture> appPicture(bool asJSON) {
    RunningApp app = RunningApp::connect(context_.environment);
    if (!app.isRunning()) {
      if (!app.isAbsent()) warn(app.problem() + " Showing this tool's own reading.");
      else if (!asJSON) notice_ = notRunningNotice;
      return std::nullopt;
    }
    try {
      return AppPicture{app.dashboard(), app.identity()};
    } catch (const ui::ActionError& error) {
      warn(error.message() + " Showing this tool's own reading.");
      return std::nullopt;
    }
  }

  /// An action on the running app: with none, or one that fails, a sentence and status 1.
  template <class Action>
  int act(bool asJSON, Action action) {
    RunningApp app = RunningApp::connect(context_.environment);
    if (!app.isRunning()) {
      warn(app.isAbsent() ? std::string(notRunningFailure) : app.problem());
      return failure;
    }
    try {
      return report(asJSON, action(app), CLIText::action);
    } catch (const ui::ActionError& error) {
      warn(error.message());
    } catch (const CLISessionMatchError& error) {
      warn(error.what());
    }
    return failure;
  }

  int writeFailed(int error) {
    // A reader that stopped reading (`vantiro agents | head -1`) is not worth a message.
    if (error != EPIPE) {
      context_.err << "vantiro: Could not write the output";
      if (error != 0) context_.err << ": " << std::strerror(error);
      context_.err << '\n';
    }
    return failure;
  }

  int unavailable(const std::string& command) {
    context_.err << "vantiro: " << command << " is not available in this build.\n";
    return failure;
  }

  void pause(double seconds) {
    if (const std::optional<int> signal = context_.wait(seconds)) throw Interrupted{*signal};
  }

  SystemSnapshot sample() {
    try {
      return context_.sampler.sample();
    } catch (const std::exception& error) {
      throw SamplingFailed(error.what());
    }
  }

  /// A report whose command may have partly failed: printed whole either way.
  template <class Report, class Render>
  int outcome(bool asJSON, const Report& result, Render render, bool failed) {
    const int written = report(asJSON, result, render);
    return written != success ? written : failed ? failure : success;
  }

  // The status also names the app's folders, so a user knows where settings and the log are.
  int status(bool asJSON) {
    const auto app = appPicture(asJSON);
    const CLIStatusReport status =
        app ? CLIStatusReport::from(app->dashboard, app->identity) : read(true).statusReport();
    if (asJSON) {
      json j = status;
      j["folders"] = {{"config", folders_.config.native()},
                      {"state", folders_.state.native()},
                      {"runtime", folders_.runtime.native()}};
      return printJSON(j);
    }
    const auto shown = [this](const std::filesystem::path& folder) {
      return abbreviatedPath(folder.native(), home_.native());
    };
    return print(CLIText::status(status, width()) + "\nSettings: " + shown(folders_.config) + "\nState and log: " +
                 shown(folders_.state) + "\nSockets: " + shown(folders_.runtime));
  }

  int hooks(const HooksCommand& command) {
    const auto pathVariable = context_.environment.find("PATH");
    const std::filesystem::path tool = CLIEnvironment::toolExecutableURL(
        context_.argumentZero, context_.currentDirectory,
        pathVariable == context_.environment.end() ? std::nullopt : std::optional(pathVariable->second));
    const std::filesystem::path gate = HookCommands::gatePath(
        command, CLIEnvironment::toolGate(tool, context_.installFolders), context_.currentDirectory);
    const CLIHooksReport result = HookCommands::run(command, home_, gate, context_.environment, systemNow());
    return outcome(command.json, result, CLIText::hooks, HookCommands::anyFailed(result));
  }

  int stopOrphans(const StopOrphansCommand& command) {
    if (!context_.processes) return unavailable("orphans stop");
    // A leftover is recognised by its age and name, not by CPU rates: one sample is enough.
    const LiveReading reading = read(false);
    const OrphanDetector detector(policy().settings, context_.processes);
    const auto fresh = [this, &detector](std::int32_t pid) -> std::optional<OrphanProcess> {
      const SystemSnapshot snapshot = sample();
      for (OrphanProcess& orphan : detector.detect(snapshot.processes, snapshot.timestamp))
        if (orphan.process.pid == pid) return std::move(orphan);
      return std::nullopt;
    };
    const CLIOrphanStopReport result = OrphanStops::stop(command.pids, reading.orphans, reading.snapshot.processes,
                                                         context_.processes, fresh);
    const bool failed = std::any_of(result.results.begin(), result.results.end(),
                                    [](const CLIOrphanStopRecord& r) { return !r.succeeded; });
    return outcome(command.json, result, CLIText::stoppedOrphans, failed);
  }

  /// CPU rates need two samples: the sampler measures each process against its previous one.
  SystemSnapshot sample(bool cpuRates) {
    if (cpuRates && interval_ > 0) {
      sample();
      pause(interval_);
    }
    return sample();
  }

  const UserPolicy& policy() {
    if (!policy_) policy_ = UserPolicy::load(folders_.config, folders_.state);
    return *policy_;
  }

  LiveReading read(bool cpuRates) { return LiveReading::from(sample(cpuRates), policy(), context_.processes); }

  /// Keeps one line on standard error while `work` runs, when that is a terminal, and erases it
  /// on every way out.
  template <class Work>
  auto withProgressLine(Work work) {
    const bool showsProgress = context_.errorIsTerminal;
    const auto show = [this, showsProgress](const std::string& line) {
      if (!showsProgress) return;
      context_.err << "\r\033[K" << CLIText::escapedLines(line);
      context_.err.flush();
    };
    const auto erase = [this, showsProgress] {
      if (showsProgress) context_.err << "\r\033[K" << std::flush;
    };
    try {
      auto result = work(show);
      erase();
      return result;
    } catch (const CleanerCommands::ScanInterrupted& interrupted) {
      erase();
      throw Interrupted{interrupted.signal};
    } catch (...) {
      erase();
      throw;
    }
  }

  int scan(const ScanCommand& command) {
    if (!context_.cleaner) return unavailable("scan");
    // Every folder is checked before anything is scanned: a typo should not cost a whole scan.
    std::vector<std::filesystem::path> folders;
    for (const std::string& path : command.paths) {
      try {
        folders.push_back(CleanerCommands::namedFolder(path, context_.currentDirectory));
      } catch (const std::runtime_error& error) {
        // "scan developer" most likely meant a category, which used to be the only thing to name.
        if (!fromString<CleanupCategory>(path)) throw;
        throw std::runtime_error(std::string(error.what()) + " To scan one category, use --category=" + path + ".");
      }
    }
    const AppSettings settings = SettingsStore{folders_.config}.load();
    const CleanupReport result = withProgressLine([&](const auto& show) {
      return CleanerCommands::scan(
          command, *context_.cleaner, home_, settings, folders,
          [&show](const CleanerCommands::ScanProgress& p) {
            show(CLIText::scanProgress(p.finishedRules, p.ruleCount, p.foundBytes));
          },
          [this] { return context_.wait(0); });
    });
    return report(command.json, result, [](const CleanupReport& r, CLIText::Width) { return CLIText::scan(r); });
  }

  int space(const SpaceCommand& command) {
    if (!context_.cleaner) return unavailable("space");
    std::optional<std::filesystem::path> folder;
    if (command.path) folder = CleanerCommands::namedFolder(*command.path, context_.currentDirectory);
    // The home named as a folder is the home: its slices are what the user wants to see.
    if (folder && CleanupPaths::standardized(*folder) ==
                      CleanupPaths::standardized(CLIEnvironment::resolvedPath(home_.string(), "/")))
      folder.reset();
    const AppSettings settings = SettingsStore{folders_.config}.load();
    const DiskMeasurement measured = withProgressLine([&](const auto& show) {
      return CleanerCommands::space(
          *context_.cleaner, home_, settings, folder,
          [&show](std::size_t done, std::size_t total) { show(CLIText::spaceProgress(done, total)); },
          [this] { return context_.wait(0); });
    });
    const CLISpaceReport report{measured.report, !folder, measured.volume, measured.usage.slices};
    return command.json ? printJSON(json(report)) : print(CLIText::space(report, measured.usage, home_.string(), width()));
  }

  int clean(const CleanCommand& command) {
    if (!context_.cleaner) return unavailable("clean");
    std::function<void(const std::string&)> log;
    if (command.verbose) log = [this](const std::string& line) { context_.err << CLIText::escapedLines(line) << '\n'; };
    const CleanerCommands::CleanRun run = CleanerCommands::clean(
        command, *context_.cleaner, {context_.currentDirectory, home_, context_.environment}, log);
    if (!run.refused.empty()) {
      if (command.json) printJSON(json{{"refused", run.refused}, {"results", json::array()}});
      for (const CleanupExecutionResult& refusal : run.refused) warn(refusal.message);
      warn("Nothing was moved.");
      return failure;
    }
    if (run.dryRun) {
      json results = json::array();
      for (std::size_t i = 0; i < run.results.size(); ++i) {
        json result = run.results[i];
        result["bytes"] = run.bytes[i];
        results.push_back(std::move(result));
      }
      return outcome(command.json, json{{"dryRun", true}, {"results", results}, {"totalBytes", run.totalBytes()}},
                     [&run](const json&, CLIText::Width) { return CLIText::cleanPreview(run.results, run.totalBytes()); },
                     !run.succeeded());
    }
    return outcome(command.json, json{{"results", run.results}},
                   [&run](const json&, CLIText::Width) { return CLIText::cleaned(run.results); }, !run.succeeded());
  }

  /// The running app's dashboards while `watch` shows them.
  struct AppFeed {
    RunningApp app;
    std::unique_ptr<EventStream<ui::Dashboard>> stream;
    std::optional<ui::Dashboard> latest;
  };

  /// The app's newest dashboard for the next screen, connecting when no feed is open (an app may
  /// start, or come back, while the user watches). Nothing when no app can be used; `problem` then
  /// says why.
  std::optional<ui::Dashboard> appFrame(std::optional<AppFeed>& feed, std::string& problem) {
    bool opened = false;
    if (!feed) {
      RunningApp app = RunningApp::connect(context_.environment);
      if (!app.isRunning()) {
        problem = app.isAbsent() ? std::string(notRunningNotice) : app.problem();
        return std::nullopt;
      }
      // While watched, the app samples at its active pace, as it does for an open screen.
      app.source().setDashboardVisible(true);
      auto stream = app.source().dashboardStream();
      feed.emplace(AppFeed{std::move(app), std::move(stream), std::nullopt});
      opened = true;
    }
    const auto wait = std::chrono::milliseconds(opened ? static_cast<std::int64_t>(RunningApp::firstReadingWait * 1000) : 0);
    if (auto dashboard = feed->stream->nextFor(wait)) feed->latest = std::move(dashboard);
    if (feed->stream->hasEnded()) {
      feed.reset();
      problem = std::string(RemoteDataSource::lostConnectionMessage);
      return std::nullopt;
    }
    if (!feed->latest) problem = "The Vantiro app has not taken its first reading yet.";
    return feed->latest;
  }

  /// One screen of `watch`: the app's own picture while one runs, else this tool's reading under
  /// a line that says why.
  int watch() {
    std::optional<int> writeError;
    int status = success;
    {
      WatchDisplay display(context_.out, context_.outputIsTerminal);
      try {
        std::optional<AppFeed> feed;
        bool sampledBefore = false;
        while (true) {
          std::string screen;
          std::string problem;
          if (const auto dashboard = appFrame(feed, problem)) {
            const auto& identity = feed->app.identity();
            screen = CLIText::watch(CLIStatusReport::from(*dashboard, identity),
                                    CLIAgentsReport::from(*dashboard, identity, false),
                                    CLIOrphansReport::from(dashboard->timestamp, dashboard->orphans), std::nullopt,
                                    width());
          } else {
            // CPU rates need a sample to measure against: the first of this tool's own takes two.
            const LiveReading reading = LiveReading::from(sample(!sampledBefore), policy(), context_.processes);
            sampledBefore = true;
            screen = CLIText::watch(reading.statusReport(), reading.agentsReport(false), reading.orphansReport(),
                                    problem, width());
          }
          errno = 0;
          if (!display.show(CLIText::escapedLines(screen))) {
            writeError = errno;
            break;
          }
          pause(refreshInterval);
        }
      } catch (const Interrupted& interrupted) {
        // Ctrl-C is the way out that the screen itself names.
        status = interrupted.signal == SIGINT ? success : 128 + interrupted.signal;
      }
      // The display gives the terminal back here, before anything is said on standard error.
    }
    return writeError ? writeFailed(*writeError) : status;
  }

  ToolContext& context_;
  std::filesystem::path home_;
  LumerethPaths::Folders folders_;
  double interval_;
  std::optional<UserPolicy> policy_;
  /// Said in front of the next report: why the figures are this tool's own.
  std::string notice_;
};

}  // namespace

int run(const std::vector<std::string>& arguments, ToolContext& context) {
  CLICommand command;
  try {
    command = CLIArgumentParser::parse(arguments);
  } catch (const CLIArgumentError& error) {
    // The user's own words come back in the message: escaped like every other line.
    context.err << "vantiro: " << CLIText::escapedLines(error.description()) << '\n';
    if (const std::string hint = error.hint(); !hint.empty()) context.err << CLIText::escapedLines(hint) << '\n';
    const std::string words =
        error.topic() == CLIHelpTopic::root ? "" : std::string(CLICommandTable::command(error.topic()).name) + " ";
    context.err << "Run vantiro " << words << "--help for usage.\n";
    return usage;
  }
  try {
    Commands commands(context);
    return std::visit(commands, command);
  } catch (const Interrupted& interrupted) {
    return 128 + interrupted.signal;
  } catch (const SamplingFailed& error) {
    context.err << "vantiro: Sampling failed: " << CLIText::escapedLines(error.what()) << '\n';
  } catch (const std::exception& error) {
    context.err << "vantiro: " << CLIText::escapedLines(error.what()) << '\n';
  }
  return failure;
}

}  // namespace lumereth::ToolRunner
