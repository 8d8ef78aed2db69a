// The audio stream head as the phone reads it from the PC.
#include <cstddef>
#include <cstdint>

#include "audio/sound_service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto head = SoundService::parseStreamHead(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  // The buffer arithmetic (rate × 80 ms × channels × 2) must stay far inside int.
  if (head.rate <= 0 || head.rate > 384000 || head.channels <= 0 || head.channels > 8) __builtin_trap();
  return 0;
}
