#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <exception>
#include <memory>

#include "core/constants.h"

class FileTransferClient;

// What the files, terminal and ping panels share: the connected PC's address and ports,
// the file/command client made on first use, and the PC's platform (asked once with a
// discovery probe when the home screen did not know it).
class RemoteToolState : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString serverIp READ serverIp WRITE setServerIp NOTIFY serverChanged)
  Q_PROPERTY(int filePort READ filePort WRITE setFilePort NOTIFY serverChanged)
  Q_PROPERTY(int commandPort READ commandPort WRITE setCommandPort NOTIFY serverChanged)
  Q_PROPERTY(int discoveryPort READ discoveryPort WRITE setDiscoveryPort NOTIFY serverChanged)
  Q_PROPERTY(QString platform READ platform WRITE setPlatform NOTIFY platformChanged)

 public:
  explicit RemoteToolState(QObject* parent = nullptr);
  ~RemoteToolState() override;

  QString serverIp() const { return _serverIp; }
  void setServerIp(const QString& ip);
  int filePort() const { return _filePort; }
  void setFilePort(int port);
  int commandPort() const { return _commandPort; }
  void setCommandPort(int port);
  int discoveryPort() const { return _discoveryPort; }
  void setDiscoveryPort(int port);
  // "windows", "linux", "macos", or empty while unknown.
  QString platform() const { return _platform; }
  void setPlatform(const QString& platform);
  bool isWindows() const { return _platform.isEmpty() || _platform == QLatin1StringView("windows"); }

  // The text of a failure caught from a client call: the server's or the client's message.
  static QString errorText(std::exception_ptr error);

 signals:
  void serverChanged();
  void platformChanged();

 protected:
  FileTransferClient& client();
  // Learns the platform from the PC's discovery responder when it is not known yet.
  QCoro::Task<> ensurePlatform();

 private:
  QString _serverIp;
  int _filePort = pd::kFilePort;
  int _commandPort = pd::kCommandPort;
  int _discoveryPort = pd::kDiscoveryPort;
  QString _platform;
  bool _platformAsked = false;
  std::unique_ptr<FileTransferClient> _client;
};
