// Firewall rules: netsh command lines and action parsing, the start-up check against a
// scripted netsh, the elevated script, and the ufw/firewalld paths of other desktops.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <stdexcept>

#include "desktop/firewall_service.h"
#include "desktop/windows/netsh_args.h"
#include "support/coro_wait.h"
#include "support/log_capture.h"

using pd::desktop::ProcessOutput;
using Args = std::vector<std::string>;

namespace {

// Answers each command line through `answer`; records every call as "program arg arg ...".
class FakeRunner final : public pd::desktop::ProcessRunner {
 public:
  // Set by each test. Whatever it returns, or throws, reaches the service through run, as a real
  // process launch would.
  std::function<ProcessOutput(const QString& program, const QStringList& args)> answer;
  QStringList calls;
  // Read during run because the service removes the script once PowerShell returns; reading it
  // later would find nothing.
  QString scriptSeen;  // text of the .ps1 file named on the powershell command line, read during the run
  QString scriptPath;

  QCoro::Task<ProcessOutput> run(QString program, QStringList args, int) override {
    // Arguments are joined with single spaces and never quoted, so expected call strings spell
    // "name=Palmdeck TCP" with the bare space.
    calls << (QStringList{program} + args).join(QLatin1Char(' '));
    if (program == QLatin1String("powershell.exe")) {
      const QString cmd = args.last();
      // The 7 skips the length of "-File '", so the path runs from there to the next single quote;
      // "… -File 'C:\T\x.ps1'\" -Wait" gives C:\T\x.ps1.
      const int from = cmd.indexOf(QLatin1String("-File '")) + 7;
      scriptPath = cmd.mid(from, cmd.indexOf(QLatin1Char('\''), from) - from);
      QFile f(scriptPath);
      if (f.open(QIODevice::ReadOnly)) scriptSeen = QString::fromUtf8(f.readAll());
    }
    // Returning through co_return means an exception from answer surfaces when the task is
    // awaited, as a launch failure would.
    co_return answer(program, args);
  }
  bool startDetached(const QString& program, const QStringList& args) override {
    calls << (QStringList{QStringLiteral("detached"), program} + args).join(QLatin1Char(' '));
    // Only "explorer" reports a successful start, so openSettings passes only if the service
    // launches exactly that program.
    return program == QLatin1String("explorer");
  }
};

ProcessOutput ok(const QString& out = QString()) { return {0, out, QString()}; }
// The fields are exit code, standard output and standard error, in that order.
ProcessOutput fail(int code, const QString& out, const QString& err) { return {code, out, err}; }

// Mimics netsh "show rule" text, with CRLF line endings, padded columns, a separator line and a
// trailing "Ok.". LocalPort reads 52001 whatever rule is named.
QString showOutput(const QString& name, const QString& action) {
  return QStringLiteral("\r\nRule Name:                            %1\r\n"
                        "----------------------------------------------------------------------\r\n"
                        "Enabled:                              Yes\r\nDirection:                            In\r\n"
                        "Profiles:                             Domain,Private,Public\r\n"
                        "LocalPort:                            52001\r\nAction:                               %2\r\nOk.\r\n")
      .arg(name, action);
}

// Windows with the flag false and no path; the Linux cases below fill the same fields with true
// for running as root and with a ufw.conf location.
const FirewallService::Environment kWindows{FirewallService::Platform::windows, false, QString()};

}  // namespace

class TestFirewall : public QObject {
  Q_OBJECT

 private slots:
  void netshCommandLines() {
    namespace n = pd::desktop::netsh;
    // A rule name with a space stays one "name=…" element, since the vector keeps arguments whole
    // without quoting.
    QVERIFY((n::showArguments("Palmdeck TCP") == Args{"advfirewall", "firewall", "show", "rule", "name=Palmdeck TCP"}));
    QVERIFY((n::deleteArguments("Palmdeck UDP") == Args{"advfirewall", "firewall", "delete", "rule", "name=Palmdeck UDP"}));
    // The port becomes decimal text; the direction, action, description, enable and profile
    // arguments are the same for every rule.
    QVERIFY((n::addArguments("Palmdeck Discovery", "UDP", 52004) ==
             Args{"advfirewall", "firewall", "add", "rule", "name=Palmdeck Discovery", "dir=in", "action=allow",
                  "protocol=UDP", "localport=52004", "description=Palmdeck wireless trackpad", "enable=yes",
                  "profile=any"}));
    // The outer PowerShell uses Start-Process -Verb RunAs to raise the elevation prompt and start
    // a second PowerShell on the script. -Wait keeps the outer call from returning until that one
    // exits, so rules can be checked right after. The path sits in single quotes inside the
    // double-quoted argument list, which is also what FakeRunner parses.
    QVERIFY((n::elevatedPowerShellArguments("C:\\T\\palmdeck_firewall_1.ps1") ==
             Args{"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                  "Start-Process powershell -Verb RunAs -ArgumentList \"-NoProfile -ExecutionPolicy Bypass -File "
                  "'C:\\T\\palmdeck_firewall_1.ps1'\" -Wait"}));
  }

  // The rows pin the parsing rule. The first line beginning "Action:" decides, matched in any case
  // and after leading spaces. Its value is the text after the last colon, trimmed and lowercased,
  // so "  ACTION:  x: Allow  " gives "allow". "Rule Action:" does not begin a line, so it never
  // counts.
  void actionParsing_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("action");  // "-" for none
    QTest::newRow("allow") << showOutput("Palmdeck TCP", "Allow") << "allow";
    QTest::newRow("block") << showOutput("Palmdeck TCP", "Block") << "block";
    QTest::newRow("first line wins") << "Action: Block\nAction: Allow\n" << "block";
    QTest::newRow("last colon") << "  ACTION:  x: Allow  \n" << "allow";
    QTest::newRow("no action line") << "Rule Name: Palmdeck TCP\nEnabled: Yes\n" << "-";
    QTest::newRow("action not at start") << "Rule Action: Allow\n" << "-";
    QTest::newRow("empty") << "" << "-";
  }
  void actionParsing() {
    QFETCH(QString, output);
    QFETCH(QString, action);
    const auto got = pd::desktop::netsh::actionOf(output.toStdString());
    // An absent action maps to "-", so one string column covers both outcomes.
    QCOMPARE(got ? QString::fromStdString(*got) : QStringLiteral("-"), action);
  }

  // The script deletes all four rules before adding them, so running it again leaves one copy of
  // each. The ports are TCP 52001, UDP 52002, Audio TCP 52003 and Discovery UDP 52004.
  void elevatedScriptText() {
    QCOMPARE(QString::fromStdString(pd::desktop::netsh::elevatedScript()),
             QStringLiteral(
                 "$ErrorActionPreference = \"SilentlyContinue\"\n"
                 "netsh advfirewall firewall delete rule name=\"Palmdeck TCP\"\n"
                 "netsh advfirewall firewall delete rule name=\"Palmdeck UDP\"\n"
                 "netsh advfirewall firewall delete rule name=\"Palmdeck Audio\"\n"
                 "netsh advfirewall firewall delete rule name=\"Palmdeck Discovery\"\n"
                 "netsh advfirewall firewall add rule name=\"Palmdeck TCP\" dir=in action=allow protocol=TCP "
                 "localport=52001 description=\"Palmdeck wireless trackpad\" profile=any enable=yes\n"
                 "netsh advfirewall firewall add rule name=\"Palmdeck UDP\" dir=in action=allow protocol=UDP "
                 "localport=52002 description=\"Palmdeck wireless trackpad\" profile=any enable=yes\n"
                 "netsh advfirewall firewall add rule name=\"Palmdeck Audio\" dir=in action=allow protocol=TCP "
                 "localport=52003 description=\"Palmdeck wireless trackpad\" profile=any enable=yes\n"
                 "netsh advfirewall firewall add rule name=\"Palmdeck Discovery\" dir=in action=allow protocol=UDP "
                 "localport=52004 description=\"Palmdeck wireless trackpad\" profile=any enable=yes\n"));
  }

  void allRulesPresentAddsNothing() {
    FakeRunner runner;
    runner.answer = [](const QString&, const QStringList& args) {
      // The last argument is "name=Palmdeck X"; mid(5) drops "name=", so each answer names the
      // rule it was asked about.
      return ok(showOutput(args.last().mid(5), QStringLiteral("Allow")));
    };
    pd::test::LogCapture logs;
    const FirewallResult r = pd::test::waitFor(FirewallService::ensureRules(runner, kWindows));
    QVERIFY(r.tcpAllowed && r.udpAllowed && r.audioAllowed && r.discoveryAllowed);
    QVERIFY(!r.tcpAdded && !r.udpAdded && !r.audioAdded && !r.discoveryAdded && !r.errorText);
    // With every rule allowed, only the four show calls run, in the order TCP, UDP, Audio,
    // Discovery; nothing is deleted or added.
    QCOMPARE(runner.calls, QStringList({"netsh advfirewall firewall show rule name=Palmdeck TCP",
                                        "netsh advfirewall firewall show rule name=Palmdeck UDP",
                                        "netsh advfirewall firewall show rule name=Palmdeck Audio",
                                        "netsh advfirewall firewall show rule name=Palmdeck Discovery"}));
    QCOMPARE(logs.count("[PD-FIREWALL] Checking rules..."), 1);
    QCOMPARE(logs.count("[PD-FIREWALL] \"Palmdeck Audio\" action=allow"), 1);
    // The summary separates the four entries with two spaces and is logged once per check.
    QCOMPARE(logs.count("[PD-FIREWALL] TCP allow=true  UDP allow=true  Audio allow=true  Discovery allow=true"), 1);
  }

  // A Block rule counts as missing: it is deleted and an allow rule added; others stay.
  void blockRuleIsReplaced() {
    FakeRunner runner;
    runner.answer = [](const QString&, const QStringList& args) {
      const QString name = args.last().mid(5);
      if (args[2] == QLatin1String("show"))
        return ok(showOutput(name, name == QLatin1String("Palmdeck UDP") ? "Block" : "Allow"));
      return ok(QStringLiteral("Ok."));
    };
    pd::test::LogCapture logs;
    const FirewallResult r = pd::test::waitFor(FirewallService::ensureRules(runner, kWindows));
    // udpAllowed keeps the state found by the check, while udpAdded and allSatisfied reflect the
    // repair, so a rule counts as satisfied when allowed or added.
    QVERIFY(r.tcpAllowed && !r.udpAllowed && r.audioAllowed && r.discoveryAllowed);
    QVERIFY(r.udpAdded && !r.tcpAdded && !r.errorText && r.allSatisfied());
    // mid(4) skips the four show calls. The blocked rule is deleted before the allow rule is
    // added, so two rules of the same name never coexist.
    QCOMPARE(runner.calls.mid(4),
             QStringList({"netsh advfirewall firewall delete rule name=Palmdeck UDP",
                          "netsh advfirewall firewall add rule name=Palmdeck UDP dir=in action=allow protocol=UDP "
                          "localport=52002 description=Palmdeck wireless trackpad enable=yes profile=any"}));
    QCOMPARE(logs.count("[PD-FIREWALL] UDP rule added via netsh ✓"), 1);
  }

  // No rules and no administrator rights: four failed adds in the order TCP, UDP,
  // Discovery, Audio; the TCP error is kept. Also: netsh exiting non-zero on show, a
  // rule whose name is absent from the output, and an add error from standard output.
  void noAdminFourFailedAdds() {
    FakeRunner runner;
    runner.answer = [](const QString&, const QStringList& args) {
      if (args[2] == QLatin1String("show")) {
        // TCP show exits 1, as netsh does when no rule matches.
        if (args.last().endsWith(QLatin1String("TCP"))) return fail(1, "No rules match the specified criteria.", "");
        // The other shows print an Allow action but no rule name, and must still count as absent,
        // so the action alone is not enough.
        return ok(QStringLiteral("Action: Allow\n"));  // name missing from the output: not this rule
      }
      // Deletes fail too, yet the adds are still attempted, as the order check below shows.
      if (args[2] == QLatin1String("delete")) return fail(1, "", "");
      // Only the TCP add fails with its message on standard error; the rest exit 5 with a
      // space-padded message on standard output.
      if (args.contains(QStringLiteral("protocol=TCP")) && args.contains(QStringLiteral("localport=52001")))
        return fail(1, "", "  The requested operation requires elevation (Run as administrator).\r\n");
      return fail(5, "  Access denied.  ", "");
    };
    pd::test::LogCapture logs;
    const FirewallResult r = pd::test::waitFor(FirewallService::ensureRules(runner, kWindows));
    QVERIFY(!r.tcpAllowed && !r.udpAllowed && !r.audioAllowed && !r.discoveryAllowed);
    QVERIFY(!r.tcpAdded && !r.udpAdded && !r.audioAdded && !r.discoveryAdded && !r.allSatisfied());
    // The first failure, the TCP one, is kept, with its leading spaces and CRLF trimmed.
    QCOMPARE(r.errorText.value_or("none"),
             QStringLiteral("The requested operation requires elevation (Run as administrator)."));
    QStringList order;
    for (const QString& c : runner.calls)
      if (c.contains(QLatin1String(" add rule "))) order << c.section(QLatin1String("localport="), 1).left(5);
    QCOMPARE(order, QStringList({"52001", "52002", "52004", "52003"}));
    // An output-only error reads "Exit code N: " plus the trimmed text; only the UDP line carries
    // the "likely no admin" note, not the Discovery one.
    QCOMPARE(logs.count("[PD-FIREWALL] netsh UDP failed (likely no admin): Exit code 5: Access denied."), 1);
    QCOMPARE(logs.count("[PD-FIREWALL] netsh Discovery failed: Exit code 5: Access denied."), 1);
    QCOMPARE(logs.count("[PD-FIREWALL] TCP allow=false  UDP allow=false  Audio allow=false  Discovery allow=false"), 1);
  }

  void netshMissing() {
    FakeRunner runner;
    runner.answer = [](const QString&, const QStringList&) -> ProcessOutput {
      // Every call throws, as when netsh cannot be started at all.
      throw std::runtime_error("netsh: No such file or directory");
    };
    pd::test::LogCapture logs;
    const FirewallResult r = pd::test::waitFor(FirewallService::ensureRules(runner, kWindows));
    QVERIFY(!r.allSatisfied());
    QCOMPARE(r.errorText.value_or("none"), QStringLiteral("netsh: No such file or directory"));
    // Each of the four rule checks logs the error once, and errorText keeps the same message.
    QCOMPARE(logs.count("[PD-FIREWALL] _isAllowRulePresent error: netsh: No such file or directory"), 4);
  }

  // The elevated script lives in a private folder, holds the script text while PowerShell
  // runs, and is gone afterwards; a declined prompt leaves the rule absent → false.
  void elevatedFix_data() {
    QTest::addColumn<bool>("approved");
    QTest::newRow("approved") << true;
    QTest::newRow("declined") << false;
  }
  void elevatedFix() {
    QFETCH(bool, approved);
    FakeRunner runner;
    // Approved: PowerShell exits 0 and every show finds an Allow rule. Declined: PowerShell exits
    // 1 with the cancel message on standard error, and every show finds nothing.
    runner.answer = [approved](const QString& program, const QStringList& args) {
      if (program == QLatin1String("powershell.exe"))
        return approved ? ok() : fail(1, "", "The operation was canceled by the user.");
      return approved ? ok(showOutput(args.last().mid(5), "Allow")) : fail(1, "No rules match.", "");
    };
    pd::test::LogCapture logs;
    QCOMPARE(pd::test::waitFor(FirewallService::addRulesElevated(runner, kWindows)), approved);
    QCOMPARE(runner.scriptSeen, QString::fromStdString(pd::desktop::netsh::elevatedScript()));
    const QFileInfo script(runner.scriptPath);
    QVERIFY(script.fileName().startsWith("palmdeck_firewall_") && script.fileName().endsWith(".ps1"));
    // The script goes into its own folder, not straight into the temporary directory.
    QVERIFY(script.absolutePath() != QFileInfo(QDir::tempPath()).absoluteFilePath());
    // In both cases the script and its folder are gone once addRulesElevated returns.
    QVERIFY(!script.exists() && !QFileInfo::exists(script.absolutePath()));
    // The last call is the show for Discovery, whose finding is logged as the outcome of
    // elevation.
    QCOMPARE(runner.calls.last(), QStringLiteral("netsh advfirewall firewall show rule name=Palmdeck Discovery"));
    QCOMPARE(logs.count(QStringLiteral("[PD-FIREWALL] after elevation, discovery rule present=") +
                        (approved ? "true" : "false")),
             1);
    if (!approved)
      QCOMPARE(logs.count("[PD-FIREWALL] elevated add failed: The operation was canceled by the user. "), 1);
  }

  void openSettings() {
    FakeRunner runner;
    QVERIFY(FirewallService::openFirewallSettings(runner, kWindows));
    // Settings open through a detached explorer start on the windowsdefender URI, with no process
    // waited on.
    QCOMPARE(runner.calls, QStringList({"detached explorer windowsdefender://threat/"}));
  }

  // ---- other desktops ----

  void noActiveFirewallMeansAllPresent() {
    FakeRunner runner;
    runner.answer = [](const QString& program, const QStringList&) -> ProcessOutput {
      // ufw reports inactive and firewall-cmd cannot start, so no firewall is active: every port
      // counts as allowed and no error is set.
      if (program == QLatin1String("ufw")) return ok("Status: inactive\n");
      throw std::runtime_error("firewall-cmd: not found");
    };
    const FirewallResult r = pd::test::waitFor(
        FirewallService::ensureRules(runner, {FirewallService::Platform::linux, true, "/nonexistent"}));
    QVERIFY(r.tcpAllowed && r.udpAllowed && r.audioAllowed && r.discoveryAllowed && !r.errorText);
  }

  void ufwAsRootAddsMissingPorts() {
    FakeRunner runner;
    runner.answer = [](const QString& program, const QStringList& args) -> ProcessOutput {
      if (program == QLatin1String("firewall-cmd")) throw std::runtime_error("not found");
      // The status lists 52001/tcp allowed, and 52002 with no protocol, which also counts as
      // allowed. 52004/udp is DENY, which counts as missing; 52003 is absent, and a (v6) duplicate
      // line appears.
      if (args.first() == QLatin1String("status"))
        return ok("Status: active\n\nTo                         Action      From\n"
                  "--                         ------      ----\n22/tcp                     ALLOW       Anywhere\n"
                  "52001/tcp                  ALLOW       Anywhere\n52002                      ALLOW       Anywhere\n"
                  "52004/udp                  DENY        Anywhere\n52001/tcp (v6)             ALLOW       Anywhere (v6)\n");
      return ok("Rule added\n");
    };
    const FirewallResult r = pd::test::waitFor(
        FirewallService::ensureRules(runner, {FirewallService::Platform::linux, true, "/nonexistent"}));
    QVERIFY(r.tcpAllowed && r.udpAllowed && !r.audioAllowed && !r.discoveryAllowed);
    QVERIFY(r.discoveryAdded && r.audioAdded && r.allSatisfied() && r.fixCommand.isEmpty());
    // mid(2) skips firewall-cmd --state and ufw status. The adds follow the Windows order,
    // Discovery before Audio, and since both succeed no command is offered.
    QCOMPARE(runner.calls.mid(2), QStringList({"ufw allow 52004/udp", "ufw allow 52003/tcp"}));
  }

  // ufw enabled but this user may not read or change it: all missing, nothing run, and the
  // command to run is offered.
  void ufwWithoutRootReportsTheCommand() {
    QTemporaryDir dir;
    QFile conf(dir.filePath("ufw.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    // The '#' line must be ignored, and ENABLED=yes alone marks ufw as on, without running ufw.
    conf.write("# /etc/ufw/ufw.conf\nENABLED=yes\nLOGLEVEL=low\n");
    conf.close();
    FakeRunner runner;
    // Every command throws, so only the configuration file shows that ufw is enabled.
    runner.answer = [](const QString&, const QStringList&) -> ProcessOutput { throw std::runtime_error("not found"); };
    const FirewallResult r = pd::test::waitFor(
        FirewallService::ensureRules(runner, {FirewallService::Platform::linux, false, conf.fileName()}));
    QVERIFY(!r.allSatisfied());
    QCOMPARE(r.errorText.value_or("none"), QStringLiteral("ufw needs administrator rights"));
    // All four ports are listed, because none could be read, in TCP, UDP, Discovery, Audio order,
    // each behind sudo and joined by &&.
    QCOMPARE(r.fixCommand, QStringLiteral("sudo ufw allow 52001/tcp && sudo ufw allow 52002/udp && "
                                          "sudo ufw allow 52004/udp && sudo ufw allow 52003/tcp"));
    // Without root, ufw itself is never run; only the firewalld state probe was tried.
    QCOMPARE(runner.calls, QStringList({"firewall-cmd --state"}));
  }

  void firewalldRefusedAdds() {
    FakeRunner runner;
    runner.answer = [](const QString&, const QStringList& args) -> ProcessOutput {
      // firewalld runs, and only 52001/tcp answers yes to --query-port. Other queries exit 1 with
      // "no", and every add fails with exit 11 and a message on standard error.
      if (args.first() == QLatin1String("--state")) return ok("running\n");
      if (args.first().startsWith(QLatin1String("--query-port="))) {
        const bool open = args.first().endsWith(QLatin1String("52001/tcp"));
        return open ? ok("yes\n") : fail(1, "no\n", "");
      }
      return fail(11, "", "Authorization failed.\n");
    };
    const FirewallResult r = pd::test::waitFor(
        FirewallService::ensureRules(runner, {FirewallService::Platform::linux, false, "/nonexistent"}));
    QVERIFY(r.tcpAllowed && !r.udpAllowed && !r.udpAdded);
    QCOMPARE(r.errorText.value_or("none"), QStringLiteral("Authorization failed."));
    // The missing ports share one permanent firewall-cmd call followed by a reload; 52001/tcp is
    // left out as already open.
    QCOMPARE(r.fixCommand, QStringLiteral("sudo firewall-cmd --permanent --add-port=52002/udp --add-port=52004/udp "
                                          "--add-port=52003/tcp && sudo firewall-cmd --reload"));
  }
};

QTEST_GUILESS_MAIN(TestFirewall)
#include "tst_firewall.moc"
