// The app's start-up around the gate server: support folder, server at the default socket path,
// and a clean stop on SIGINT or SIGTERM.
#pragma once

#include <functional>
#include <string_view>

#include "core/models/Gate.hpp"
#include "ipc/GateSocketPath.hpp"

namespace lumereth {

/// Blocks SIGINT and SIGTERM in the calling thread, so that every thread started afterwards
/// leaves them to waitForStopSignal. Call before starting any thread.
void blockStopSignals();

/// Waits for SIGINT or SIGTERM (blocked by blockStopSignals) and returns the signal number.
int waitForStopSignal();

/// Creates "~/Library/Application Support/Vantiro" (0700 when created), serves the gate socket
/// there with `decider` until a stop signal arrives, then stops the server, which removes the
/// socket. Returns the exit status: 0 after a clean stop, 1 when the server could not start
/// (the reason is passed to `log`).
int serveGateUntilStopped(GateDecider& decider, const Environment& environment,
                          const std::function<void(std::string_view)>& log);

}  // namespace lumereth
