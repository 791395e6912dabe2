// System images that mobile development leaves behind: simulator runtimes superseded by newer
// ones and devices whose runtime is gone (offered as actions the simulator tool carries out), NDK
// versions superseded by newer ones that no project pins, and virtual devices nobody started for
// months.
#pragma once

#include <compare>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleaner/CleanerSettings.hpp"
#include "core/cleaner/NamedRule.hpp"
#include "core/probes/CommandRunner.hpp"

namespace lumereth {

/// A version number read from any text: the runs of digits, compared from the left, a missing
/// piece counting as 0 (so 17.5 equals 17.5.0 and 17.10 is newer than 17.9).
class Version {
 public:
  explicit Version(std::string_view text);
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }

 private:
  std::vector<unsigned long long> pieces_;
};

class SimulatorRuntimeRule final : public NamedRule {
 public:
  explicit SimulatorRuntimeRule(std::shared_ptr<CommandRunner> runner);
  std::vector<CleanupCandidate> scan(const CleanupContext& context) const override;

 private:
  std::shared_ptr<CommandRunner> runner_;
};

class AndroidSDKRule final : public NamedRule {
 public:
  explicit AndroidSDKRule(CleanerSettings settings);
  std::vector<CleanupCandidate> scan(const CleanupContext& context) const override;

 private:
  CleanerSettings settings_;
};

/// The values of every `ndkVersion "..."` or `ndkVersion = '...'` setting in a Gradle build file.
std::set<std::string> ndkVersionsIn(std::string_view buildFile);

}  // namespace lumereth
