#pragma once

#include <QStringList>

#include "cli/cli_app.h"

namespace pd::cli {
// palmdeck-cli files ADDRESS VERB ARGS...: the PC's files and shell through the phone's
// file client, after the control handshake that admits this host.
int runFiles(const QStringList& args, const Endpoints& endpoints);
extern const char kFilesHelp[];
}  // namespace pd::cli
