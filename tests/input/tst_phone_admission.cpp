// Who may take over this PC: trusted and loopback addresses pass at once, others wait for
// the user's answer, which is remembered; the option off admits everyone.

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "input/phone_admission.h"

namespace {
struct Waiter {
  bool done = false;
  bool allowed = false;
};
QCoro::Task<> wait(PhoneAdmission& admission, QString address, Waiter& w) {
  w.allowed = co_await admission.admit(address);
  w.done = true;
}
}  // namespace

class TestPhoneAdmission : public QObject {
  Q_OBJECT
  QTemporaryDir dir;

  QString iniPath() const { return dir.filePath("desktop.ini"); }

 private slots:
  void init() { QFile::remove(iniPath()); }

  void trustedAndLoopbackPassAtOnce() {
    QSettings store(iniPath(), QSettings::IniFormat);
    PhoneAdmission admission(store);
    QVERIFY(admission.confirmNewPhones());  // on by default
    for (const char* a : {"127.0.0.1", "127.4.5.6", "::1", "::ffff:127.0.0.1"}) {
      Waiter w;
      wait(admission, a, w);
      QVERIFY2(w.done && w.allowed, a);
    }
    QVERIFY(admission.pending().isEmpty());
  }

  void askOnceRememberAllowForgetDeny() {
    QSettings store(iniPath(), QSettings::IniFormat);
    PhoneAdmission admission(store);
    QStringList prompts;
    connect(&admission, &PhoneAdmission::promptRequested, this, [&](const QString& a) { prompts << a; });
    Waiter first, second, other;
    wait(admission, "::ffff:192.168.1.20", first);
    wait(admission, "192.168.1.20", second);
    wait(admission, "192.168.1.30", other);
    QVERIFY(!first.done && !second.done && !other.done);
    QCOMPARE(prompts, QStringList({"192.168.1.20", "192.168.1.30"}));
    QCOMPARE(admission.pending(), prompts);

    admission.decide("192.168.1.30", false);
    QTRY_VERIFY(other.done);
    QVERIFY(!other.allowed && !first.done);
    admission.decide("192.168.1.20", true);
    QTRY_VERIFY(first.done && second.done);
    QVERIFY(first.allowed && second.allowed);
    QCOMPARE(admission.trusted(), QStringList{"192.168.1.20"});

    // Remembered across restarts; a denied address asks again next time.
    QSettings again(iniPath(), QSettings::IniFormat);
    PhoneAdmission restarted(again);
    Waiter known, denied;
    wait(restarted, "192.168.1.20", known);
    QVERIFY(known.done && known.allowed);
    wait(restarted, "192.168.1.30", denied);
    QVERIFY(!denied.done);
    restarted.removeTrusted("192.168.1.20");
    QVERIFY(restarted.trusted().isEmpty());

    // Switching the question off answers the open prompt with yes and admits everyone.
    restarted.setConfirmNewPhones(false);
    QTRY_VERIFY(denied.done);
    QVERIFY(denied.allowed);
    Waiter anyone;
    wait(restarted, "10.0.0.9", anyone);
    QVERIFY(anyone.done && anyone.allowed);
    QSettings reread(iniPath(), QSettings::IniFormat);
    QCOMPARE(reread.value(PhoneAdmission::kConfirmKey).toBool(), false);
  }
};

QTEST_GUILESS_MAIN(TestPhoneAdmission)
#include "tst_phone_admission.moc"
