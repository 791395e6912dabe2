// The fixed lines the windows use when a list is empty and to welcome the user.
#pragma once

#include <string>

namespace lumereth::ui::Voice {

extern const std::string noAgents;
extern const std::string agentsWait;
extern const std::string welcome;
extern const std::string nothingToClean;

}  // namespace lumereth::ui::Voice
