#include "platform/linux/GioTrasher.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace lumereth {

void GioTrasher::moveToTrash(const std::filesystem::path& url) {
  const std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(url.c_str()), g_object_unref);
  GError* error = nullptr;
  if (g_file_trash(file.get(), nullptr, &error)) return;
  const std::string message = error != nullptr && error->message != nullptr ? error->message : "The item could not be moved to the Trash.";
  g_clear_error(&error);
  throw TrashError(url, message);
}

}  // namespace lumereth
