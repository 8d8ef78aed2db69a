#pragma once

#include <QTcpSocket>
#include <QtTest>

#include "files/pd_transfer.h"

namespace pd::test {

inline QByteArray enc(const QString& text) { return PDTransfer::encodeName(text).toLatin1(); }

// Sends `request` to 127.0.0.1:`port` from `from` (in `segment`-byte pieces, 0 = at once)
// and returns everything the server wrote before it closed the connection.
inline QByteArray exchange(quint16 port, const QByteArray& request, int segment = 0,
                           const QHostAddress& from = QHostAddress::LocalHost, int timeoutMs = 10000) {
  QTcpSocket s;
  s.bind(from, 0);
  s.connectToHost(QHostAddress::LocalHost, port);
  if (!s.waitForConnected(5000)) return "<no connection>";
  if (segment <= 0) {
    s.write(request);
  } else {
    for (qsizetype i = 0; i < request.size(); i += segment) {
      s.write(request.mid(i, segment));
      s.flush();
      QTest::qWait(1);
    }
  }
  s.flush();
  QByteArray reply;
  QElapsedTimer t;
  t.start();
  while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < timeoutMs) {
    QTest::qWait(5);
    reply += s.readAll();
  }
  reply += s.readAll();
  return reply;
}

}  // namespace pd::test
