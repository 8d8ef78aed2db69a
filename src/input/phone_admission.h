#pragma once

#include <QHash>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <memory>

// Who may take over this PC. With "Ask before a new phone connects" on, a handshake from an
// address that is not trusted yet waits until the user allows or denies it on the desktop;
// allowed addresses are remembered. Loopback is always trusted; with the option off every
// phone is admitted.
class PhoneAdmission : public QObject {
  Q_OBJECT

 public:
  static constexpr char kConfirmKey[] = "server_confirm_new_phones";
  static constexpr char kTrustedKey[] = "server_trusted_phones";

  explicit PhoneAdmission(QSettings& store, QObject* parent = nullptr);

  bool confirmNewPhones() const { return _confirm; }
  void setConfirmNewPhones(bool on);
  QStringList trusted() const { return _trusted; }
  void removeTrusted(const QString& address);
  // Addresses waiting for an answer, oldest first.
  QStringList pending() const { return _order; }

  // True at once for a trusted address; otherwise asks (promptRequested) and waits for decide().
  QCoro::Task<bool> admit(QString address);
  void decide(const QString& address, bool allow);

  // "::ffff:192.168.1.5" → "192.168.1.5"; other addresses as Qt writes them.
  static QString normalized(const QString& address);

 signals:
  void changed();
  void promptRequested(const QString& address);
  void decided(const QString& address, bool allow);

 private:
  struct Decision {
    bool done = false;
    bool allow = false;
  };
  void _save();

  QSettings& _store;
  bool _confirm;
  QStringList _trusted;
  QStringList _order;
  QHash<QString, std::shared_ptr<Decision>> _pending;
};
