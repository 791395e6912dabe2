#include "core/common/HomePath.hpp"

namespace lumereth {

std::string abbreviatedPath(std::string_view path, std::string_view home) {
  while (home.size() >= 2 && home.back() == '/') home.remove_suffix(1);
  if (home.empty() || home == "/") return std::string(path);
  if (path == home) return "~";
  if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/')
    return "~" + std::string(path.substr(home.size()));
  return std::string(path);
}

}  // namespace lumereth
