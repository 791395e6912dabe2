// Short sentences naming who uses the most memory, for status details and notifications.
#pragma once

#include <optional>
#include <string>

#include "core/agents/ConsumerReport.hpp"

namespace lumereth::ui {

/// The first two groups of any kind that use memory; absent when neither does.
std::optional<std::string> topConsumersPhrase(const ConsumerReport& report);
/// The first two groups that are not agent sessions; "Other apps use the most memory" when none.
std::string topExternalConsumersPhrase(const ConsumerReport& report);

}  // namespace lumereth::ui
