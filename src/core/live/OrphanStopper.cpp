#include "core/live/OrphanStopper.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "core/probes/ProcessSignalError.hpp"
#include "core/common/Durations.hpp"
#include "core/models/ActionError.hpp"
#include "core/models/ProcessDisplayName.hpp"

namespace lumereth {

namespace {

/// The user-facing text of whatever a signal attempt threw.
std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ProcessSignalError& e) {
    return e.description();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error.";
  }
}

/// Runs a signal attempt; the error when it threw.
template <typename Action>
std::exception_ptr attempt(Action&& action) {
  try {
    action();
    return nullptr;
  } catch (...) {
    return std::current_exception();
  }
}

/// Both start times absent, or both present and equal.
bool sameStart(const OrphanProcess& a, const OrphanProcess& b) { return a.process.startTime == b.process.startTime; }

}  // namespace

void taskSleep(double seconds) { std::this_thread::sleep_for(saturatingDuration(seconds)); }

void OrphanStopper::stop(std::int32_t pid, const Lookup& currentOrphan, const Lookup& freshOrphan) const {
  if (pid < 2) throw ui::ActionError("Vantiro does not stop system processes.");
  if (pid == controller->ownPID()) throw ui::ActionError("Vantiro does not stop itself.");

  const auto reference = currentOrphan(pid);
  if (!reference) throw ui::ActionError("That process is not in the leftover list any more.");
  const std::string name = ui::processDisplayName(reference->process);
  // Whoever runs us, root included, only the user's own leftovers are ours to end.
  if (reference->process.userID != controller->ownUserID())
    throw ui::ActionError(name + " belongs to another user. Vantiro stops only your own processes.");

  // Every signal below goes through the process as listed: should it end and its PID be reused,
  // the handle reports it gone instead of reaching the newcomer.
  const auto process = controller->pin(pid, reference->process.startTime);
  if (!process->isRunning()) return;

  if (const auto error = attempt([&] { process->terminate(); })) {
    if (process->isRunning()) throw ui::ActionError("Vantiro could not stop " + name + ": " + describe(error));
    return;
  }

  if (gracePeriod > 0) {
    // Counted in poll intervals rather than read from a clock, so a substitute sleep runs the
    // same number of polls.
    const double interval = std::max(pollInterval, 0.01);
    double elapsed = 0;
    do {
      sleep(interval);
      if (!process->isRunning()) return;
      elapsed += interval;
    } while (elapsed < gracePeriod);
  }

  const auto fresh = freshOrphan(pid);
  if (!fresh) return;
  if (!sameStart(*reference, *fresh)) return;  // the PID now belongs to another process
  if (!process->isRunning()) return;

  if (const auto error = attempt([&] { process->forceKill(); })) {
    if (process->isRunning())
      throw ui::ActionError(name + " did not quit, and Vantiro could not force it: " + describe(error));
  }
}

}  // namespace lumereth
