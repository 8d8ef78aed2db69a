// The update manifest: anything the update host (or a broken proxy) can send.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "desktop/update_service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const UpdateCheckResult r = UpdateService::parseManifest(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    // An offered update always names a download and a newer version.
    if (r.status == UpdateCheckResultStatus::updateAvailable &&
        (!r.info || r.info->downloadUrl.isEmpty() || !UpdateService::isNewerVersion(r.info->version)))
      __builtin_trap();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
