#include "control/ControlSocket.hpp"

#include <unistd.h>

#include "core/common/LumerethPaths.hpp"
#include "ipc/SocketHelpers.hpp"

namespace lumereth::ControlSocket {

std::filesystem::path url(const std::filesystem::path& homeDirectory) {
  return LumerethPaths::supportDirectory(homeDirectory) / fileName;
}

bool isLive(const std::filesystem::path& socket, double timeout) {
  try {
    const FileDescriptor fd = connectSocket(socket, timeout);
    requireTrustedPeer(fd.get(), ::getuid(), socket);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace lumereth::ControlSocket
