// Everything one run of the tool reaches outside itself: the sampler, the environment, the two
// output streams, whether standard output is a terminal, and the pause between samples. main
// wires the real ones; tests hand in fakes.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "core/probes/SystemSampler.hpp"

namespace lumereth {

struct ToolContext {
  SystemSampler& sampler;
  /// The process environment; HOME finds the support folder.
  std::map<std::string, std::string> environment;
  std::ostream& out;
  std::ostream& err;
  /// Standard output is a terminal: `watch` then draws one screen in place.
  bool outputIsTerminal = false;
  /// Sleeps for the given seconds. Returns the signal that cut the pause short, or nothing when
  /// the whole time passed.
  std::function<std::optional<int>(double seconds)> wait;
};

}  // namespace lumereth
