// Asks the git command line about a work tree through a command runner, with options that keep
// Git from locking, refreshing or fetching anything: a scan must leave repositories as it found them.
#pragma once

#include <memory>

#include "core/probes/CommandRunner.hpp"
#include "core/probes/GitProbe.hpp"

namespace lumereth {

class LinuxGitProbe final : public GitProbe {
 public:
  /// `timeout`: seconds each git command may take.
  explicit LinuxGitProbe(std::shared_ptr<CommandRunner> runner, double timeout = 60);

  /// One status call and one remote listing; a branch without an upstream (or a detached HEAD)
  /// costs one more call, counting the commits no remote has.
  GitStatus status(const std::filesystem::path& url) override;

 private:
  std::shared_ptr<CommandRunner> runner_;
  double timeout_;
};

}  // namespace lumereth
