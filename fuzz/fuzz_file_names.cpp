// Names and paths in file requests: the encoded form on the wire and the checks that keep
// a request inside the folder it names.
#include <cstddef>
#include <cstdint>

#include "files/pd_transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  if (const auto decoded = PDTransfer::decodeName(text)) {
    // Encoding what was decoded gives text that decodes to the same name.
    if (PDTransfer::decodeName(PDTransfer::encodeName(*decoded)) != decoded) __builtin_trap();
  }
  if (const auto safe = PDTransfer::safeName(text)) {
    if (safe->contains(QLatin1Char('/')) || *safe == QLatin1String("..") || *safe == QLatin1String("."))
      __builtin_trap();
  }
  PDTransfer::baseName(text);
  PDTransfer::displayName(text);
  return 0;
}
