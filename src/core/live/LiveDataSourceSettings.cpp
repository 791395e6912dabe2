// The settings the user sees and changes: read at a reload, written a moment after the last
// change, and the window's preferences with the login item in front of them.
#include <string>

#include "core/common/LumerethPaths.hpp"
#include "core/live/LiveDataSource.hpp"

namespace lumereth {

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
    log(std::string("Could not save settings: ") + error.what());
    return SaveOutcome::failed;
  }
}

LoginItemController& LiveDataSource::loginItem() const {
  static UnavailableLoginItem unavailable;
  return dependencies_.loginItem ? *dependencies_.loginItem : unavailable;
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

}  // namespace lumereth
