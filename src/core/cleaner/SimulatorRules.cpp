#include "core/cleaner/SimulatorRules.hpp"

#include <algorithm>
#include <charconv>
#include <map>

#include "core/cleaner/CleanupActionPath.hpp"
#include "core/cleaner/CleanupPaths.hpp"
#include "core/cleaner/RuleSupport.hpp"
#include "core/cleaner/UserPlaces.hpp"
#include "core/common/BoundedRead.hpp"
#include "core/common/JSONSupport.hpp"
#include "core/common/Text.hpp"

namespace lumereth {

namespace {

/// Build files larger than this are generated or hostile; real ones are a few kilobytes.
constexpr std::size_t largestBuildFile = 1 << 20;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
/// The white space of the setting's syntax.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

struct Runtime {
  std::string identifier;
  std::string name;
  std::string version;
  std::optional<bool> isAvailable;
  std::optional<std::uint64_t> sizeInBytes;
};

/// Nothing when the listing is not the expected shape; the rule then offers no runtimes.
std::optional<std::vector<Runtime>> decodeRuntimes(const std::string& text) {
  using namespace jsonread;
  try {
    const json list = parseJSON(text);
    const json& items = require(requireObject(list, "runtime list"), "runtimes");
    if (!items.is_array()) return std::nullopt;
    std::vector<Runtime> runtimes;
    for (const json& item : items) {
      requireObject(item, "runtime");
      runtimes.push_back({requireString(item, "identifier"), requireString(item, "name"),
                          requireString(item, "version"), optionalBool(item, "isAvailable"),
                          optionalUInt64(item, "sizeInBytes")});
    }
    return runtimes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

/// "iOS 17.5" gives "iOS".
std::string platformName(std::string_view name) {
  const auto digit = std::find_if(name.begin(), name.end(), isDigit);
  return std::string(trimWhitespace(name.substr(0, static_cast<std::size_t>(digit - name.begin()))));
}

CommandInvocation simctl(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "simctl");
  return CommandInvocation("xcrun", std::move(arguments), std::nullopt, 30, {});
}

/// The NDK folders of every SDK this user has, each SDK once.
std::vector<std::filesystem::path> sdkFolders(const CleanupContext& context) {
  std::vector<std::filesystem::path> sdks{context.homeDirectory / "Library/Android/sdk",
                                          context.homeDirectory / "Android/Sdk"};
  for (auto& sdk : UserPlaces::from(context.homeDirectory).androidSDKs) sdks.push_back(std::move(sdk));
  std::set<std::string> seen;
  std::erase_if(sdks, [&seen](const auto& sdk) { return !seen.insert(CleanupPaths::standardized(sdk)).second; });
  return sdks;
}

std::set<std::string> pinnedNDKVersions(const CleanupContext& context) {
  std::set<std::string> pinned;
  for (const FileInfo& file : RuleSupport::projectInventory(context).gradleFiles) {
    context.checkCancellation();
    const std::string_view name = entryName(file);
    if (name != "build.gradle" && name != "build.gradle.kts") continue;
    if (const auto text = readRegularFile(file.url, largestBuildFile)) pinned.merge(ndkVersionsIn(*text));
  }
  return pinned;
}

}  // namespace

Version::Version(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!isDigit(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && isDigit(text[end])) ++end;
    unsigned long long piece = 0;
    // A piece too long for a number is dropped, like any piece that cannot be read.
    if (std::from_chars(text.data() + i, text.data() + end, piece).ec == std::errc()) pieces_.push_back(piece);
    i = end;
  }
}

std::strong_ordering Version::operator<=>(const Version& other) const {
  for (std::size_t i = 0; i < std::max(pieces_.size(), other.pieces_.size()); ++i) {
    const unsigned long long mine = i < pieces_.size() ? pieces_[i] : 0;
    const unsigned long long theirs = i < other.pieces_.size() ? other.pieces_[i] : 0;
    if (mine != theirs) return mine <=> theirs;
  }
  return std::strong_ordering::equal;
}

std::set<std::string> ndkVersionsIn(std::string_view text) {
  constexpr std::string_view key = "ndkVersion";
  std::set<std::string> versions;
  std::size_t from = 0;
  while ((from = text.find(key, from)) != std::string_view::npos) {
    const std::size_t start = from;
    from = start + 1;
    // Between the key and the quote: white space holding one "=" or at least one blank.
    std::size_t i = start + key.size();
    int equals = 0;
    bool blank = false;
    for (; i < text.size() && (isSpace(text[i]) || text[i] == '='); ++i) {
      equals += text[i] == '=';
      blank = blank || text[i] == ' ';
    }
    if (equals > 1 || (equals == 0 && !blank)) continue;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
    const std::size_t close = text.find_first_of("\"'", i + 1);
    if (close == std::string_view::npos || close == i + 1) continue;
    versions.emplace(text.substr(i + 1, close - i - 1));
    from = close + 1;
  }
  return versions;
}

SimulatorRuntimeRule::SimulatorRuntimeRule(std::shared_ptr<CommandRunner> runner)
    : NamedRule("simulators.apple", "Apple simulator data", CleanupCategory::simulators), runner_(std::move(runner)) {}

std::vector<CleanupCandidate> SimulatorRuntimeRule::scan(const CleanupContext& context) const {
  std::vector<CleanupCandidate> out;
  context.checkCancellation();
  const CommandResult listed = runner_->run(simctl({"runtime", "list", "--json"}));
  if (listed.succeeded())
    if (auto runtimes = decodeRuntimes(listed.standardOutput)) {
      std::erase_if(*runtimes, [](const Runtime& r) { return r.isAvailable && !*r.isAvailable; });
      std::map<std::string, Version> newest;
      for (const Runtime& runtime : *runtimes) {
        const auto [it, added] = newest.try_emplace(platformName(runtime.name), runtime.version);
        if (!added && it->second < Version(runtime.version)) it->second = Version(runtime.version);
      }
      for (const Runtime& runtime : *runtimes) {
        const std::string platform = platformName(runtime.name);
        if (!(Version(runtime.version) < newest.at(platform))) continue;
        out.push_back(candidate(CleanupActionPath::simulatorRuntime(runtime.identifier),
                                runtime.sizeInBytes.value_or(0), std::nullopt, CleanupSafety::review,
                                "A newer " + platform + " simulator runtime is installed.",
                                "Download this runtime again from Xcode Settings."));
      }
    }

  context.checkCancellation();
  const CommandResult devices = runner_->run(simctl({"list", "devices", "unavailable", "--json"}));
  if (devices.succeeded() && devices.standardOutput.find("udid") != std::string::npos)
    out.push_back(candidate(std::string(CleanupActionPath::unavailableSimulators), 0, std::nullopt,
                            CleanupSafety::safe, "These simulator devices refer to runtimes that are not installed.",
                            "Create new simulator devices in Xcode when needed."));
  return out;
}

AndroidSDKRule::AndroidSDKRule(CleanerSettings settings)
    : NamedRule("simulators.android", "Android SDK data", CleanupCategory::simulators), settings_(settings) {}

std::vector<CleanupCandidate> AndroidSDKRule::scan(const CleanupContext& context) const {
  std::vector<CleanupCandidate> out;
  std::optional<std::set<std::string>> pinned;
  for (const auto& sdk : sdkFolders(context)) {
    const std::filesystem::path ndk = sdk / "ndk";
    if (!context.fileSystem->exists(ndk)) continue;
    std::vector<FileInfo> versions = listFolders(context, ndk);
    std::stable_sort(versions.begin(), versions.end(), [](const FileInfo& a, const FileInfo& b) {
      return Version(entryName(a)) < Version(entryName(b));
    });
    if (versions.size() < 2) continue;
    if (!pinned) pinned = pinnedNDKVersions(context);
    const std::string newest(entryName(versions.back()));
    versions.pop_back();
    for (const FileInfo& version : versions) {
      const std::string name(entryName(version));
      if (pinned->contains(name)) continue;
      out.push_back(candidate(version.url, measure(context, version.url), version.modified, CleanupSafety::review,
                              "Android NDK " + name + " is older than installed version " + newest +
                                  ", and no project pins it.",
                              "Install this NDK version again with the Android SDK manager."));
    }
  }

  const std::filesystem::path devices = context.homeDirectory / ".android/avd";
  if (!context.fileSystem->exists(devices)) return out;
  const Date limit = cutoff(context, settings_.avdStaleDays);
  for (const FileInfo& device : listFolders(context, devices)) {
    if (std::filesystem::path(device.url).extension() != ".avd" || !device.modified || !(*device.modified < limit))
      continue;
    out.push_back(candidate(device.url, measure(context, device.url), device.modified, CleanupSafety::review,
                            "This Android virtual device has not changed for at least " +
                                std::to_string(settings_.avdStaleDays) + " days.",
                            "Create another virtual device with Android Studio."));
  }
  return out;
}

}  // namespace lumereth
