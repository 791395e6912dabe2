// One sample of the machine read the way the app reads it: agent sessions from the classifier,
// leftovers from the orphan detector (aged against the sample's own time) and headroom from the
// capacity estimator with the user's policy. Every report the tool prints is cut from one reading.
#pragma once

#include <vector>

#include "UserPolicy.hpp"
#include "core/cli/CLIReports.hpp"
#include "core/models/Agents.hpp"

namespace lumereth {

struct LiveReading {
  SystemSnapshot snapshot;
  std::vector<AgentSession> sessions;
  std::vector<OrphanProcess> orphans;
  Headroom headroom;

  static LiveReading from(SystemSnapshot snapshot, const UserPolicy& policy);

  CLIStatusReport statusReport() const;
  CLIAgentsReport agentsReport(bool includeProcesses) const;
  CLIOrphansReport orphansReport() const;
  CLIHeadroomReport headroomReport() const;
};

}  // namespace lumereth
