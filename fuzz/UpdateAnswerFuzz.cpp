// The update endpoint's answer and the addresses inside it: whatever the bytes, parsing never
// crashes, a release it accepts only points to HTTPS, and the stored form reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/updates/UpdateInfo.hpp"
#include "core/updates/WebURL.hpp"

using namespace lumereth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  if (const auto url = WebURL::parse(data)) {
    const auto again = WebURL::parse(url->text());
    if (!again || !(*again == *url)) std::abort();
  }
  const auto info = UpdateInfo::parse(data);
  if (!info) return 0;
  if (!WebURL::parse(info->url)->isSecure() || info->build < 0) std::abort();
  if (info->notesURL && !WebURL::parse(*info->notesURL)->isSecure()) std::abort();
  if (!(json(*info).get<UpdateInfo>() == *info)) std::abort();
  return 0;
}
