// The error every failed user action reports: one complete sentence for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace lumereth::ui {

class ActionError : public std::runtime_error {
 public:
  explicit ActionError(std::string message) : std::runtime_error(message), message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  std::string description() const { return message_; }
  bool operator==(const ActionError& other) const { return message_ == other.message_; }

 private:
  std::string message_;
};

}  // namespace lumereth::ui
