// Carries out the screens' commands on a data source, away from the drawing thread, and sends the
// outcomes back as events: the dashboard and update streams, session controls in the order they
// were given, the newest preference change only, and slow actions (stopping processes, hooks, the
// cleaner) each on a thread of its own, so nothing the app takes long over freezes the screen.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "ScreenModel.hpp"
#include "core/live/LumerethDataSource.hpp"

namespace lumereth::ui {

class ScreenActions {
 public:
  using Post = std::function<void(ScreenEvent)>;

  /// `post` is called from the action threads; it must be cheap and thread-safe.
  ScreenActions(LumerethDataSource& source, Post post);
  /// Ends the streams and waits for running actions: the caller restores the terminal first.
  ~ScreenActions();
  ScreenActions(const ScreenActions&) = delete;
  ScreenActions& operator=(const ScreenActions&) = delete;

  /// Subscribes to the dashboard and the update status and tells the app a window is open.
  void start();
  /// Runs one command; Close is the owner's business and does nothing here.
  void run(const ScreenCommand& command);

 private:
  /// Runs `task` and turns what it throws into the message the screen shows.
  void attempt(const std::function<void()>& task);
  void runInOrder(std::function<void()> task);
  void runAlone(std::function<void()> task);
  void orderedLoop(std::stop_token stop);
  void loadSettings();
  /// Runs an install or removal, then reads the hook statuses again.
  void changeHooks(const std::function<void()>& change);

  LumerethDataSource& source_;
  Post post_;

  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<std::function<void()>> ordered_;
  // Only the newest preference change is worth sending; older ones it replaces are dropped.
  std::optional<Preferences> pendingPreferences_;

  struct Alone {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Alone> alone_;
  std::jthread scan_;
  std::jthread dashboards_;
  std::jthread updates_;
  std::jthread orderedThread_;
  bool started_ = false;
};

}  // namespace lumereth::ui
