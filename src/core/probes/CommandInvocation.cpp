#include "core/probes/CommandInvocation.hpp"

namespace lumereth {

const std::map<std::string, std::string> CommandInvocation::quietHomebrewEnvironment{
    {"HOMEBREW_NO_AUTO_UPDATE", "1"},
    {"HOMEBREW_NO_ANALYTICS", "1"},
    {"HOMEBREW_NO_INSTALL_CLEANUP", "1"},
    {"HOMEBREW_NO_ENV_HINTS", "1"},
};

}  // namespace lumereth
