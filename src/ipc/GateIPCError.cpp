#include "ipc/GateIPCError.hpp"

namespace lumereth {

namespace {
std::string describe(GateIPCError::Case kind, const std::string& path, const std::string& name, std::int32_t code) {
  using Case = GateIPCError::Case;
  switch (kind) {
    case Case::socketPathTooLong: return "The Unix socket path is too long: " + path;
    case Case::socketPathOccupied: return "Another file or server occupies the socket path: " + path;
    case Case::systemCall: return name + " failed with errno " + std::to_string(code) + ".";
    case Case::invalidTimeout: return "The socket timeout must be greater than zero.";
    case Case::timedOut: return "The gate request timed out.";
    case Case::connectionClosed: return "The gate connection closed before a complete response arrived.";
    case Case::messageTooLarge: return "The gate message exceeded the size limit.";
    case Case::invalidResponse: return "The gate returned malformed JSON.";
    case Case::untrustedPeer:
      return "The gate socket is served by another user's process (user id " + std::to_string(code) + "): " + path;
  }
  return {};
}
}  // namespace

GateIPCError::GateIPCError(Case kind, std::string path, std::string name, std::int32_t code)
    : std::runtime_error(describe(kind, path, name, code)),
      kind_(kind),
      path_(std::move(path)),
      name_(std::move(name)),
      code_(code) {}

}  // namespace lumereth
