#include "platform/linux/LinuxGitProbe.hpp"

#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "core/common/Text.hpp"
#include "platform/linux/GitPorcelainStatus.hpp"

namespace lumereth {

namespace {

// A repository's own configuration may name programs for Git to run (a file-system monitor hook);
// a scan walks folders the user may have downloaded from anywhere, so none of them runs.
const std::vector<std::string> kSafeOptions{"--no-optional-locks", "-c", "core.fsmonitor=false"};

}  // namespace

LinuxGitProbe::LinuxGitProbe(std::shared_ptr<CommandRunner> runner, double timeout)
    : runner_(std::move(runner)), timeout_(timeout) {}

GitStatus LinuxGitProbe::status(const std::filesystem::path& url) {
  const auto git = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), kSafeOptions.begin(), kSafeOptions.end());
    // A prompt for credentials or a pager would wait for a terminal that is not there.
    const auto result = runner_->run(CommandInvocation("git", std::move(arguments), url, timeout_,
                                                       {{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_PAGER", "cat"}}));
    if (result.timedOut) throw GitProbeError(GitProbeError::Kind::timedOut, "");
    if (result.exitCode == 127) throw GitProbeError(GitProbeError::Kind::unavailable, std::string(trimWhitespace(result.standardError)));
    if (result.exitCode != 0) throw GitProbeError(GitProbeError::Kind::failed, std::string(trimWhitespace(result.standardError)));
    return result.standardOutput;
  };

  // Untracked files are asked for explicitly: a configured "no" would hide files that exist only here.
  const auto porcelain = parseGitPorcelainStatus(
      git({"status", "--porcelain=v2", "--branch", "--show-stash", "--untracked-files=normal", "-z"}));
  if (!porcelain) throw GitProbeError(GitProbeError::Kind::unreadableOutput, "");
  const bool hasRemote = !trimWhitespace(git({"remote"})).empty();

  std::int64_t unpushed = porcelain->aheadOfUpstream.value_or(0);
  if (hasRemote && porcelain->hasCommits && !porcelain->aheadOfUpstream) {
    // Without an upstream, Git has no ahead count; commits that no remote branch holds are the
    // ones removing this folder would lose.
    const auto text = git({"rev-list", "--count", "HEAD", "--not", "--remotes"});
    const auto trimmed = trimWhitespace(text);
    const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), unpushed);
    if (ec != std::errc() || end != trimmed.data() + trimmed.size() || unpushed < 0)
      throw GitProbeError(GitProbeError::Kind::unreadableOutput, "");
  }
  return GitStatus{true, hasRemote, porcelain->dirtyFileCount, unpushed, porcelain->stashCount, porcelain->branch};
}

}  // namespace lumereth
