#include "ipc/LineBuffer.hpp"

namespace lumereth {

bool LineBuffer::append(std::string_view chunk) {
  const auto feed = chunk.find('\n');
  bytes_.append(chunk.substr(0, feed));
  return feed != std::string_view::npos;
}

}  // namespace lumereth
