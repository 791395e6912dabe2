// Paths as the user reads them: the home folder written as "~".
#pragma once

#include <string>
#include <string_view>

namespace lumereth {

/// The path with the home folder shown as "~" (home's trailing slashes ignored); a path outside
/// home, or any path when home is empty or "/", comes back unchanged.
std::string abbreviatedPath(std::string_view path, std::string_view home);

}  // namespace lumereth
