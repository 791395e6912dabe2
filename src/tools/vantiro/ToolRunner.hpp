// Runs one command line of the tool: parses it, gathers the live figures through the sampler and
// the core, prints the report as text or JSON, and answers with the exit status.
//
// Streams and statuses: help and reports go to standard output (status 0); an unusable command
// line gives its description and a hint on standard error (status 2); a run-time failure gives
// one line starting "vantiro: " on standard error (status 1), as does a command this build does
// not carry yet. `hooks` and `orphans stop` print their whole report even when a provider or a
// process failed, and then end with status 1. A pause cut short by a signal ends the run with 128 + the signal, except Ctrl-C
// in `watch`, which is how the user leaves it (status 0). A reader that went away (EPIPE) ends the
// run quietly with status 1.
#pragma once

#include <string>
#include <vector>

#include "ToolContext.hpp"

namespace lumereth::ToolRunner {

enum ExitStatus : int { success = 0, failure = 1, usage = 2 };

/// Seconds between the two samples of a command that shows CPU figures, unless
/// VANTIRO_SAMPLE_INTERVAL (0 … 5 seconds) says otherwise; 0 takes a single sample, whose CPU
/// figures are then averages since each process started.
inline constexpr double defaultSampleInterval = 0.5;
/// Seconds between two screens of `watch`.
inline constexpr double refreshInterval = 2;

/// `arguments` are everything after the program name.
int run(const std::vector<std::string>& arguments, ToolContext& context);

}  // namespace lumereth::ToolRunner
