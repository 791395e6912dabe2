// What the user asks of the running app, from a window or the tool: session controls and pauses,
// leftover processes, hooks, update checks and the cleaner.
#include <cmath>
#include <exception>
#include <mutex>

#include "core/cleaner/CleanupActionPath.hpp"
#include "core/cleaner/CleanupLog.hpp"
#include "core/cleaner/ScanCancelled.hpp"
#include "core/cleaner/StorageRules.hpp"
#include "core/common/SpokenDuration.hpp"
#include "core/live/LiveDataSource.hpp"
#include "core/live/OrphanStopper.hpp"
#include "core/models/ProcessDisplayName.hpp"

namespace lumereth {

namespace {

/// What one failed stop tells the user.
std::string describeFailure(const std::exception_ptr& failure) {
  // Rethrows the stored exception so the catch clauses can sort it by type: an ActionError gives
  // its own message, any other standard exception gives its what() text, and anything else gets a
  // fixed sentence.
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

// Without a cleaner its actions say so plainly.
constexpr const char* kCleanerMissing = "The cleaner is not available.";

}  // namespace

// The user's session controls and pause, whether from a screen or the tool, each leave one log
// line: the log then tells why an agent waited or ran.
void LiveDataSource::forceAllow(const std::string& id) {
  // The engine changes first, then the log line, then republish, so the dashboard that goes out
  // already shows the new override.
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

// Pausing or resuming with no end time; the engine drops any earlier end time whenever it is
// called this way.
void LiveDataSource::setPaused(bool paused) {
  engine_->setPaused(paused);
  log(paused ? "Paused holding at the user's request" : "Resumed holding at the user's request");
  republish();
}

void LiveDataSource::pauseFor(double seconds) {
  // NaN, infinities, zero and negatives are refused before the engine is touched, so a bad length
  // leaves the current pause state as it was. For example, 90 gives a pause that ends 90 seconds
  // after the clock's present time.
  if (!std::isfinite(seconds) || seconds <= 0) throw ui::ActionError("A pause needs a length above zero.");
  engine_->setPaused(true, addSeconds(dependencies_.clock(), seconds));
  log("Paused holding for " + spokenDuration(seconds) + " at the user's request");
  republish();
}

// Looks the id up in the last published dashboard under mutex_. For example, id "a1" with label
// "build" gives "a1 (build)"; with no dashboard yet, or no matching session, it gives the bare id.
std::string LiveDataSource::sessionForLog(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (lastDashboard_)
    for (const AgentSession& session : lastDashboard_->sessions)
      if (session.id == id) return id + " (" + session.label + ")";
  return id;
}

// The snapshot pointer and a copy of the sessions are taken under the lock, and the grouping runs
// after the lock is released, so a slow grouping does not hold up other users of mutex_.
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

// The stopper gets two lookups. The first reads the engine's latest reading as it is. The second
// runs tick() for a fresh reading before it looks, and it holds only a weak pointer, so once the
// data source is gone it reports the process as absent. An injected sleep replaces taskSleep when
// one is given.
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

// For example, pid 4312 gives "leftover process 4312", with the display name added in parentheses
// while the engine still lists that pid.
std::string LiveDataSource::orphanForLog(std::int32_t pid) {
  const auto orphan = engine_->orphan(pid);
  const std::string text = "leftover process " + std::to_string(pid);
  return orphan ? text + " (" + ui::processDisplayName(orphan->process) + ")" : text;
}

void LiveDataSource::stopOrphanAndLog(std::int32_t pid) {
  // Named before it goes: once stopped it is not in the list to name any more.
  const std::string named = orphanForLog(pid);
  // A failure is logged with its description and then rethrown unchanged, so the caller still sees
  // the original error.
  try {
    stopOrphanUntilGone(pid);
  } catch (...) {
    log("Could not stop " + named + " at the user's request: " + describeFailure(std::current_exception()));
    throw;
  }
  log("Stopped " + named + " at the user's request");
}

// The failure is held back until tick() has run, so the list is refreshed on both the success and
// the failure path before the error reaches the caller.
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

// The pids are copied out of the engine before any stop begins. Each pid is stopped on its own
// jthread, and the inner block's end joins every thread. Only after that do tick() and the message
// check run, and the by-reference capture of messages and messagesMutex depends on that join.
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
  // With no failures it returns quietly. One failure is thrown with its own message. Three
  // failures give "3 processes could not be stopped. First problem: …", naming the first stop to
  // finish with an error.
  if (messages.empty()) return;
  if (messages.size() == 1) throw ui::ActionError(messages.front());
  throw ui::ActionError(std::to_string(messages.size()) +
                        " processes could not be stopped. First problem: " + messages.front());
}

// hooksMutex_ makes status, install and uninstall run one at a time. Without a hook manager the
// list is empty.
std::vector<ui::HookStatus> LiveDataSource::hookStatuses() {
  std::lock_guard serial(hooksMutex_);
  return dependencies_.hooks ? dependencies_.hooks->statuses() : std::vector<ui::HookStatus>{};
}

void LiveDataSource::installHooks(AgentKind agent) {
  std::lock_guard serial(hooksMutex_);
  // Without a manager, install still fails through a HookManager that has no helper location, so
  // the user gets a reason. Uninstall in the same case does nothing.
  if (!dependencies_.hooks)
    return HookManager{{}, GateHelperLocation::missing(), {}}.install(agent);  // fails with the helper's sentence
  dependencies_.hooks->install(agent, dependencies_.clock());
}

void LiveDataSource::uninstallHooks(AgentKind agent) {
  std::lock_guard serial(hooksMutex_);
  if (dependencies_.hooks) dependencies_.hooks->uninstall(agent, dependencies_.clock());
}

// Without an update service the base class stream is used. Otherwise each status goes into a
// newest-only channel, which is closed when the service ends. Ending the returned stream
// unsubscribes by id, but only while the data source still exists.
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

// Does nothing when there is no update service.
void LiveDataSource::checkForUpdatesNow() {
  if (updates_) updates_->checkNow();
}

// Without a cleaner, the caller gets an already closed stream holding one ScanFailed event. With a
// cleaner, each offer replaces offer_ under mutex_, where trash() checks it later. The weak
// pointer turns a callback arriving after destruction into a no-op.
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
  // ScanCancelled passes through unchanged, so a cancellation is not reported as a failed
  // measurement. Other standard exceptions get the disk prefix. Non-standard exceptions pass
  // through as thrown.
  if (!dependencies_.cleaner) throw ui::ActionError(std::string("Vantiro could not measure the disk: ") + kCleanerMissing);
  try {
    return dependencies_.cleaner->diskUsage(currentSettings());
  } catch (const ScanCancelled&) {
    throw;
  } catch (const std::exception& error) {
    throw ui::ActionError(std::string("Vantiro could not measure the disk: ") + error.what());
  }
}

// Without a cleaner, nothing is moved and every candidate comes back as a failure with the same
// sentence.
ui::TrashReport LiveDataSource::trash(const std::vector<CleanupCandidate>& candidates) {
  if (!dependencies_.cleaner) {
    ui::TrashReport report;
    for (const auto& candidate : candidates) report.failures.push_back({candidate.path, kCleanerMissing});
    return report;
  }
  // Only candidates whose paths the last scan offered go into offered. They are copied under the
  // lock, and the cleaner then runs outside it.
  CleanupOffer offered;
  {
    std::lock_guard lock(mutex_);
    for (const CleanupCandidate& candidate : candidates)
      if (const auto item = offer_.find(candidate.path); item != offer_.end()) offered.insert(*item);
  }
  ui::TrashReport report = dependencies_.cleaner->trash(candidates, offered);
  {
    // Trashed paths leave offer_, so asking again for the same path finds no offered entry.
    std::lock_guard lock(mutex_);
    for (const CleanupCandidate& moved : report.trashed) offer_.erase(moved.path);
  }
  // Each trashed item logs one line: trash emptied with its item count and bytes, a
  // command-prefixed path as a command that ran, and anything else as moved with its bytes.
  for (const CleanupCandidate& done : report.trashed)
    log(isTrashCandidate(done)                                       ? CleanupLog::emptiedTrash(done.path, done.itemCount, done.bytes)
        : done.path.starts_with(CleanupActionPath::commandPrefix) ? CleanupLog::ran(done.path, "done")
                                                                    : CleanupLog::moved(done.path, done.bytes));
  // Each failure is logged as left alone, with the cleaner's message.
  for (const ui::TrashReport::Failure& failure : report.failures) log(CleanupLog::leftAlone(failure.path, failure.message));
  return report;
}

}  // namespace lumereth
