// Turns the tool's arguments (everything after the program name) into one command. Pure: it reads
// no environment and touches nothing.
#pragma once

#include <string>
#include <vector>

#include "core/cli/CLIArgumentError.hpp"
#include "core/cli/CLIArguments.hpp"

namespace lumereth::CLIArgumentParser {

/// Throws CLIArgumentError for the first problem found. "--help" or "-h" after a command asks
/// for that command's help and wins over every other problem on the line.
CLICommand parse(const std::vector<std::string>& arguments);

}  // namespace lumereth::CLIArgumentParser
