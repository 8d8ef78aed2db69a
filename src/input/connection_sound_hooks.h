#pragma once

#include <QString>
#include <QCoro/QCoroTask>

// What the connection tells the phone's sound playback: a connection to `serverIp` was
// made (sound is on in the settings), and the connection ended.
class ConnectionSoundHooks {
 public:
  virtual ~ConnectionSoundHooks() = default;
  virtual void onConnected(const QString& serverIp) = 0;
  virtual QCoro::Task<> onDisconnected() = 0;
};
