// The readable name of a process: the script a runtime runs rather than the runtime itself. Low in
// the layers because the orphan stopper's messages and every window's rows name processes alike.
#pragma once

#include <string>

#include "core/models/System.hpp"

namespace lumereth::ui {

/// "server" for `node --inspect /work/app/server.mjs`; the process name for everything else.
std::string processDisplayName(const ProcessSample& process);

}  // namespace lumereth::ui
