#include "OrphanStops.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "core/models/ActionError.hpp"

namespace lumereth::OrphanStops {

namespace {

std::optional<OrphanProcess> find(const std::vector<OrphanProcess>& orphans, std::int32_t pid) {
  const auto it = std::find_if(orphans.begin(), orphans.end(), [pid](const auto& o) { return o.process.pid == pid; });
  if (it == orphans.end()) return std::nullopt;
  return *it;
}

/// Why a PID the detector did not list is refused.
std::string refusal(std::int32_t pid, const std::vector<ProcessSample>& sampled, std::uint32_t user) {
  const auto it = std::find_if(sampled.begin(), sampled.end(), [pid](const auto& p) { return p.pid == pid; });
  if (it != sampled.end() && it->userID != user)
    return "That process belongs to another user. Vantiro stops only your own processes.";
  return "Vantiro does not detect this process as an orphan.";
}

CLIOrphanStopRecord stopOne(const OrphanStopper& stopper, std::int32_t pid, const std::vector<OrphanProcess>& listed,
                            const std::vector<ProcessSample>& sampled, const OrphanStopper::Lookup& freshOrphan) {
  // Whatever the user typed, only what this run saw as a leftover is ever signalled.
  if (!find(listed, pid)) return {pid, refused, refusal(pid, sampled, stopper.controller->ownUserID()), false};
  try {
    stopper.stop(pid, [&listed](std::int32_t id) { return find(listed, id); }, freshOrphan);
    return {pid, stopped, "The leftover process is gone.", true};
  } catch (const ui::ActionError& error) {
    return {pid, failed, error.message(), false};
  } catch (const std::exception& error) {
    return {pid, failed, std::string("Vantiro could not check the process again: ") + error.what(), false};
  } catch (...) {
    // Nothing may leave a stopping thread.
    return {pid, failed, "Vantiro could not check the process again.", false};
  }
}

}  // namespace

CLIOrphanStopReport stop(const std::vector<std::int32_t>& pids, const std::vector<OrphanProcess>& listed,
                         const std::vector<ProcessSample>& sampled, std::shared_ptr<ProcessController> processes,
                         const OrphanStopper::Lookup& freshOrphan, const std::function<void(double)>& sleep) {
  const OrphanStopper stopper{std::move(processes), gracePeriod, pollInterval, sleep};
  std::vector<CLIOrphanStopRecord> results(pids.size());
  {
    std::vector<std::jthread> stops;
    stops.reserve(pids.size());
    for (std::size_t i = 0; i < pids.size(); ++i)
      stops.emplace_back([&, i] { results[i] = stopOne(stopper, pids[i], listed, sampled, freshOrphan); });
  }
  return {systemNow(), static_cast<std::int64_t>(gracePeriod), std::move(results)};
}

}  // namespace lumereth::OrphanStops
