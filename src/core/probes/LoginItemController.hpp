// Whether the app starts when the user logs in. The platform decides how (a service manager
// entry, an autostart file); core only asks for the real state and changes it.
#pragma once

#include <stdexcept>
#include <string>

namespace lumereth {

/// A change of the login item that did not happen; the message is one sentence for the user.
class LoginItemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  std::string description() const { return what(); }
};

class LoginItemController {
 public:
  virtual ~LoginItemController() = default;
  /// The state the system will act on at the next login, read afresh on every call.
  virtual bool isEnabled() = 0;
  /// Throws LoginItemError.
  virtual void setEnabled(bool enabled) = 0;
};

}  // namespace lumereth
