#include "core/live/LiveDataSource.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/common/LumerethPaths.hpp"
#include "core/common/SpokenDuration.hpp"
#include "core/cleaner/CleanupActionPath.hpp"
#include "core/cleaner/CleanupLog.hpp"
#include "core/cleaner/ScanCancelled.hpp"
#include "core/cleaner/StorageRules.hpp"
#include "core/live/OrphanStopper.hpp"
#include "core/models/ProcessDisplayName.hpp"
#include "core/live/TolerantJSON.hpp"

namespace lumereth {

namespace {

constexpr double kSelfMonitorWindow = 600;
constexpr double kFootprintRecordsDelay = 30;
constexpr double kFootprintPeaksInterval = 300;
// A loop interval longer than this is a misconfiguration; it would only make the app look dead.
constexpr double kLongestSleep = 3600;

std::string describe(const std::exception& error) { return error.what(); }

std::unique_ptr<UpdateService> makeUpdateService(const LiveDependencies& dependencies, bool automatic) {
  if (!dependencies.updates) return nullptr;
  const UpdateDependencies& updates = *dependencies.updates;
  return std::make_unique<UpdateService>(updates.current, UpdateChecker(updates.endpoint, updates.transport),
                                         UpdateStateStore(dependencies.folders.state), updates.schedule, automatic,
                                         dependencies.clock, updates.sleep, dependencies.log);
}

/// What one failed stop tells the user.
std::string describeFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ui::ActionError& error) {
    return error.message();
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "An unknown error occurred.";
  }
}

std::chrono::duration<double> sleepFor(double interval) {
  const double seconds = interval > LiveDataSource::kShortestSleep ? interval : LiveDataSource::kShortestSleep;
  return std::chrono::duration<double>(std::min(seconds, kLongestSleep));
}

}  // namespace

std::shared_ptr<LiveDataSource> LiveDataSource::create(LiveDependencies dependencies) {
  SettingsStore::Loaded settings = SettingsStore{dependencies.folders.config}.loadReportingProblem();
  std::string footprintsProblem;
  FootprintStore::Loaded footprints =
      FootprintStore{dependencies.folders.state}.loadReportingMigration(&footprintsProblem);
  return std::shared_ptr<LiveDataSource>(new LiveDataSource(
      std::move(dependencies), Boot{std::move(settings), std::move(footprints), std::move(footprintsProblem)}));
}

LiveDataSource::LiveDataSource(LiveDependencies dependencies, Boot boot)
    : dependencies_(std::move(dependencies)),
      settingsStore_{dependencies_.folders.config},
      footprintStore_{dependencies_.folders.state},
      updates_(makeUpdateService(dependencies_, boot.settings.settings.ui.checksForUpdates)),
      settings_(std::move(boot.settings.settings)),
      settingsFileUnread_(!boot.settings.problem.empty()),
      footprintsFileUnread_(!boot.footprintsProblem.empty()),
      saveSchedule_(boot.footprints.learner, dependencies_.clock(), kFootprintRecordsDelay, kFootprintPeaksInterval,
                    boot.footprints.migrated()),
      selfMonitor_(dependencies_.processes ? dependencies_.processes->ownPID() : 0, kSelfMonitorWindow) {
  if (settingsFileUnread_) reportUnreadable(LumerethPaths::settingsFileName, boot.settings.problem, "using the defaults");
  if (footprintsFileUnread_)
    reportUnreadable(LumerethPaths::footprintsFileName, boot.footprintsProblem, "starting with no learned footprints");
  if (boot.footprints.migrated())
    log("Dropped " + std::to_string(boot.footprints.discardedLegacyEntries) + " learned footprints that were " +
        "resident sizes. Vantiro learns them again as physical footprints.");
  reportClamped(settings_.policy);
  engine_ = std::make_shared<LiveEngine>(settings_.policy, std::move(boot.footprints.learner), dependencies_.processes,
                                         dependencies_.clock);
}

void LiveDataSource::reportClamped(const PolicySettings& policy) const {
  std::vector<ClampedSetting> clamped;
  normalizedPolicy(policy, &clamped);
  for (const ClampedSetting& value : clamped)
    log(std::string(LumerethPaths::settingsFileName) + ": " + std::string(value.key) + " " +
        compactText(json(value.stored)) + " is outside what Vantiro can use; it uses " + compactText(json(value.used)));
}

LiveDataSource::~LiveDataSource() {
  engine_->setEventHandler({});
  // The loop holds the data source only while it works, so the last owner can be the loop itself
  // (an event handler's reference ending inside a tick). A thread cannot join itself: let it end on
  // its own; it touches nothing of ours once its reference is gone.
  if (loop_ && loop_->get_id() == std::this_thread::get_id()) {
    loop_->request_stop();
    loop_->detach();
  }
  // Destroying the remaining threads asks them to stop and joins them.
}

void LiveDataSource::log(const std::string& line) const {
  if (dependencies_.log) dependencies_.log(line);
}

void LiveDataSource::reportUnreadable(std::string_view file, const std::string& problem, std::string_view consequence) {
  const Date now = dependencies_.clock();
  std::string line = std::string(file) + " could not be read: " + problem + "; " + std::string(consequence);
  {
    // A SIGHUP in a loop must not turn one damaged file into a flood of identical lines.
    std::lock_guard lock(mutex_);
    auto last = lastProblemReport_.find(file);
    if (last != lastProblemReport_.end() && last->second.first == line &&
        secondsBetween(last->second.second, now) < kProblemReportInterval)
      return;
    lastProblemReport_.insert_or_assign(std::string(file), std::pair{line, now});
  }
  log(line);
}

void LiveDataSource::keepUnreadFile(const std::filesystem::path& file, bool LiveDataSource::*unread) {
  {
    std::lock_guard lock(mutex_);
    if (!(this->*unread)) return;
  }
  if (const auto kept = TolerantJSON::keepUnreadable(file, dependencies_.clock()))
    log("Kept the unreadable " + file.filename().string() + " as " + kept->filename().string());
  std::lock_guard lock(mutex_);
  this->*unread = false;
}

std::unique_ptr<EventStream<ui::Dashboard>> LiveDataSource::dashboardStream() {
  auto channel = std::make_shared<NewestOnlyChannel<ui::Dashboard>>();
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = nextSubscriberID_++;
    subscribers_[id] = channel;
    if (lastDashboard_) channel->send(*lastDashboard_);
    // A new reader sees a fresh picture no later than the next tick, even while the idle loop
    // makes do with the memory figures.
    walkRequested_ = true;
  }
  start();
  std::weak_ptr<LiveDataSource> weak = weak_from_this();
  return std::make_unique<DashboardSubscription>(channel, [weak, id] {
    if (auto self = weak.lock()) self->unsubscribe(id);
  });
}

void LiveDataSource::unsubscribe(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  subscribers_.erase(id);
}

void LiveDataSource::publish(LiveEngine::NumberedDashboard numbered) {
  const ui::Dashboard& dashboard = numbered.dashboard;
  // One line whenever the picture a user cares about changes, so the log tells the story of a hold.
  std::string summary = "Memory " + std::string(toString(dashboard.level)) + ": " +
                        std::to_string(dashboard.sessions.size()) + " agent sessions, " +
                        std::to_string(dashboard.heldCount()) + " held";
  {
    std::lock_guard lock(mutex_);
    // A republish racing a tick can arrive after the tick's newer dashboard; showing it would
    // turn the picture back, and the pace would follow its stale level.
    if (numbered.number < lastDashboardNumber_) return;
    lastDashboardNumber_ = numbered.number;
    lastDashboard_ = dashboard;
    for (auto& [id, channel] : subscribers_) channel->send(dashboard);
    if (summary == lastSummary_) return;
    lastSummary_ = summary;
  }
  log(summary);
}

void LiveDataSource::republish() {
  if (auto numbered = engine_->numberedDashboard()) publish(std::move(*numbered));
}

// The user's session controls and pause, whether from a screen or the tool, each leave one log
// line: the log then tells why an agent waited or ran.
void LiveDataSource::forceAllow(const std::string& id) {
  engine_->forceAllow(id);
  log("Letting " + sessionForLog(id) + " run at the user's request");
  republish();
}

void LiveDataSource::forceHold(const std::string& id) {
  engine_->forceHold(id);
  log("Holding " + sessionForLog(id) + " at the user's request");
  republish();
}

void LiveDataSource::clearOverride(const std::string& id) {
  engine_->clearOverride(id);
  log("Back to automatic for " + sessionForLog(id) + " at the user's request");
  republish();
}

void LiveDataSource::setPaused(bool paused) {
  engine_->setPaused(paused);
  log(paused ? "Paused holding at the user's request" : "Resumed holding at the user's request");
  republish();
}

void LiveDataSource::pauseFor(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) throw ui::ActionError("A pause needs a length above zero.");
  engine_->setPaused(true, addSeconds(dependencies_.clock(), seconds));
  log("Paused holding for " + spokenDuration(seconds) + " at the user's request");
  republish();
}

std::string LiveDataSource::sessionForLog(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (lastDashboard_)
    for (const AgentSession& session : lastDashboard_->sessions)
      if (session.id == id) return id + " (" + session.label + ")";
  return id;
}

double LiveDataSource::untilPauseEnds(double interval) {
  const std::optional<Date> until = engine_->pausedUntil();
  if (!until) return interval;
  return std::min(interval, std::max(0.0, secondsBetween(dependencies_.clock(), *until)));
}

void LiveDataSource::setDashboardVisible(bool visible) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (visible == uiVisible_) return;
    uiVisible_ = visible;
    walkRequested_ = walkRequested_ || visible;
    wake = visible && secondsBetween(lastTickStart_, dependencies_.clock()) >= 0.5;
  }
  if (wake) wakeLoop();
}

void LiveDataSource::start() {
  std::lock_guard lock(mutex_);
  if (loop_) return;
  if (updates_) updates_->start();
  std::weak_ptr<LiveDataSource> weak = weak_from_this();
  // Events arrive on the gate's path: only flag them for the loop, which does the work.
  engine_->setEventHandler([weak](LiveEngine::Event event) {
    auto self = weak.lock();
    if (!self) return;
    if (event == LiveEngine::Event::unknownGateSession) self->wakeLoopIfIdleFor(1.0);
    else self->requestRepublish();
  });
  loop_.emplace([weak](std::stop_token stop) {
    while (!stop.stop_requested()) {
      auto self = weak.lock();
      if (!self) return;
      self->loopOnce(stop);
    }
  });
}

void LiveDataSource::wakeLoop() {
  {
    // Ends the loop's sleep, or, while it ticks, skips the sleep after the tick.
    std::lock_guard lock(mutex_);
    wakeRequested_ = true;
    walkRequested_ = true;
  }
  wake_.notify_all();
}

void LiveDataSource::requestRepublish() {
  {
    std::lock_guard lock(mutex_);
    republishRequested_ = true;
  }
  wake_.notify_all();
}

void LiveDataSource::wakeLoopIfIdleFor(double seconds) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    wake = secondsBetween(lastTickStart_, dependencies_.clock()) >= seconds;
    // Too soon to wake, yet the next tick still walks.
    walkRequested_ = true;
  }
  if (wake) wakeLoop();
}

void LiveDataSource::loopOnce(std::stop_token stop) {
  const double interval = untilPauseEnds(tick());
  reportDecisionFaults();
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(sleepFor(interval));
  std::unique_lock lock(mutex_);
  // A republish asked for by a gate event is done here and the sleep goes on; a wake ends it.
  while (wake_.wait_until(lock, stop, until, [this] { return wakeRequested_ || republishRequested_; }) &&
         !wakeRequested_) {
    republishRequested_ = false;
    lock.unlock();
    republish();
    lock.lock();
  }
  wakeRequested_ = false;
}

void LiveDataSource::reportDecisionFaults() {
  const Date now = dependencies_.clock();
  {
    std::lock_guard lock(mutex_);
    if (lastFaultReport_ && secondsBetween(*lastFaultReport_, now) < kFaultReportInterval) return;
  }
  const auto faults = engine_->takeDecisionFaults();
  if (!faults) return;
  {
    std::lock_guard lock(mutex_);
    lastFaultReport_ = now;
  }
  log(std::to_string(faults->count) + (faults->count == 1 ? " gate decision" : " gate decisions") +
      " failed and let the agent go; the last: " + faults->last);
}

double LiveDataSource::tick() {
  std::unique_lock lock(tickMutex_);
  if (tickRunning_) {
    const std::uint64_t generation = tickGeneration_;
    tickDone_.wait(lock, [&] { return tickGeneration_ != generation; });
    return lastTickInterval_;
  }
  tickRunning_ = true;
  lock.unlock();
  double interval = dependencies_.cadence.idleInterval;
  // Nothing in a tick may stop the loop or leave later ticks waiting for this one: note the fault
  // and go on at the idle pace, whatever was thrown.
  try {
    interval = runTick();
  } catch (const std::exception& error) {
    log("Tick failed: " + describe(error));
  } catch (...) {
    log("Tick failed: an error of unknown kind");
  }
  lock.lock();
  tickRunning_ = false;
  ++tickGeneration_;
  lastTickInterval_ = interval;
  lock.unlock();
  tickDone_.notify_all();
  return interval;
}

double LiveDataSource::runTick() {
  WalkSchedule::Tick due;
  {
    std::lock_guard lock(mutex_);
    lastTickStart_ = dependencies_.clock();
    due.now = lastTickStart_;
    due.fullRequested = std::exchange(walkRequested_, false);
    due.uiVisible = uiVisible_;
    due.reserveFraction = settings_.policy.memoryReserveFraction;
    if (lastDashboard_) {
      due.pictured = true;
      due.agentsPresent = !lastDashboard_->sessions.empty();
      due.limitsInForce = !lastDashboard_->memoryLimits.empty();
      due.level = lastDashboard_->level;
    }
  }
  if (engine_->endPauseIfDue(dependencies_.clock()))
    log("The pause is over: Vantiro holds agents again when memory runs short");
  SystemSampler& sampler = *dependencies_.sampler;
  if (!walkSchedule_.walkDue(due, [&sampler] { return sampler.glance(); })) {
    return pace();
  }
  std::optional<SystemSnapshot> snapshot;
  try {
    snapshot = sampler.sample();
    walkSchedule_.walked(due.now, snapshot->memory);
  } catch (const std::exception& error) {
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      first = consecutiveSampleFailures_++ == 0;
    }
    if (first) log("Sampling failed: " + describe(error));
  }

  if (snapshot) {
    publish(engine_->ingestNumbered(*snapshot));
    std::optional<SelfMonitor::Report> report;
    {
      std::lock_guard lock(mutex_);
      consecutiveSampleFailures_ = 0;
      report = selfMonitor_.observe(*snapshot);
    }
    if (report) log(report->summary());
    // Moved, not copied: the tick is done with it. The one it replaces is freed off the lock.
    auto kept = std::make_shared<const SystemSnapshot>(std::move(*snapshot));
    {
      std::lock_guard lock(mutex_);
      lastSnapshot_.swap(kept);
    }
    const FootprintLearner learner = engine_->learner();
    bool save = false;
    {
      std::lock_guard lock(mutex_);
      save = saveSchedule_.shouldSave(learner, dependencies_.clock());
    }
    if (save) saveFootprints(learner);
  }

  return pace();
}

double LiveDataSource::pace() {
  // Asked before taking our lock: the policy has its own.
  const bool watchingCalls = engine_ && engine_->watchesCalls();
  std::lock_guard lock(mutex_);
  if (watchingCalls) return dependencies_.cadence.activeInterval;
  return dependencies_.cadence.interval(uiVisible_, lastDashboard_ ? lastDashboard_->level : ui::Level::normal);
}

bool LiveDataSource::saveFootprints(const FootprintLearner& learner) {
  const Date now = dependencies_.clock();
  bool saved = false;
  try {
    keepUnreadFile(footprintStore_.url(), &LiveDataSource::footprintsFileUnread_);
    footprintStore_.save(learner, now);
    saved = true;
  } catch (const std::exception& error) {
    log("Could not save footprints: " + describe(error));
  }
  // Marked saved either way: a failed write is tried again only once the learner changes.
  std::lock_guard lock(mutex_);
  saveSchedule_.didSave(learner, now);
  return saved;
}

AppSettings LiveDataSource::currentSettings() {
  std::lock_guard lock(mutex_);
  return settings_;
}

void LiveDataSource::updateSettings(const AppSettings& settings) { applySettings(settings, false); }

bool LiveDataSource::reloadSettings() {
  SettingsStore::Loaded loaded = settingsStore_.loadReportingProblem();
  {
    std::lock_guard lock(mutex_);
    settingsFileUnread_ = !loaded.problem.empty();
  }
  if (!loaded.problem.empty()) {
    reportUnreadable(LumerethPaths::settingsFileName, loaded.problem, "the running settings stay");
    return false;
  }
  reportClamped(loaded.settings.policy);
  applySettings(loaded.settings, true);
  return true;
}

bool LiveDataSource::applySettings(const AppSettings& updated, bool fromFile) {
  bool policyChanged = false;
  {
    std::lock_guard lock(mutex_);
    if (updated == settings_) return false;
    policyChanged = !(updated.policy == settings_.policy);
    settings_ = updated;
    // Settings read from the file are what the file holds; only changes made here need writing.
    if (!fromFile) settingsDirty_ = true;
  }
  if (!fromFile) scheduleSettingsSave();
  // Turning automatic checks on cuts the service's wait short, so its schedule is looked at now.
  if (updates_) updates_->setAutomaticChecks(updated.ui.checksForUpdates);
  if (policyChanged) {
    engine_->apply(updated.policy);
    wakeLoopIfIdleFor(0.5);
  }
  return true;
}

void LiveDataSource::scheduleSettingsSave() {
  {
    std::lock_guard lock(mutex_);
    settingsSaveDue_ = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(kSettingsSaveDelay));
    if (!saver_) saver_.emplace([this](std::stop_token stop) { saverLoop(stop); });
  }
  wake_.notify_all();
}

void LiveDataSource::saverLoop(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (!settingsSaveDue_) {
      wake_.wait(lock, stop, [this] { return settingsSaveDue_.has_value(); });
      continue;
    }
    const auto due = *settingsSaveDue_;
    // A later change moves the due time; wait again from the new one.
    if (!wake_.wait_until(lock, stop, due, [&] { return settingsSaveDue_ != due; })) {
      if (stop.stop_requested()) return;
      settingsSaveDue_.reset();
      lock.unlock();
      saveSettingsNow();
      lock.lock();
    }
  }
}

SaveOutcome LiveDataSource::saveSettingsNow() {
  AppSettings settings;
  {
    std::lock_guard lock(mutex_);
    if (!settingsDirty_) return SaveOutcome::unchanged;
    settings = settings_;
  }
  try {
    keepUnreadFile(settingsStore_.url(), &LiveDataSource::settingsFileUnread_);
    settingsStore_.save(settings);
    std::lock_guard lock(mutex_);
    // A change that arrived during the write keeps the settings dirty.
    if (settings_ == settings) settingsDirty_ = false;
    return SaveOutcome::saved;
  } catch (const std::exception& error) {
    log("Could not save settings: " + describe(error));
    return SaveOutcome::failed;
  }
}

ShutdownReport LiveDataSource::saveAndStop() {
  std::optional<std::jthread> loop, saver;
  {
    std::lock_guard lock(mutex_);
    loop.swap(loop_);
    saver.swap(saver_);
    settingsSaveDue_.reset();
  }
  loop.reset();   // asks the loop to stop, wakes its wait and joins it
  saver.reset();
  ShutdownReport report;
  report.settings = saveSettingsNow();
  const FootprintLearner learner = engine_->learner();
  bool dirty = false;
  {
    std::lock_guard lock(mutex_);
    dirty = saveSchedule_.isDirty(learner);
  }
  if (dirty) report.footprints = saveFootprints(learner) ? SaveOutcome::saved : SaveOutcome::failed;
  std::map<std::uint64_t, std::shared_ptr<NewestOnlyChannel<ui::Dashboard>>> subscribers;
  {
    std::lock_guard lock(mutex_);
    subscribers.swap(subscribers_);
  }
  for (auto& [id, channel] : subscribers) channel->close();
  // Last: nothing waits for a check in flight, and its streams end here.
  if (updates_) updates_->stop();
  return report;
}

// Without a cleaner its actions say so plainly.
namespace {
constexpr const char* kCleanerMissing = "The cleaner is not available.";
}  // namespace

LoginItemController& LiveDataSource::loginItem() const {
  static UnavailableLoginItem unavailable;
  return dependencies_.loginItem ? *dependencies_.loginItem : unavailable;
}

ui::GroupProcesses LiveDataSource::groupProcesses(const std::string& groupID) {
  std::shared_ptr<const SystemSnapshot> snapshot;
  std::vector<AgentSession> sessions;
  {
    std::lock_guard lock(mutex_);
    snapshot = lastSnapshot_;
    if (lastDashboard_) sessions = lastDashboard_->sessions;
  }
  if (!snapshot) throw ui::ActionError("Vantiro has not taken its first reading yet.");
  return ui::groupProcesses(groupID, snapshot->processes, sessions);
}

void LiveDataSource::stopOrphanUntilGone(std::int32_t pid) {
  const OrphanStopper stopper{dependencies_.processes, kOrphanGracePeriod, kOrphanPollInterval,
                              dependencies_.sleep ? dependencies_.sleep : taskSleep};
  std::weak_ptr<LiveDataSource> weak = weak_from_this();
  stopper.stop(
      pid, [this](std::int32_t id) { return engine_->orphan(id); },
      [weak](std::int32_t id) -> std::optional<OrphanProcess> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        self->tick();
        return self->engine_->orphan(id);
      });
}

std::string LiveDataSource::orphanForLog(std::int32_t pid) {
  const auto orphan = engine_->orphan(pid);
  const std::string text = "leftover process " + std::to_string(pid);
  return orphan ? text + " (" + ui::processDisplayName(orphan->process) + ")" : text;
}

void LiveDataSource::stopOrphanAndLog(std::int32_t pid) {
  // Named before it goes: once stopped it is not in the list to name any more.
  const std::string named = orphanForLog(pid);
  try {
    stopOrphanUntilGone(pid);
  } catch (...) {
    log("Could not stop " + named + " at the user's request: " + describeFailure(std::current_exception()));
    throw;
  }
  log("Stopped " + named + " at the user's request");
}

void LiveDataSource::stopOrphan(std::int32_t pid) {
  std::exception_ptr failure;
  try {
    stopOrphanAndLog(pid);
  } catch (...) {
    failure = std::current_exception();
  }
  // The list shows the outcome at once, whichever it was.
  tick();
  if (failure) std::rethrow_exception(failure);
}

void LiveDataSource::stopAllOrphans() {
  std::vector<std::int32_t> pids;
  for (const OrphanProcess& orphan : engine_->orphans()) pids.push_back(orphan.process.pid);
  std::mutex messagesMutex;
  std::vector<std::string> messages;  // in the order the stops finish
  {
    std::vector<std::jthread> stops;
    stops.reserve(pids.size());
    for (const std::int32_t pid : pids) {
      stops.emplace_back([&, pid] {
        try {
          stopOrphanAndLog(pid);
        } catch (...) {
          std::string message = describeFailure(std::current_exception());
          std::lock_guard lock(messagesMutex);
          messages.push_back(std::move(message));
        }
      });
    }
  }
  tick();
  if (messages.empty()) return;
  if (messages.size() == 1) throw ui::ActionError(messages.front());
  throw ui::ActionError(std::to_string(messages.size()) +
                        " processes could not be stopped. First problem: " + messages.front());
}

std::vector<ui::HookStatus> LiveDataSource::hookStatuses() {
  std::lock_guard serial(hooksMutex_);
  return dependencies_.hooks ? dependencies_.hooks->statuses() : std::vector<ui::HookStatus>{};
}

void LiveDataSource::installHooks(AgentKind agent) {
  std::lock_guard serial(hooksMutex_);
  if (!dependencies_.hooks)
    return HookManager{{}, GateHelperLocation::missing(), {}}.install(agent);  // fails with the helper's sentence
  dependencies_.hooks->install(agent, dependencies_.clock());
}

void LiveDataSource::uninstallHooks(AgentKind agent) {
  std::lock_guard serial(hooksMutex_);
  if (dependencies_.hooks) dependencies_.hooks->uninstall(agent, dependencies_.clock());
}

ui::Preferences LiveDataSource::preferences() {
  std::lock_guard serial(preferencesMutex_);
  ui::Preferences current = ui::preferences(currentSettings());
  current.launchAtLogin = loginItem().isEnabled();
  return current;
}

void LiveDataSource::updatePreferences(const ui::Preferences& requested) {
  std::lock_guard serial(preferencesMutex_);
  const ui::Preferences wanted = requested.normalized();
  LoginItemController& login = loginItem();
  if (wanted.launchAtLogin != login.isEnabled()) {
    // The login item goes first: when it cannot change, nothing else does either.
    try {
      login.setEnabled(wanted.launchAtLogin);
    } catch (const ui::ActionError&) {
      throw;
    } catch (const LoginItemError& error) {
      throw ui::ActionError(error.description());
    } catch (const std::exception& error) {
      throw ui::ActionError(std::string("Vantiro could not change Open at Login: ") + error.what());
    }
  }
  AppSettings updated = currentSettings();
  // As asked, not as normalised: apply keeps a stored value the window sent back unchanged.
  ui::apply(updated, requested);
  applySettings(updated, false);
}

std::unique_ptr<EventStream<ui::UpdateStatus>> LiveDataSource::updateStatusStream() {
  if (!updates_) return LumerethDataSource::updateStatusStream();
  // A window that falls behind only needs the newest status.
  auto channel = std::make_shared<NewestOnlyChannel<ui::UpdateStatus>>();
  const UpdateService::SubscriptionID id = updates_->statusStream(
      [channel](const ui::UpdateStatus& status) { channel->send(status); }, [channel] { channel->close(); });
  std::weak_ptr<LiveDataSource> weak = weak_from_this();
  return std::make_unique<NewestOnlyStream<ui::UpdateStatus>>(channel, [weak, id] {
    if (auto self = weak.lock()) self->updates_->endStream(id);
  });
}

void LiveDataSource::checkForUpdatesNow() {
  if (updates_) updates_->checkNow();
}

std::unique_ptr<EventStream<ui::ScanEvent>> LiveDataSource::scanForCleanup() {
  if (!dependencies_.cleaner) {
    auto channel = std::make_shared<QueueChannel<ui::ScanEvent>>();
    channel->send(ui::ScanFailed{kCleanerMissing});
    channel->close();
    return std::make_unique<QueuedStream<ui::ScanEvent>>(std::move(channel));
  }
  std::weak_ptr<LiveDataSource> weak = weak_from_this();
  // The cleaner's own stream already relays every event and cancels the scan when the reader
  // ends it; what is offered is known before the window hears of the result.
  return dependencies_.cleaner->scan(currentSettings(), dependencies_.clock(),
                                     [weak](const CleanupOffer& offer) {
                                       auto self = weak.lock();
                                       if (!self) return;
                                       std::lock_guard lock(self->mutex_);
                                       self->offer_ = offer;
                                     });
}

ui::DiskUsage LiveDataSource::diskUsage() {
  if (!dependencies_.cleaner) throw ui::ActionError(std::string("Vantiro could not measure the disk: ") + kCleanerMissing);
  try {
    return dependencies_.cleaner->diskUsage(currentSettings());
  } catch (const ScanCancelled&) {
    throw;
  } catch (const std::exception& error) {
    throw ui::ActionError(std::string("Vantiro could not measure the disk: ") + error.what());
  }
}

ui::TrashReport LiveDataSource::trash(const std::vector<CleanupCandidate>& candidates) {
  if (!dependencies_.cleaner) {
    ui::TrashReport report;
    for (const auto& candidate : candidates) report.failures.push_back({candidate.path, kCleanerMissing});
    return report;
  }
  CleanupOffer offered;
  {
    std::lock_guard lock(mutex_);
    for (const CleanupCandidate& candidate : candidates)
      if (const auto item = offer_.find(candidate.path); item != offer_.end()) offered.insert(*item);
  }
  ui::TrashReport report = dependencies_.cleaner->trash(candidates, offered);
  {
    std::lock_guard lock(mutex_);
    for (const CleanupCandidate& moved : report.trashed) offer_.erase(moved.path);
  }
  for (const CleanupCandidate& done : report.trashed)
    log(isTrashCandidate(done)                                       ? CleanupLog::emptiedTrash(done.path, done.itemCount, done.bytes)
        : done.path.starts_with(CleanupActionPath::commandPrefix) ? CleanupLog::ran(done.path, "done")
                                                                    : CleanupLog::moved(done.path, done.bytes));
  for (const ui::TrashReport::Failure& failure : report.failures) log(CleanupLog::leftAlone(failure.path, failure.message));
  return report;
}

}  // namespace lumereth
