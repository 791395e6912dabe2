#include "core/cli/CLIArgumentError.hpp"

namespace lumereth {

namespace {

std::string describe(CLIArgumentError::Kind kind, const std::string& text) {
  using Kind = CLIArgumentError::Kind;
  switch (kind) {
    case Kind::invalidCommand: return "Unknown command: " + text;
    case Kind::invalidOption: return "Unknown option: " + text;
    case Kind::missingValue: return "Option requires a value: " + text;
    case Kind::missingSubcommand: return "Provide a subcommand for " + text + ".";
    case Kind::invalidCategory: return "Unknown cleanup category: " + text;
    case Kind::invalidPID: return "Invalid process identifier: " + text;
    case Kind::unsafePID: return "Process identifier must be greater than 1: " + text;
    case Kind::confirmationRequired: return "Add --yes to " + text + ".";
    case Kind::missingCommand: return "Provide a command.";
    case Kind::missingPaths: return "Provide at least one path to clean.";
    case Kind::missingPIDs: return "Provide at least one orphan process identifier.";
  }
  return text;
}

}  // namespace

CLIArgumentError::CLIArgumentError(Kind kind, std::string text, std::int32_t pid)
    : std::runtime_error(describe(kind, text)), kind_(kind), text_(std::move(text)), pid_(pid) {}

}  // namespace lumereth
