// The login item of an app that cannot register itself to start at login: never on, and saying
// so in one sentence when the user asks for it.
#pragma once

#include "core/models/ActionError.hpp"
#include "core/probes/LoginItemController.hpp"

namespace lumereth {

class UnavailableLoginItem final : public LoginItemController {
 public:
  static constexpr const char* kMessage =
      "Open at login needs the Vantiro app. Move Vantiro.app to the Applications folder and open it from there.";

  bool isEnabled() override { return false; }
  void setEnabled(bool enabled) override {
    if (enabled) throw ui::ActionError(kMessage);
  }
};

}  // namespace lumereth
