/*
 * Keeps the admission rules for phones. The confirm switch and the trusted list are loaded from
 * QSettings and saved back there. admit() answers at once, or registers a shared Decision and
 * suspends until decide() fills it in and emits decided. Repeated admits for one pending address
 * share one Decision, and _order keeps pending addresses in arrival order.
 */
#include "input/phone_admission.h"

#include <QHostAddress>
#include <QPointer>
#include <QCoro/QCoroSignal>

#include "core/log.h"

PhoneAdmission::PhoneAdmission(QSettings& store, QObject* parent)
    : QObject(parent),
      _store(store),
      _confirm(store.value(QLatin1String(kConfirmKey), true).toBool()),
      _trusted(store.value(QLatin1String(kTrustedKey)).toStringList()) {}

QString PhoneAdmission::normalized(const QString& address) {
  const QHostAddress a(address);
  // Text that does not parse as an address is kept as given, only trimmed.
  if (a.isNull()) return address.trimmed();
  bool isV4 = false;
  // An IPv4-mapped IPv6 address converts and prints in dotted form; other IPv6 stays as Qt prints
  // it.
  const quint32 v4 = a.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4).toString() : a.toString();
}

void PhoneAdmission::setConfirmNewPhones(bool on) {
  if (_confirm == on) return;
  _confirm = on;
  _save();
  emit changed();
  // Switching the question off answers every open prompt with yes.
  if (!on)
    for (const QString& address : QStringList(_order)) decide(address, true);
}

void PhoneAdmission::removeTrusted(const QString& address) {
  if (_trusted.removeAll(normalized(address)) == 0) return;
  _save();
  emit changed();
}

QCoro::Task<bool> PhoneAdmission::admit(QString address) {
  address = normalized(address);
  const QHostAddress host(address);
  if (!_confirm || host.isLoopback() || _trusted.contains(address)) co_return true;
  std::shared_ptr<Decision> decision = _pending.value(address);
  if (!decision) {
    decision = std::make_shared<Decision>();
    _pending.insert(address, decision);
    _order.append(address);
    PD_LOG(lcServer, "PD Server: Phone at " + address + " asks to connect — waiting for the user");
    emit changed();
    emit promptRequested(address);
  }
  QPointer<PhoneAdmission> self(this);
  // decided fires for every address, so the loop re-checks its own Decision and waits again until
  // that one is done. If the object is destroyed meanwhile, the answer is false.
  while (!decision->done) {
    co_await qCoro(this, &PhoneAdmission::decided);
    if (!self) co_return false;
  }
  co_return decision->allow;
}

void PhoneAdmission::decide(const QString& address, bool allow) {
  const QString a = normalized(address);
  // An address that was never pending is still trusted when allowed, and both signals still fire.
  const std::shared_ptr<Decision> decision = _pending.take(a);
  _order.removeAll(a);
  if (allow && !_trusted.contains(a)) {
    _trusted.append(a);
    _save();
  }
  PD_LOG(lcServer, "PD Server: Phone at " + a + (allow ? QStringLiteral(" allowed") : QStringLiteral(" denied")));
  if (decision) {
    decision->done = true;
    decision->allow = allow;
  }
  emit changed();
  emit decided(a, allow);
}

void PhoneAdmission::_save() {
  _store.setValue(QLatin1String(kConfirmKey), _confirm);
  _store.setValue(QLatin1String(kTrustedKey), _trusted);
  _store.sync();
}
