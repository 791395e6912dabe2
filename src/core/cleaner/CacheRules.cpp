/*
 * Offers cache folders as safe candidates. The package rule walks a fixed table of home-relative
 * paths, moving ".cache/" and ".local/share/" paths to the user's XDG places. The tool rule checks
 * named folders in the cache home. Both skip missing or symlinked entries and anything smaller
 * than `minimumCandidateBytes`. The Homebrew rule runs a dry cleanup and, when Homebrew reports
 * anything, offers one action with no measured size.
 */
#include "core/cleaner/CacheRules.hpp"

#include "core/cleaner/CleanupActionPath.hpp"
#include "core/cleaner/UserPlaces.hpp"
#include "core/common/Text.hpp"

namespace lumereth {

namespace {

/// A place named below the home folder, moved to the XDG folder when the user set one.
std::filesystem::path placed(const CleanupContext& context, const UserPlaces& places, std::string_view relative) {
  constexpr std::string_view cache = ".cache/", data = ".local/share/";
  // ".cache/pip" becomes the cache home followed by "pip", whether or not that is below the home
  // folder.
  if (relative.starts_with(cache)) return places.cacheHome / relative.substr(cache.size());
  // ".local/share/pnpm/store" moves only when a data home is known; otherwise the last line keeps
  // it below the home folder.
  if (relative.starts_with(data) && places.dataHome) return *places.dataHome / relative.substr(data.size());
  return context.homeDirectory / relative;
}

}  // namespace

// The same tool can appear under both a macOS and a ".cache" path; each entry is checked on its
// own, so any of them that exist are offered.
const std::vector<PackageCacheRule::Definition> PackageCacheRule::definitions{
    {".cocoapods/repos", "CocoaPods stores its downloaded pod index repositories here.",
     "CocoaPods downloads the pod index again when needed."},
    {".gradle/caches", "Gradle stores downloaded dependencies and build caches here.",
     "Gradle downloads or rebuilds this data when needed."},
    {".gradle/daemon", "Gradle stores daemon state and logs here.", "Gradle starts a new daemon when needed."},
    {"Library/Caches/org.swift.swiftpm", "Swift Package Manager stores downloaded package data here.",
     "Swift Package Manager downloads the packages again."},
    {"Library/Caches/dotslash", "Dotslash stores downloaded artifacts here.", "Dotslash downloads the artifacts again."},
    {".npm/_cacache", "npm stores downloaded package data here.", "npm downloads the package data again."},
    {"Library/Caches/ms-playwright", "Playwright stores downloaded browsers here.",
     "Run the Playwright browser install command again."},
    {".cache/org.swift.swiftpm", "Swift Package Manager stores downloaded package data here.",
     "Swift Package Manager downloads the packages again."},
    {".cache/dotslash", "Dotslash stores downloaded artifacts here.", "Dotslash downloads the artifacts again."},
    {".cache/ms-playwright", "Playwright stores downloaded browsers here.",
     "Run the Playwright browser install command again."},
    {".cache/pip", "pip stores downloaded packages and built wheels here.", "pip downloads the packages again."},
    {".cargo/registry", "Cargo stores downloaded crate sources and indexes here.", "Cargo downloads the crates again."},
    {"go/pkg/mod", "Go stores downloaded module sources here.", "Go downloads the modules again."},
    {".cache/go-build", "Go stores compiled build results here.", "Go rebuilds this data when needed."},
    {".m2/repository", "Maven stores downloaded dependencies here.", "Maven downloads the dependencies again."},
    {".cache/yarn", "Yarn stores downloaded package data here.", "Yarn downloads the package data again."},
    {".local/share/pnpm/store", "pnpm stores downloaded package data here.", "pnpm downloads the package data again."},
    {".cache/bazel", "Bazel stores build outputs and downloaded dependencies here.",
     "Bazel rebuilds or downloads this data when needed."},
};

const std::vector<std::string_view> ToolCacheRule::names{"codex-runtimes", "hyperframes", "huggingface",
                                                          "opencode",       "whisper",     "winetricks"};

PackageCacheRule::PackageCacheRule(CleanerSettings settings)
    : NamedRule("package-caches.known", "Package caches", CleanupCategory::packageCaches), settings_(settings) {}

std::vector<CleanupCandidate> PackageCacheRule::scan(const CleanupContext& context) const {
  const UserPlaces places = UserPlaces::from(context.homeDirectory);
  std::vector<CleanupCandidate> out;
  for (const Definition& definition : definitions) {
    const std::filesystem::path item = placed(context, places, definition.path);
    const std::optional<FileInfo> info = context.fileSystem->info(item);
    // A symlink is skipped so that neither its target nor the link itself is measured or offered.
    if (!info || info->isSymlink) continue;
    const std::uint64_t bytes = measure(context, item);
    // A size equal to the minimum is kept; only smaller items are dropped.
    if (bytes < settings_.minimumCandidateBytes) continue;
    out.push_back(candidate(item, bytes, info->modified, CleanupSafety::safe, std::string(definition.reason),
                            std::string(definition.restoreHint)));
  }
  return out;
}

ToolCacheRule::ToolCacheRule(CleanerSettings settings)
    : NamedRule("tool-caches.known", "Tool caches", CleanupCategory::toolCaches), settings_(settings) {}

std::vector<CleanupCandidate> ToolCacheRule::scan(const CleanupContext& context) const {
  const UserPlaces places = UserPlaces::from(context.homeDirectory);
  std::vector<CleanupCandidate> out;
  for (const std::string_view name : names) {
    // Every name sits directly in the cache home, so an XDG cache folder elsewhere moves all of
    // them together.
    const std::filesystem::path item = places.cacheHome / name;
    const std::optional<FileInfo> info = context.fileSystem->info(item);
    if (!info || info->isSymlink) continue;
    const std::uint64_t bytes = measure(context, item);
    if (bytes < settings_.minimumCandidateBytes) continue;
    // The reason is built from the folder name, for example "pip stores downloaded or generated
    // tool data here."
    out.push_back(candidate(item, bytes, info->modified, CleanupSafety::safe,
                            std::string(name) + " stores downloaded or generated tool data here.",
                            "The tool recreates or downloads this data when needed."));
  }
  return out;
}

HomebrewCacheRule::HomebrewCacheRule(std::shared_ptr<CommandRunner> runner)
    : NamedRule("package-caches.homebrew", "Homebrew cache", CleanupCategory::packageCaches),
      runner_(std::move(runner)) {}

std::vector<CleanupCandidate> HomebrewCacheRule::scan(const CleanupContext& context) const {
  // Checked before starting the command, so a cancelled scan never launches Homebrew.
  context.checkCancellation();
  const CommandResult result = runner_->run(CommandInvocation("brew", {"cleanup", "-s", "--dry-run"}, std::nullopt,
                                                              30, CommandInvocation::quietHomebrewEnvironment));
  // A failed run offers nothing rather than an action that may not work.
  if (!result.succeeded()) return {};
  // Output that is only whitespace means Homebrew found nothing to remove.
  if (trimWhitespace(result.standardOutput + result.standardError).empty()) return {};
  // The path is an action marker, not a file, and its size is 0 because the dry run is not
  // measured.
  return {candidate(std::string(CleanupActionPath::homebrewCleanup), 0, std::nullopt, CleanupSafety::safe,
                    "Homebrew reports old downloads and package versions that cleanup can remove.",
                    "Homebrew downloads required packages again.")};
}

}  // namespace lumereth
