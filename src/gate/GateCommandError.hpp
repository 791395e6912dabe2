// The gate's own error: its command line or hook payload cannot be used.
#pragma once

#include <stdexcept>

namespace lumereth {

class GateCommandError : public std::runtime_error {
 public:
  enum class Case { invalidInput };

  static GateCommandError invalidInput() { return GateCommandError(Case::invalidInput); }

  Case kind() const { return kind_; }
  std::string description() const { return what(); }
  bool operator==(const GateCommandError& other) const { return kind_ == other.kind_; }

 private:
  explicit GateCommandError(Case kind)
      : std::runtime_error("The hook's command line or payload is not valid gate input."), kind_(kind) {}
  Case kind_;
};

}  // namespace lumereth
