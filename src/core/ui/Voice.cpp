#include "core/ui/Voice.hpp"

#include "core/common/PlatformText.hpp"

namespace lumereth::ui::Voice {

const std::string noAgents = "Nobody is at the door. Start Claude Code or Codex and it shows up here.";
const std::string agentsWait = "The club's full. Waiting agents get in on their own when memory frees up.";
const std::string welcome =
    "Your " + std::string(platform::kMachineNoun) + " is the club. When it's full, coding agents wait at the door.";
const std::string nothingToClean = "Nothing to throw out. Vantiro found no developer or agent waste worth removing.";

}  // namespace lumereth::ui::Voice
