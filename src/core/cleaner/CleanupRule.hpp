// The interface of every cleanup rule: a small immutable value that finds candidates of one
// category. Its candidates carry its own id and category.
#pragma once

#include <string>
#include <vector>

#include "core/cleaner/CleanupContext.hpp"
#include "core/models/Cleanup.hpp"

namespace lumereth {

class CleanupRule {
 public:
  virtual ~CleanupRule() = default;
  virtual const std::string& id() const = 0;
  virtual const std::string& title() const = 0;
  virtual CleanupCategory category() const = 0;
  /// Throws ScanCancelled when the context's stop is requested, or any error that ends the rule.
  virtual std::vector<CleanupCandidate> scan(const CleanupContext& context) const = 0;
};

}  // namespace lumereth
