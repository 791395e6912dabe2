#include "core/cleaner/ScanWarningStore.hpp"

namespace lumereth {

void ScanWarningStore::record(const std::optional<std::string>& ruleID, const std::string& path,
                              const std::string& error) {
  record(ruleID, FileSearchWarning{1, path, error});
}

void ScanWarningStore::record(const std::optional<std::string>& ruleID, const FileSearchWarning& warning) {
  if (!ruleID) return;
  std::lock_guard lock(mutex_);
  const auto [it, inserted] = records_.try_emplace(*ruleID, warning);
  if (!inserted) it->second.count += warning.count;
}

std::optional<std::string> ScanWarningStore::warning(const std::string& ruleID) const {
  std::lock_guard lock(mutex_);
  const auto it = records_.find(ruleID);
  if (it == records_.end()) return std::nullopt;
  const FileSearchWarning& w = it->second;
  return "Skipped " + std::to_string(w.count) + " unreadable or vanished directories. First: " + w.firstPath +
         ": " + w.firstError;
}

}  // namespace lumereth
