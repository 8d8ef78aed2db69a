// Input datagrams as the desktop reads them from the admitted phone.
#include <cstddef>
#include <cstdint>

#include "input/mouse_event.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QString error;
  const auto event = MouseEvent::fromDatagram(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
  if (event && event->t.isNull()) __builtin_trap();  // a decoded event always has its type
  return 0;
}
