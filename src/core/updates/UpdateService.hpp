// Runs the update check on a schedule, remembers the last result in updates.json, answers "check
// now" (callers that ask together share one request) and tells subscribers every change of the
// status. Time and waiting are injected so the schedule runs on a test clock.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "core/common/Date.hpp"
#include "core/updates/UpdateChecker.hpp"
#include "core/updates/UpdateSchedule.hpp"
#include "core/updates/UpdateStateStore.hpp"
#include "core/updates/UpdateStatus.hpp"

namespace lumereth {

class UpdateService {
 public:
  /// Waits `seconds` or until `stop` fires, whichever comes first.
  using Sleep = std::function<void(double seconds, std::stop_token stop)>;
  using StatusHandler = std::function<void(const ui::UpdateStatus&)>;
  using SubscriptionID = std::uint64_t;

  /// Loads the stored state; `store` absent keeps the state in memory only. `log` receives one
  /// line per finished check, saying plainly when and why it failed.
  UpdateService(AppVersion current, UpdateChecker checker, std::optional<UpdateStateStore> store,
                UpdateSchedule schedule, bool automatic, std::function<Date()> clock, Sleep sleep,
                std::function<void(const std::string&)> log = {});
  ~UpdateService();
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  /// Starts the scheduling loop unless it runs.
  void start();
  /// Ends the loop, its wait and a check in flight, ends every status stream.
  void stop();

  void setAutomaticChecks(bool enabled);
  bool automaticChecksEnabled() const;

  /// Runs a check, or joins the one in flight; gives the status after it.
  ui::UpdateStatus checkNow();
  ui::UpdateStatus status() const;

  /// Registers a listener: it gets the current status at once and then every change. `onEnd`
  /// runs when the service stops. Statuses are delivered one at a time, never concurrently.
  SubscriptionID statusStream(StatusHandler onStatus, std::function<void()> onEnd = {});
  void endStream(SubscriptionID id);

  /// One pass of the loop: checks when due; the seconds to wait before the next pass.
  double step();
  Date nextDue() const;

  /// How many checkNow calls joined a check already in flight (for tests).
  std::uint64_t sharedCheckCount() const;

  static constexpr double kWaitWhileOff = 3600;
  static constexpr double kShortestWait = 0.05;

 private:
  struct Subscriber {
    StatusHandler onStatus;
    std::function<void()> onEnd;
  };

  ui::UpdateStatus statusLocked() const;
  ui::UpdateStatus performCheck(std::stop_token stop);
  void publish();
  void loop(std::stop_token stop);
  void log(const std::string& line) const;

  const AppVersion current_;
  const UpdateChecker checker_;
  const std::optional<UpdateStateStore> store_;
  const UpdateSchedule schedule_;
  const std::function<Date()> clock_;
  const Sleep sleep_;
  const std::function<void(const std::string&)> log_;
  const Date launchedAt_;

  // Guards everything below; never held across a check, a wait or a listener.
  mutable std::mutex mutex_;
  UpdateState state_;
  bool automatic_;
  bool isChecking_ = false;
  std::optional<Date> lastFailure_;
  std::map<SubscriptionID, Subscriber> subscribers_;
  SubscriptionID nextSubscriber_ = 1;
  std::optional<std::stop_source> sleeper_;
  std::stop_source checkStop_;
  std::optional<std::shared_future<ui::UpdateStatus>> inFlight_;
  std::uint64_t sharedChecks_ = 0;

  // Serialises deliveries so listeners see statuses in order.
  std::mutex publishMutex_;
  std::jthread loop_;
};

/// A real wait that `stop` cuts short.
void interruptibleSleep(double seconds, std::stop_token stop);

}  // namespace lumereth
