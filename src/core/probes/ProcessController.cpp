#include "core/probes/ProcessController.hpp"

namespace lumereth {

namespace {

/// A handle that is only a PID.
class PIDHandle final : public ProcessHandle {
 public:
  PIDHandle(ProcessController& controller, std::int32_t pid) : controller_(controller), pid_(pid) {}
  bool isRunning() const override { return controller_.isRunning(pid_); }
  void terminate() override { controller_.terminate(pid_); }
  void forceKill() override { controller_.forceKill(pid_); }

 private:
  ProcessController& controller_;
  std::int32_t pid_;
};

}  // namespace

std::unique_ptr<ProcessHandle> ProcessController::pin(std::int32_t pid, std::optional<Date>) {
  return std::make_unique<PIDHandle>(*this, pid);
}

}  // namespace lumereth
