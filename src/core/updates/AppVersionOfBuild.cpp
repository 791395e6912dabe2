// The only unit that sees the generated header, so a new commit recompiles this file alone.
#include "BuildVersion.hpp"
#include "core/updates/AppVersion.hpp"

namespace lumereth {

AppVersion AppVersion::ofThisBuild() {
  return AppVersion(VANTIRO_BUILD_VERSION, std::string(VANTIRO_BUILD_LABEL), VANTIRO_BUILD_NUMBER);
}

}  // namespace lumereth
