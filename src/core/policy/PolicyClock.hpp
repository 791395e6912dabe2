// The pause policy's only source of time, so that tests can move it by hand.
#pragma once

#include <functional>
#include <utility>

#include "core/common/Date.hpp"

namespace lumereth {

/// Must be safe to call from several threads at once.
class PolicyClock {
 public:
  virtual ~PolicyClock() = default;
  virtual Date now() const = 0;
};

/// The wall clock.
class SystemPolicyClock final : public PolicyClock {
 public:
  Date now() const override { return systemNow(); }
};

/// Answers from a function, such as the engine's own clock.
class FunctionPolicyClock final : public PolicyClock {
 public:
  explicit FunctionPolicyClock(std::function<Date()> now) : now_(std::move(now)) {}
  Date now() const override { return now_ ? now_() : systemNow(); }

 private:
  std::function<Date()> now_;
};

}  // namespace lumereth
