#include "core/updates/UpdateService.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <vector>

namespace lumereth {

namespace {

std::string describe(const UpdateChecker::Outcome& outcome, const AppVersion& current) {
  if (const auto* failed = std::get_if<UpdateChecker::Failed>(&outcome))
    return "Update check failed: " + failed->reason;
  if (const auto* available = std::get_if<UpdateChecker::Available>(&outcome))
    return "Update check: Vantiro " + available->info.appVersion().displayName() + " is available at " +
           available->info.url;
  return "Update check: Vantiro " + current.displayName() + " is up to date";
}

}  // namespace

void interruptibleSleep(double seconds, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_for(lock, stop, std::chrono::duration<double>(seconds), [] { return false; });
}

UpdateService::UpdateService(AppVersion current, UpdateChecker checker, std::optional<UpdateStateStore> store,
                             UpdateSchedule schedule, bool automatic, std::function<Date()> clock, Sleep sleep,
                             std::function<void(const std::string&)> log)
    : current_(std::move(current)),
      checker_(std::move(checker)),
      store_(std::move(store)),
      schedule_(schedule),
      clock_(std::move(clock)),
      sleep_(std::move(sleep)),
      log_(std::move(log)),
      launchedAt_(clock_()),
      state_(store_ ? store_->load() : UpdateState{}),
      automatic_(automatic) {}

UpdateService::~UpdateService() { stop(); }

void UpdateService::start() {
  std::lock_guard lock(mutex_);
  if (loop_.joinable()) return;
  loop_ = std::jthread([this](std::stop_token stop) { loop(stop); });
}

void UpdateService::stop() {
  std::jthread loop;
  std::map<SubscriptionID, Subscriber> ended;
  {
    std::lock_guard lock(mutex_);
    loop = std::move(loop_);
    checkStop_.request_stop();
    checkStop_ = std::stop_source();
    if (sleeper_) sleeper_->request_stop();
    ended.swap(subscribers_);
  }
  if (loop.joinable()) {
    loop.request_stop();
    loop.join();
  }
  // After any delivery still under way, so a stream's end is its last event.
  std::lock_guard publishing(publishMutex_);
  for (auto& [id, subscriber] : ended)
    if (subscriber.onEnd) subscriber.onEnd();
}

void UpdateService::setAutomaticChecks(bool enabled) {
  std::lock_guard lock(mutex_);
  if (automatic_ == enabled) return;
  automatic_ = enabled;
  if (enabled && sleeper_) sleeper_->request_stop();
}

bool UpdateService::automaticChecksEnabled() const {
  std::lock_guard lock(mutex_);
  return automatic_;
}

ui::UpdateStatus UpdateService::checkNow() {
  std::unique_lock lock(mutex_);
  if (inFlight_) {
    const std::shared_future<ui::UpdateStatus> running = *inFlight_;
    ++sharedChecks_;
    lock.unlock();
    return running.get();
  }
  std::promise<ui::UpdateStatus> promise;
  inFlight_ = promise.get_future().share();
  const std::stop_token stop = checkStop_.get_token();
  lock.unlock();

  const ui::UpdateStatus result = performCheck(stop);
  lock.lock();
  inFlight_.reset();
  lock.unlock();
  promise.set_value(result);
  return result;
}

ui::UpdateStatus UpdateService::performCheck(std::stop_token stop) {
  {
    std::lock_guard lock(mutex_);
    isChecking_ = true;
  }
  publish();
  const UpdateChecker::Outcome outcome = checker_.check(current_, stop);
  std::optional<UpdateState> toSave;
  {
    std::lock_guard lock(mutex_);
    isChecking_ = false;
    if (std::holds_alternative<UpdateChecker::Failed>(outcome)) {
      lastFailure_ = clock_();
    } else {
      state_.latest = std::holds_alternative<UpdateChecker::Available>(outcome)
                          ? std::get<UpdateChecker::Available>(outcome).info
                          : std::get<UpdateChecker::UpToDate>(outcome).info;
      state_.lastCheck = clock_();
      lastFailure_.reset();
      if (store_) toSave = state_;
    }
  }
  log(describe(outcome, current_));
  if (toSave) {
    // The next run only checks a little early without it; say so and go on.
    try {
      store_->save(*toSave);
    } catch (const std::exception& error) {
      log(std::string("Could not save ") + std::string(UpdateStateStore::fileName) + ": " + error.what());
    }
  }
  publish();
  return status();
}

ui::UpdateStatus UpdateService::status() const {
  std::lock_guard lock(mutex_);
  return statusLocked();
}

ui::UpdateStatus UpdateService::statusLocked() const {
  std::optional<UpdateInfo> available;
  if (state_.latest && current_.isOlder(state_.latest->appVersion())) available = state_.latest;
  return ui::UpdateStatus{current_, available, state_.lastCheck, isChecking_, lastFailure_.has_value()};
}

UpdateService::SubscriptionID UpdateService::statusStream(StatusHandler onStatus, std::function<void()> onEnd) {
  std::lock_guard publishing(publishMutex_);
  ui::UpdateStatus now;
  SubscriptionID id = 0;
  {
    std::lock_guard lock(mutex_);
    id = nextSubscriber_++;
    subscribers_.emplace(id, Subscriber{onStatus, std::move(onEnd)});
    now = statusLocked();
  }
  onStatus(now);
  return id;
}

void UpdateService::endStream(SubscriptionID id) {
  std::function<void()> onEnd;
  {
    std::lock_guard lock(mutex_);
    const auto found = subscribers_.find(id);
    if (found == subscribers_.end()) return;
    onEnd = std::move(found->second.onEnd);
    subscribers_.erase(found);
  }
  if (onEnd) onEnd();
}

void UpdateService::publish() {
  std::lock_guard publishing(publishMutex_);
  std::vector<StatusHandler> handlers;
  ui::UpdateStatus now;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, subscriber] : subscribers_) handlers.push_back(subscriber.onStatus);
    now = statusLocked();
  }
  for (const auto& handler : handlers) handler(now);
}

Date UpdateService::nextDue() const {
  std::lock_guard lock(mutex_);
  return schedule_.nextCheck(launchedAt_, state_.lastCheck, lastFailure_, clock_());
}

double UpdateService::step() {
  if (!automaticChecksEnabled()) return kWaitWhileOff;
  if (clock_() >= nextDue()) checkNow();
  return std::max(1.0, secondsBetween(clock_(), nextDue()));
}

void UpdateService::loop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    // The wait's stop source exists before the step, so a switch to automatic checks during the
    // step still cuts the following wait short.
    std::stop_source sleeper;
    {
      std::lock_guard lock(mutex_);
      sleeper_ = sleeper;
    }
    const double wait = step();
    {
      std::stop_callback forward(stop, [&sleeper] { sleeper.request_stop(); });
      sleep_(std::max(wait, kShortestWait), sleeper.get_token());
    }
    std::lock_guard lock(mutex_);
    sleeper_.reset();
  }
}

std::uint64_t UpdateService::sharedCheckCount() const {
  std::lock_guard lock(mutex_);
  return sharedChecks_;
}

void UpdateService::log(const std::string& line) const {
  if (log_) log_(line);
}

}  // namespace lumereth
