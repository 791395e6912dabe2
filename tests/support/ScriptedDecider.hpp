// A gate decider for tests: records every request and answers through a test-supplied function
// (allow when none). Safe to call from several threads.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "core/models/Gate.hpp"

namespace vantiro_test {

class ScriptedDecider : public lumereth::GateDecider {
 public:
  using Answer = std::function<lumereth::GateResponse(const lumereth::GateRequest&, int index)>;

  explicit ScriptedDecider(Answer answer = {}) : answer_(std::move(answer)) {}

  lumereth::GateResponse decide(const lumereth::GateRequest& request) override {
    int index = 0;
    {
      std::lock_guard lock(mutex_);
      index = static_cast<int>(requests_.size());
      requests_.push_back(request);
    }
    return answer_ ? answer_(request, index) : lumereth::GateResponse::allow();
  }

  std::vector<lumereth::GateRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  Answer answer_;
  mutable std::mutex mutex_;
  std::vector<lumereth::GateRequest> requests_;
};

}  // namespace vantiro_test
