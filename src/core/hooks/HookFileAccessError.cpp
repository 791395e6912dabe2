#include "core/hooks/HookFileAccessError.hpp"

namespace lumereth {

namespace {
std::string describe(HookFileAccessError::Kind kind, const std::filesystem::path& path) {
  switch (kind) {
    case HookFileAccessError::Kind::unavailable:
      return "The hook configuration link has no target: " + path.string();
    case HookFileAccessError::Kind::notWritable:
      return "The hook configuration target is not writable: " + path.string();
  }
  return path.string();
}
}  // namespace

HookFileAccessError::HookFileAccessError(Kind kind, std::filesystem::path path)
    : std::runtime_error(describe(kind, path)), kind_(kind), path_(std::move(path)) {}

}  // namespace lumereth
