// The file server's request header reader, fed in chunks of a fuzzed size (the first byte).
#include <cstddef>
#include <cstdint>

#include "files/request_reader.h"

// The first byte sets the chunk size, from 1 to 64: data[0] = 70 gives 1 + 70 % 64 = 7. The rest
// of the input is appended to one buffer a chunk at a time, and the reader sees the buffer after
// each append.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  RequestReader reader;
  QByteArray buffer;
  RequestReader::Status status = RequestReader::Status::needMore;
  // The loop stops once the input runs out or the reader leaves needMore.
  for (std::size_t i = 1; i < size && status == RequestReader::Status::needMore; i += chunk) {
    // The last chunk is cut short: with size 10 and chunk 7, i = 1 adds 7 bytes and i = 8 adds the
    // last 2.
    buffer.append(reinterpret_cast<const char*>(data + i), qsizetype(std::min(chunk, size - i)));
    status = reader.read(buffer);
  }
  // Each final status has its own rule, and breaking one traps so the fuzzer records the input.
  switch (status) {
    case RequestReader::Status::needMore:
      // Never more than one unfinished line is held.
      if (buffer.size() > RequestReader::kMaxLine) __builtin_trap();
      break;
    case RequestReader::Status::refused:
      if (!reader.error().startsWith(QLatin1StringView("ERR:"))) __builtin_trap();
      break;
    case RequestReader::Status::broken:
      if (reader.error().isEmpty()) __builtin_trap();
      break;
    case RequestReader::Status::complete: {
      const FileRequest& r = reader.request();
      // A complete request must carry one of the six known commands.
      const bool pathKind = r.command == QLatin1StringView("PDLIST") || r.command == QLatin1StringView("PDGET") ||
                            r.command == QLatin1StringView("PDCMD");
      const bool nameKind = r.command == QLatin1StringView("PDSEND") || r.command == QLatin1StringView("PDMKDIR") ||
                            r.command == QLatin1StringView("PDRENAME");
      if (!pathKind && !nameKind) __builtin_trap();
      if (nameKind) {
        // A name never leads out of its folder.
        if (r.folder.isEmpty() || r.name.isEmpty() || r.name.contains(QLatin1Char('/')) ||
            r.name.contains(QLatin1Char('\\')) || r.name == QLatin1StringView(".") || r.name == QLatin1StringView(".."))
          __builtin_trap();
      }
      if (r.size < 0) __builtin_trap();
      break;
    }
  }
  return 0;
}
