#pragma once

#include <QStringList>

#include "cli/cli_app.h"

namespace pd::cli {
// palmdeck-cli audio ADDRESS status | record FILE.wav [--seconds N]
int runAudio(const QStringList& args, const Endpoints& endpoints);
}  // namespace pd::cli
