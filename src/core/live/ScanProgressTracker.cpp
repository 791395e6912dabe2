#include "core/live/ScanProgressTracker.hpp"

#include <algorithm>

#include "core/common/Overloaded.hpp"
#include "core/common/PlatformText.hpp"
#include "core/common/Saturating.hpp"

namespace lumereth {

namespace {

}  // namespace

std::optional<ui::ScanEvent> ScanProgressTracker::consume(const CleanupScanEvent& event) {
  return std::visit(
      Overloaded{
          [this](const RuleStartedEvent& e) -> std::optional<ui::ScanEvent> {
            if (!titles_.contains(e.id)) order_.push_back(e.id);
            titles_[e.id] = e.title;
            return progress();
          },
          [this](const CandidateEvent& e) -> std::optional<ui::ScanEvent> {
            ++foundCount_;
            foundBytes_ = saturatingAdd(foundBytes_, e.candidate.bytes);
            return std::nullopt;
          },
          [this](const RuleFinishedEvent& e) -> std::optional<ui::ScanEvent> {
            finished_.insert(e.id);
            return progress();
          },
          [this](const RuleFailedEvent& e) -> std::optional<ui::ScanEvent> {
            finished_.insert(e.id);
            ++failureCount_;
            return progress();
          },
          [this](const CompletedEvent& e) -> std::optional<ui::ScanEvent> {
            const CleanupReport& report = e.report;
            // Every rule failing and nothing found means the disk could not be read at all, which
            // the user must hear about instead of an empty, reassuring list.
            if (report.candidates.empty() && !order_.empty() &&
                order_.size() == static_cast<std::size_t>(failureCount_)) {
              std::string message = "The scan could not read " + std::string(platform::kMachine) + "'s files. ";
              if (!report.failures.empty()) message += "First problem: " + report.failures.front().message;
              return ui::ScanFailed{std::move(message)};
            }
            return ui::ScanFinished{report.candidates};
          },
      },
      event);
}

ui::ScanProgress ScanProgressTracker::progress() const {
  std::size_t done = 0;
  for (const std::string& id : order_) done += finished_.contains(id) ? 1 : 0;
  const double fraction = static_cast<double>(done) / static_cast<double>(std::max<std::size_t>(order_.size(), 1));
  std::string step = "Finishing";
  const auto current = std::find_if(order_.begin(), order_.end(), [this](const std::string& id) { return !finished_.contains(id); });
  if (current != order_.end())
    if (const auto title = titles_.find(*current); title != titles_.end()) step = "Checking: " + title->second;
  return ui::ScanProgress{clampDouble(fraction, 0, 1), std::move(step), foundCount_, foundBytes_};
}

}  // namespace lumereth
