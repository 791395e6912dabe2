// The loop and the files it keeps: the dashboard's subscribers, the ticks and their pace, the
// footprints' saves and the orderly stop. The settings store and the user's actions have files of
// their own.
#include "core/live/LiveDataSource.hpp"

#include <algorithm>
#include <exception>

#include "core/common/LumerethPaths.hpp"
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
}  // namespace lumereth
