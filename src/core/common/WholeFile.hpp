// Whole-file reading and writing for files that anyone may have put in the app's way: the open never
// waits (a named pipe, a device), only a regular file is read, and the read stops at a size limit,
// so a wrong file costs a readable reason instead of a hang or all of memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumereth {

struct WholeFile {
  enum class Status { read, missing, refused };

  Status status = Status::missing;
  /// The content, when read.
  std::string bytes;
  /// Why it was refused, e.g. "not a regular file (a directory)" or the system's "Permission denied".
  std::string reason;
  /// The errno behind a refusal or an absence; 0 when the file's kind or size was the reason.
  int error = 0;

  bool operator==(const WholeFile&) const = default;

  /// Follows links, as opening any path does; the file behind them must be regular. Absent means
  /// no such file (or a dangling link, or a file where a folder should be). Never throws but
  /// std::bad_alloc.
  static WholeFile read(const std::filesystem::path& path, std::size_t limit);
};

/// Writes all of `bytes` to `fd`, going on after interruptions and short writes. Throws
/// std::system_error with the errno and `what`.
void writeAll(int fd, std::string_view bytes, const std::string& what);

}  // namespace lumereth
