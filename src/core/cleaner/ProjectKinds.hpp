// Build and environment folders of project kinds that name their output after a common word
// ("target", "bin", "venv"). Such a folder counts as generated only when the file that makes its
// tool own it sits beside it, so a "target" folder of someone's notes is never mistaken for one.
#pragma once

#include <string_view>
#include <vector>

namespace lumereth::ProjectKinds {

/// `name` is a folder that a build tool of the project recreates, judged by the names of the files
/// beside it (`siblingFiles`, the folder's other non-directory entries).
bool isMarkedGeneratedFolder(std::string_view name, const std::vector<std::string_view>& siblingFiles);

}  // namespace lumereth::ProjectKinds
