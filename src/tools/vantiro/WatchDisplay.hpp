// Where `watch` draws its screens. On a terminal it switches to the alternate screen, hides the
// cursor and redraws one screen in place, and gives the terminal back as it found it when it goes
// out of scope (normal end, signal or error alike). Elsewhere each screen is simply printed, one
// after another, separated by an empty line. Plain ANSI sequences: no terminal database needed.
#pragma once

#include <ostream>
#include <string_view>

namespace lumereth {

class WatchDisplay {
 public:
  WatchDisplay(std::ostream& out, bool terminal);
  ~WatchDisplay();
  WatchDisplay(const WatchDisplay&) = delete;
  WatchDisplay& operator=(const WatchDisplay&) = delete;

  /// Draws one screen and flushes; false when the output could not be written.
  bool show(std::string_view screen);

  static constexpr std::string_view enterSequence = "\x1b[?1049h\x1b[?25l";  ///< alternate screen, cursor hidden
  static constexpr std::string_view leaveSequence = "\x1b[?25h\x1b[?1049l";  ///< cursor shown, main screen back

 private:
  std::ostream& out_;
  bool terminal_;
  bool first_ = true;
};

}  // namespace lumereth
