// The processes of one agent session as a depth-first listing: the root's tree first, then every
// process the root does not reach as a tree of its own, each listed once.
#pragma once

#include <vector>

#include "core/cli/CLIReports.hpp"

namespace lumereth::CLIProcessTree {

std::vector<CLIProcessRecord> records(const AgentSession& session);

}  // namespace lumereth::CLIProcessTree
