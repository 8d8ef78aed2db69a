#include "core/log.h"

#include <QDateTime>

// All categories sit under "palmdeck.", so one filter rule such as palmdeck.*.debug=true switches
// them together.
Q_LOGGING_CATEGORY(lcServer, "palmdeck.server")
Q_LOGGING_CATEGORY(lcMouse, "palmdeck.mouse")
Q_LOGGING_CATEGORY(lcDiscovery, "palmdeck.discovery")
Q_LOGGING_CATEGORY(lcServerDiscovery, "palmdeck.serverdiscovery")
Q_LOGGING_CATEGORY(lcClient, "palmdeck.client")
Q_LOGGING_CATEGORY(lcCli, "palmdeck.cli")
Q_LOGGING_CATEGORY(lcFiles, "palmdeck.files")
Q_LOGGING_CATEGORY(lcStream, "palmdeck.stream")
Q_LOGGING_CATEGORY(lcDesktopAudio, "palmdeck.desktopaudio")
Q_LOGGING_CATEGORY(lcPhoneAudio, "palmdeck.phoneaudio")
Q_LOGGING_CATEGORY(lcApp, "palmdeck.app")

namespace pd {
// Local time with milliseconds, e.g. "14:03:07.042"; no date is included.
QString logTimeOfDay() {
  return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}
}  // namespace pd
