/*
 * Binds the two dashboard records to JSON through tables: each describe pairs a JSON key with the
 * member it fills and says whether the key must be present, and the LUMERETH_JSON_RECORD lines
 * turn each table into the to_json and from_json pair the header declares.
 */
#include "core/policy/PausePolicyState.hpp"

#include "core/common/JSONRecord.hpp"

namespace lumereth {

namespace {

using jsonrecord::defaulted, jsonrecord::describe, jsonrecord::optional, jsonrecord::required;

// The key strings are the stored and sent format, so renaming a member here changes what readers
// of that JSON must expect.
constexpr auto heldSessionStateJSON = describe<HeldSessionState>(
    "HeldSessionState", required("sessionId", &HeldSessionState::sessionId),
    required("heldSince", &HeldSessionState::heldSince), required("reason", &HeldSessionState::reason),
    required("holdPriority", &HeldSessionState::holdPriority),
    required("isSubagentStart", &HeldSessionState::isSubagentStart));

constexpr auto pausePolicyStateJSON = describe<PausePolicyState>(
    "PausePolicyState", required("mode", &PausePolicyState::mode), required("isEnabled", &PausePolicyState::isEnabled),
    required("heldSessions", &PausePolicyState::heldSessions), optional("reason", &PausePolicyState::reason),
    required("updatedAt", &PausePolicyState::updatedAt),
    defaulted("pressureIsExternal", &PausePolicyState::pressureIsExternal));

}  // namespace

LUMERETH_JSON_RECORD(HeldSessionState, heldSessionStateJSON)
LUMERETH_JSON_RECORD(PausePolicyState, pausePolicyStateJSON)

}  // namespace lumereth
