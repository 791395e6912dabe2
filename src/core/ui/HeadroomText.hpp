// The sentences that say how many more agents fit and what limits them, and the load line.
#pragma once

#include <cstdint>
#include <string>

#include "core/models/Agents.hpp"

namespace lumereth::ui {

/// The estimator's own summary when it has one, else a sentence composed from the counts.
std::string headroomLine(const Headroom& headroom);
/// "Room for about 3 more agents (1 heavy)", or "No room for more agents right now".
std::string composedHeadroom(std::int64_t light, std::int64_t heavy);
/// "2 GB to spare · limited by memory", capitalised; empty when there is nothing to say.
std::string headroomDetail(std::int64_t availableBytes, Headroom::Limit limit);
/// "Load 2.5 on 8 cores".
std::string loadText(std::int64_t cores, double load);

}  // namespace lumereth::ui
