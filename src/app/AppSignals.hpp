// The app's process-level plumbing: the signals it waits for on its main thread and the support
// folder it creates before anything is written there.
#pragma once

#include <filesystem>

namespace lumereth {

/// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, so that every thread started
/// afterwards leaves them to waitForAppSignal. Call before starting any thread.
void blockAppSignals();

/// Waits for SIGINT, SIGTERM or SIGHUP (blocked by blockAppSignals) and returns its number.
int waitForAppSignal();

/// Creates the support folder (0700 when created; its parents with the usual permissions).
/// Throws std::system_error when it cannot, also when something else has the folder's name.
void createSupportFolder(const std::filesystem::path& folder);

}  // namespace lumereth
