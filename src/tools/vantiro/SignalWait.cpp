#include "SignalWait.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>

namespace lumereth {

SignalWait::SignalWait(std::initializer_list<int> signals) {
  sigemptyset(&set_);
  for (int signal : signals) {
    // A signal ignored by whoever started us (nohup, a background job) stays ignored: blocked, it
    // would be queued and taken after all.
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&set_, signal);
  }
  pthread_sigmask(SIG_BLOCK, &set_, &previous_);
}

SignalWait::~SignalWait() {
  // Drop what arrived after the last pause: the run is over and has already answered it.
  const timespec zero{0, 0};
  while (sigtimedwait(&set_, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

std::optional<int> SignalWait::wait(double seconds) const {
  using Clock = std::chrono::steady_clock;
  const double bounded = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 86400.0) : 0.0;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
  while (true) {
    const double left = std::max(std::chrono::duration<double>(deadline - Clock::now()).count(), 0.0);
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(left);
    timeout.tv_nsec = static_cast<long>((left - static_cast<double>(timeout.tv_sec)) * 1e9);
    const int signal = sigtimedwait(&set_, nullptr, &timeout);
    if (signal > 0) return signal;
    // EINTR: some other signal with a handler ran; keep waiting for what is left.
    if (errno != EINTR || left <= 0) return std::nullopt;
  }
}

}  // namespace lumereth
