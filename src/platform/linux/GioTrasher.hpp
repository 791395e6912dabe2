// Moves items into the freedesktop.org Trash through GIO: the home trash for the home's file
// system, a per-volume trash folder elsewhere, each with the .trashinfo record (original path and
// deletion date) that lets a desktop's file manager put the item back.
#pragma once

#include "core/probes/Trasher.hpp"

namespace lumereth {

class GioTrasher final : public Trasher {
 public:
  /// GIO reads the home and data folders once per process; changing HOME or XDG_DATA_HOME later
  /// does not move the trash. A file or folder that GIO cannot trash is left in place, never
  /// deleted; GIO's message becomes the error's description. A folder tree whose top folder is
  /// read-only (a Go module cache) is first made writable for its owner, so it moves and can be
  /// emptied.
  void moveToTrash(const std::filesystem::path& url) override;
};

}  // namespace lumereth
