// The read-only picture of the pause policy that the dashboard shows: its mode, why, and who is
// held in which order of release priority.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/common/Date.hpp"
#include "core/common/EnumTable.hpp"
#include "core/common/JSONSupport.hpp"

namespace lumereth {

enum class PolicyMode { normal, constrained };
template <>
struct EnumTable<PolicyMode> {
  static constexpr std::array cases{
      std::pair{PolicyMode::normal, std::string_view("normal")},
      std::pair{PolicyMode::constrained, std::string_view("constrained")},
  };
};

struct HeldSessionState {
  std::string sessionId;
  Date heldSince;
  std::string reason;
  std::int64_t holdPriority = 0;  ///< 0 first
  bool isSubagentStart = false;

  bool operator==(const HeldSessionState&) const = default;
  const std::string& id() const { return sessionId; }
};

struct PausePolicyState {
  PolicyMode mode = PolicyMode::normal;
  bool isEnabled = true;
  std::vector<HeldSessionState> heldSessions;  ///< by hold priority, then id
  std::optional<std::string> reason;
  Date updatedAt;
  bool pressureIsExternal = false;

  bool operator==(const PausePolicyState&) const = default;
};

/// All five keys required when decoding.
void to_json(json& j, const HeldSessionState& v);
void from_json(const json& j, HeldSessionState& v);
/// "reason" is left out when absent; "pressureIsExternal" may be missing (false).
void to_json(json& j, const PausePolicyState& v);
void from_json(const json& j, PausePolicyState& v);

}  // namespace lumereth
