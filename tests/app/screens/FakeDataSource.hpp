// A data source for the screens' tests: records every call by name, lets a test make any call fail
// or wait, and hands the test the sending ends of its dashboard and update streams.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/live/LumerethDataSource.hpp"

namespace vantiro_test {

class FakeDataSource : public lumereth::LumerethDataSource {
 public:
  /// Runs first in every call with its name ("forceHold pid:1", "stopOrphan 7", ...); may throw or block.
  std::function<void(const std::string&)> onCall;
  lumereth::ui::Preferences storedPreferences;
  std::vector<lumereth::ui::HookStatus> storedHooks;
  std::shared_ptr<lumereth::NewestOnlyChannel<lumereth::ui::Dashboard>> dashboards =
      std::make_shared<lumereth::NewestOnlyChannel<lumereth::ui::Dashboard>>();

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  std::unique_ptr<lumereth::EventStream<lumereth::ui::Dashboard>> dashboardStream() override {
    call("dashboardStream");
    return std::make_unique<lumereth::NewestOnlyStream<lumereth::ui::Dashboard>>(dashboards);
  }
  void forceAllow(const std::string& id) override { call("forceAllow " + id); }
  void forceHold(const std::string& id) override { call("forceHold " + id); }
  void clearOverride(const std::string& id) override { call("clearOverride " + id); }
  void setPaused(bool paused) override { call(std::string("setPaused ") + (paused ? "true" : "false")); }
  void stopOrphan(std::int32_t pid) override { call("stopOrphan " + std::to_string(pid)); }
  void stopAllOrphans() override { call("stopAllOrphans"); }
  std::vector<lumereth::ui::HookStatus> hookStatuses() override {
    call("hookStatuses");
    return storedHooks;
  }
  void installHooks(lumereth::AgentKind agent) override { call("installHooks " + std::string(lumereth::toString(agent))); }
  void uninstallHooks(lumereth::AgentKind agent) override { call("uninstallHooks " + std::string(lumereth::toString(agent))); }
  lumereth::ui::Preferences preferences() override {
    call("preferences");
    return storedPreferences;
  }
  void updatePreferences(const lumereth::ui::Preferences& preferences) override {
    call("updatePreferences " + std::to_string(preferences.reservePercent));
    storedPreferences = preferences;
  }
  std::unique_ptr<lumereth::EventStream<lumereth::ui::ScanEvent>> scanForCleanup() override {
    call("scanForCleanup");
    auto channel = std::make_shared<lumereth::QueueChannel<lumereth::ui::ScanEvent>>();
    channel->close();
    return std::make_unique<lumereth::QueuedStream<lumereth::ui::ScanEvent>>(channel);
  }
  lumereth::ui::DiskUsage diskUsage() override {
    call("diskUsage");
    return {};
  }
  lumereth::ui::TrashReport trash(const std::vector<lumereth::CleanupCandidate>& candidates) override {
    call("trash " + std::to_string(candidates.size()));
    return {};
  }
  void setDashboardVisible(bool visible) override {
    call(std::string("setDashboardVisible ") + (visible ? "true" : "false"));
  }

 private:
  void call(const std::string& name) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(name);
    }
    if (onCall) onCall(name);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace vantiro_test
