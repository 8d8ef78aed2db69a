// Start at login: the task scheduler's command lines, and the XDG autostart entry round trip.

#include <QTemporaryDir>
#include <QtTest>

#include "desktop/auto_start_service.h"
#include "desktop/windows/schtasks_args.h"
#include "support/coro_wait.h"

using Args = std::vector<std::string>;

class TestAutoStart : public QObject {
  Q_OBJECT

  QTemporaryDir home;

 private slots:
  // Both variables point into the temporary directory before any test runs, so autostartFile
  // resolves under it and no test writes to the real profile of the user running them.
  void initTestCase() {
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
  }

  void schtasksCommandLines() {
    namespace st = pd::desktop::schtasks;
    QVERIFY((st::queryArguments() == Args{"/query", "/tn", "Palmdeck"}));
    // The executable path travels as one /tr argument wrapped in double quotes, so the space in
    // "Program Files" cannot split it into two words when the task runs.
    QVERIFY((st::createArguments("C:\\Program Files\\Palmdeck\\palmdeck.exe") ==
             Args{"/create", "/tn", "Palmdeck", "/tr", "\"C:\\Program Files\\Palmdeck\\palmdeck.exe\"", "/sc", "onlogon",
                  "/rl", "highest", "/f"}));
    QVERIFY((st::deleteArguments() == Args{"/delete", "/tn", "Palmdeck", "/f"}));
  }

#ifndef _WIN32
  // Round trip: the entry starts absent, enable writes it and isEnabled sees it. A second enable
  // over an existing entry completes without throwing. disable removes the entry, and disable with
  // nothing to remove also completes.
  void autostartEntryRoundTrip() {
    QCOMPARE(AutoStartService::autostartFile(), home.filePath("config/autostart/palmdeck.desktop"));
    QVERIFY(!pd::test::waitFor(AutoStartService::isEnabled()));
    // The path holds spaces in two folder names, which the Exec line must keep inside one quoted
    // argument.
    const QString exe = home.filePath("My Apps/palm deck/palmdeck");
    pd::test::waitFor(AutoStartService::enable(exe));
    QVERIFY(pd::test::waitFor(AutoStartService::isEnabled()));
    QFile entry(AutoStartService::autostartFile());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QVERIFY(entry.readAll().contains("\nExec=\"" + exe.toUtf8() + "\"\n"));  // the whole path, quoted
    pd::test::waitFor(AutoStartService::enable(exe));  // replaces, does not fail
    pd::test::waitFor(AutoStartService::disable());
    QVERIFY(!pd::test::waitFor(AutoStartService::isEnabled()));
    pd::test::waitFor(AutoStartService::disable());  // nothing to delete: fine
  }

  void execQuoting() {
    // Each '$', '"' and '\' first gets one backslash for the quoted Exec argument. Every backslash
    // is then doubled again for the entry's string escaping. So '$' and '"' end up behind two
    // backslashes, and a single '\' becomes four.
    QVERIFY(AutoStartService::desktopEntry("/opt/a$b\"c").contains("Exec=\"/opt/a\\\\$b\\\\\"c\"\n"));
    QVERIFY(AutoStartService::desktopEntry("/opt/a\\b").contains("Exec=\"/opt/a\\\\\\\\b\"\n"));
  }

  void unwritableFolderFails() {
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    QFile blocker(home.filePath("blocked"));
    // A plain file named "blocked" sits where the configuration folder would be, so the autostart
    // folder cannot be created beneath it and enable must throw std::runtime_error.
    QVERIFY(blocker.open(QIODevice::WriteOnly));  // a file where the folder would go
    qputenv("XDG_CONFIG_HOME", home.filePath("blocked").toUtf8());
    bool threw = false;
    try {
      pd::test::waitFor(AutoStartService::enable(QStringLiteral("/bin/true")));
    } catch (const std::runtime_error&) {
      threw = true;
    }
    // The variable is restored before the assertion, so a failure here cannot leave later code
    // pointing at the blocked path.
    qputenv("XDG_CONFIG_HOME", config);
    QVERIFY(threw);
  }
#endif
};

QTEST_GUILESS_MAIN(TestAutoStart)
#include "tst_auto_start.moc"
