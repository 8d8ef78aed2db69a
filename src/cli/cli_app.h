#pragma once

#include <QStringList>

#include "input/connection_service.h"

// palmdeck-cli: discover servers, connect to one and send input from a script or a
// terminal. Needs a running QCoreApplication; returns the process exit code.
namespace pd::cli {

enum ExitCode {
  kOk = 0,
  kUsage = 1,
  kUnreachable = 2,    // no TCP connection to the server
  kRefused = 3,        // connected, but the handshake failed or timed out
  kConnectionLost = 4, // the server went away during the session
  kNoServers = 5,      // discover found nothing
  kOperationFailed = 6, // a file or command operation failed on the PC
};

struct Endpoints {
  ConnectionService::Ports ports;    // control and input ports of the server
  quint16 discoveryPort = pd::kDiscoveryPort;
  quint16 filePort = pd::kFilePort;
  quint16 commandPort = pd::kCommandPort;
  quint16 audioPort = pd::kAudioPort;
};

int run(const QStringList& arguments, const Endpoints& endpoints = {});

}  // namespace pd::cli
