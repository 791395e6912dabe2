#include "WatchDisplay.hpp"

#include <algorithm>

namespace lumereth {

namespace {
constexpr std::string_view home = "\x1b[H";
constexpr std::string_view clearLineEnd = "\x1b[K";
constexpr std::string_view clearScreenEnd = "\x1b[J";
}  // namespace

WatchDisplay::WatchDisplay(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {
  if (terminal_) out_ << enterSequence << std::flush;
}

WatchDisplay::~WatchDisplay() {
  if (terminal_) out_ << leaveSequence << std::flush;
}

bool WatchDisplay::show(std::string_view screen) {
  if (!terminal_) {
    if (!first_) out_ << '\n';
    out_ << screen << '\n';
  } else {
    // Overwrite in place instead of clearing first, so the screen never flashes empty.
    out_ << home;
    std::size_t start = 0;
    while (start <= screen.size()) {
      const std::size_t end = std::min(screen.find('\n', start), screen.size());
      out_ << screen.substr(start, end - start) << clearLineEnd;
      if (end == screen.size()) break;
      out_ << '\n';
      start = end + 1;
    }
    out_ << clearScreenEnd;
  }
  first_ = false;
  out_.flush();
  return static_cast<bool>(out_);
}

}  // namespace lumereth
