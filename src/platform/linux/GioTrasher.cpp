#include "platform/linux/GioTrasher.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <system_error>

namespace lumereth {

namespace {

namespace fs = std::filesystem;

/// A folder without its owner's write permission cannot move to another parent (the move
/// rewrites its ".." entry), and a Go module cache makes whole trees read-only. Such a tree gets
/// the owner's write and search permission on every folder, never through a link, so it both
/// moves and can later be emptied from the Trash. Only the tree being trashed is touched, and
/// only when its top folder is read-only; folders this user does not own stay as they are.
void makeReadOnlyTreeWritable(const fs::path& root) {
  struct stat top {};
  if (::lstat(root.c_str(), &top) != 0 || !S_ISDIR(top.st_mode) || (top.st_mode & S_IWUSR) != 0) return;
  const auto writable = fs::perms::owner_write | fs::perms::owner_exec;
  std::error_code error;
  fs::permissions(root, writable, fs::perm_options::add | fs::perm_options::nofollow, error);
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error))
    if (it->symlink_status(error).type() == fs::file_type::directory)
      fs::permissions(it->path(), writable, fs::perm_options::add | fs::perm_options::nofollow, error);
}

/// True when GIO moved the item; otherwise the error (which the caller frees).
bool trash(const fs::path& url, GError** error) {
  const std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(url.c_str()), g_object_unref);
  return g_file_trash(file.get(), nullptr, error);
}

}  // namespace

void GioTrasher::moveToTrash(const std::filesystem::path& url) {
  makeReadOnlyTreeWritable(url);
  GError* error = nullptr;
  if (trash(url, &error)) return;
  const std::string message = error != nullptr && error->message != nullptr ? error->message : "The item could not be moved to the Trash.";
  g_clear_error(&error);
  throw TrashError(url, message);
}

}  // namespace lumereth
