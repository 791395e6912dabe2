#include "core/common/ControlCharacters.hpp"

#include "core/common/Text.hpp"

namespace lumereth {

std::string escapedControlCharacters(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  const std::string valid = sanitizedUTF8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    // In valid UTF-8, U+0080 to U+009F are exactly 0xC2 followed by 0x80 to 0x9F.
    const bool c1 = c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else if (c1) {
      const auto next = static_cast<unsigned char>(valid[++i]);
      out += "\\u{";
      out += hex[next >> 4];
      out += hex[next & 0xF];
      out += '}';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace lumereth
