#include "ScreenFrame.hpp"

#include <algorithm>
#include <cstdint>

namespace lumereth::ui {

namespace {

/// The next code point of valid UTF-8 at `at`, which moves past it.
char32_t decode(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
  std::size_t i = 1;
  for (; i < static_cast<std::size_t>(length) && at + i < text.size(); ++i)
    code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  at += i;
  return code;
}

int columns(char32_t c) {
  if ((c >= 0x300 && c <= 0x36F) || (c >= 0x200B && c <= 0x200F) || c == 0xFE0F) return 0;
  constexpr std::pair<char32_t, char32_t> wide[] = {
      {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F},
      {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
  for (const auto& [low, high] : wide)
    if (c >= low && c <= high) return 2;
  return 1;
}

}  // namespace

int displayWidth(std::string_view text) {
  int width = 0;
  for (std::size_t at = 0; at < text.size();) width += columns(decode(text, at));
  return width;
}

std::string fitted(std::string_view text, int width) {
  if (width <= 0) return {};
  if (displayWidth(text) <= width) return std::string(text);
  // Room for the ellipsis, which takes one column.
  int used = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = at;
    const int w = columns(decode(text, next));
    if (used + w > width - 1) break;
    used += w;
    at = next;
  }
  return std::string(text.substr(0, at)) + "…";
}

std::string padded(std::string_view text, int width) {
  std::string out = fitted(text, width);
  out.append(static_cast<std::size_t>(std::max(0, width - displayWidth(out))), ' ');
  return out;
}

std::string FrameLine::text() const {
  std::string out;
  for (const Span& span : spans) out += span.text;
  return out;
}

std::string Frame::text() const {
  std::string out;
  for (const FrameLine& line : lines) {
    std::string text = line.text();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + "\n";
  }
  return out;
}

std::optional<Click> Frame::clickAt(int x, int y) const {
  if (y < 0 || static_cast<std::size_t>(y) >= lines.size()) return std::nullopt;
  const FrameLine& line = lines[static_cast<std::size_t>(y)];
  int column = 0;
  for (const Span& span : line.spans) {
    const int end = column + displayWidth(span.text);
    if (x >= column && x < end && span.click) return span.click;
    column = end;
  }
  return line.click;
}

}  // namespace lumereth::ui
