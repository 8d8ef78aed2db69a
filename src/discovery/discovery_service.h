#pragma once

#include <QObject>
#include <functional>

#include "core/clock.h"
#include "core/constants.h"

class QUdpSocket;

// The desktop's discovery responder: answers every exact "PD_DISCOVER" probe on UDP 52004
// with this server's name, platform, control port, protocol version and running flag.
// When the port is taken it retries the bind every 3 seconds until stopped.
class DiscoveryService : public QObject {
  Q_OBJECT

 public:
  explicit DiscoveryService(quint16 port = pd::kDiscoveryPort, pd::Clock& clock = pd::Clock::system(),
                            QObject* parent = nullptr);
  ~DiscoveryService() override;

  // Stores the callback that supplies the running flag (replacing an earlier one) and
  // binds if not bound yet.
  void start(std::function<bool()> isRunning);
  // Cancels a pending re-bind and closes the socket.
  void stop();

  bool isBound() const { return _socket != nullptr; }
  quint16 boundPort() const;

  static constexpr int kRetryMs = 3000;

 private:
  void _bind();
  void _onPacket();

  quint16 _port;
  pd::Clock& _clock;
  QUdpSocket* _socket = nullptr;
  pd::Clock::TimerId _retryTimer = 0;
  std::function<bool()> _isRunning;
};
