// Polling for something a background thread or another process brings about.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace vantiro_test {

/// Checks `condition` every 10 ms until it holds or `limitSeconds` pass; its last answer.
inline bool eventually(const std::function<bool()>& condition, double limitSeconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace vantiro_test
