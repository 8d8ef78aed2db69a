#pragma once

#include <QString>
#include <QCoro/QCoroTask>

// What the input server needs of the file and command server it owns: start and stop it
// with itself, and tell it which phone address to admit (empty: nobody).
class FileServerLink {
 public:
  virtual ~FileServerLink() = default;
  virtual void allowClient(const QString& ip) = 0;
  virtual QCoro::Task<> start() = 0;
  virtual QCoro::Task<> stop() = 0;
};
