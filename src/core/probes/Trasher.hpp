// Moves an item into the user's Trash, where it can be restored; the cleaner never deletes.
#pragma once

#include <filesystem>

#include "core/probes/TrashError.hpp"

namespace lumereth {

/// Safe to call from several threads at once.
class Trasher {
 public:
  virtual ~Trasher() = default;
  /// Moves the file or folder with everything inside it. Throws TrashError on failure.
  virtual void moveToTrash(const std::filesystem::path& url) = 0;
};

}  // namespace lumereth
