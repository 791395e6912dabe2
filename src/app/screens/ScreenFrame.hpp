// One drawn picture of the screens as plain data: lines of styled text with the places a mouse
// click lands. The layout fills it without a terminal; the terminal renderer only paints it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumereth::ui {

enum class ScreenKind { dashboard, consumers, cleaner, settings };

enum class TextStyle { plain, dim, bold, title, selected, good, warn, bad, barInUse, barCompressed, barAvailable };

/// What a click on a piece of text means: a tab of the header or a row of the current list.
struct ClickTab {
  ScreenKind screen;
  bool operator==(const ClickTab&) const = default;
};
struct ClickRow {
  std::size_t index = 0;
  bool operator==(const ClickRow&) const = default;
};
using Click = std::variant<ClickTab, ClickRow>;

struct Span {
  std::string text;
  TextStyle style = TextStyle::plain;
  std::optional<Click> click;

  bool operator==(const Span&) const = default;
};

struct FrameLine {
  std::vector<Span> spans;
  /// A click anywhere on the line that no span claims.
  std::optional<Click> click;

  bool operator==(const FrameLine&) const = default;
  std::string text() const;
};

struct Frame {
  int width = 0;
  int height = 0;
  std::vector<FrameLine> lines;

  /// The whole picture as text, one line each: what tests read.
  std::string text() const;
  /// What a click at column `x` of line `y` means, if anything.
  std::optional<Click> clickAt(int x, int y) const;
};

/// Columns a UTF-8 text takes on a terminal: east Asian wide characters take two, combining marks
/// none, everything else one. Independent of the locale, so the layout is the same in tests.
int displayWidth(std::string_view text);
/// The text cut to at most `width` columns, ending in "…" when it was cut.
std::string fitted(std::string_view text, int width);
/// The text padded with spaces (or cut) to exactly `width` columns.
std::string padded(std::string_view text, int width);

}  // namespace lumereth::ui
