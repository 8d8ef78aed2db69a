#pragma once

#include <QLoggingCategory>
#include <QString>

// One logging category per area. Every line carries the area's fixed prefix
// ("PD Server: ", "[PD-MOUSE] ", ...) as part of its text, so the lines read the
// same whichever message handler prints them.
Q_DECLARE_LOGGING_CATEGORY(lcServer)
Q_DECLARE_LOGGING_CATEGORY(lcMouse)
Q_DECLARE_LOGGING_CATEGORY(lcDiscovery)
Q_DECLARE_LOGGING_CATEGORY(lcServerDiscovery)
Q_DECLARE_LOGGING_CATEGORY(lcClient)
Q_DECLARE_LOGGING_CATEGORY(lcCli)
Q_DECLARE_LOGGING_CATEGORY(lcFiles)
Q_DECLARE_LOGGING_CATEGORY(lcStream)
Q_DECLARE_LOGGING_CATEGORY(lcDesktopAudio)
Q_DECLARE_LOGGING_CATEGORY(lcPhoneAudio)
Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace pd {
// "HH:MM:SS.mmm" of the local time, for the areas whose prefix carries the time.
QString logTimeOfDay();
}  // namespace pd

#define PD_LOG(category, text) qCDebug(category).noquote() << (text)
