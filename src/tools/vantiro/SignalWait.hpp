// Pauses that a signal ends at once. The signals are blocked for the whole run and only taken in
// `wait`, so a Ctrl-C never lands in the middle of drawing: the tool notices it at its next
// pause, leaves that pause immediately and cleans up on the ordinary path.
#pragma once

#include <signal.h>

#include <initializer_list>
#include <optional>

namespace lumereth {

class SignalWait {
 public:
  /// Blocks those of `signals` that are not ignored, for the calling thread (call before any
  /// thread starts); the previous mask is restored on destruction.
  explicit SignalWait(std::initializer_list<int> signals);
  ~SignalWait();
  SignalWait(const SignalWait&) = delete;
  SignalWait& operator=(const SignalWait&) = delete;

  /// Sleeps up to `seconds`; returns the signal that arrived first, or nothing when the time ran
  /// out. A signal that arrived before the call ends it at once.
  std::optional<int> wait(double seconds) const;

 private:
  sigset_t set_;
  sigset_t previous_;
};

}  // namespace lumereth
