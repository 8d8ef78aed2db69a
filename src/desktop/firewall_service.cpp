/*
 * Checks that the desktop's inbound ports are open and opens the missing ones, choosing the path
 * by the Environment's platform. On Windows, each named netsh rule is queried, and any rule that
 * does not allow traffic is deleted and re-added. On Linux, detect picks firewalld, ufw or none,
 * and each port is queried and added through that tool. Both paths fill a FirewallResult through
 * allowedSlot and addedSlot, checking in kCheckOrder and adding in kAddOrder. addRulesElevated
 * writes the rules through an elevated PowerShell script or pkexec and reports only whether the
 * discovery rule is present afterwards. Every external program runs through a ProcessRunner.
 */
#include "desktop/firewall_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <exception>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/log.h"
#include "desktop/windows/netsh_args.h"

namespace {

using pd::desktop::ProcessOutput;
using pd::desktop::ProcessRunner;
namespace netsh = pd::desktop::netsh;

void log(const QString& message) { PD_LOG(lcApp, "[PD-FIREWALL] " + message); }

QStringList toQt(const std::vector<std::string>& args) {
  QStringList list;
  for (const std::string& a : args) list << QString::fromStdString(a);
  return list;
}

QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// Rule slots of the result, by rule.
bool& allowedSlot(FirewallResult& r, const netsh::Rule& rule) {
  // Matches by port alone; any rule whose port is not the TCP, UDP or Audio port lands in the
  // discovery slot.
  if (rule.port == netsh::kTcp.port) return r.tcpAllowed;
  if (rule.port == netsh::kUdp.port) return r.udpAllowed;
  if (rule.port == netsh::kAudio.port) return r.audioAllowed;
  return r.discoveryAllowed;
}
bool& addedSlot(FirewallResult& r, const netsh::Rule& rule) {
  // Uses the same port matching as allowedSlot, so a rule's allowed and added flags always refer
  // to the same pair of fields.
  if (rule.port == netsh::kTcp.port) return r.tcpAdded;
  if (rule.port == netsh::kUdp.port) return r.udpAdded;
  if (rule.port == netsh::kAudio.port) return r.audioAdded;
  return r.discoveryAdded;
}
// mid(9) drops the first nine characters, which is the length of "Palmdeck "; a shorter name gives
// an empty string.
QString shortName(const netsh::Rule& rule) { return QString::fromLatin1(rule.name).mid(9); }  // after "Palmdeck "

// Rules are added in this order (the input path first).
constexpr std::array<netsh::Rule, 4> kAddOrder{netsh::kTcp, netsh::kUdp, netsh::kDiscovery, netsh::kAudio};

void logAllowLine(const FirewallResult& r) {
  log(QStringLiteral("TCP allow=%1  UDP allow=%2  Audio allow=%3  Discovery allow=%4")
          .arg(flag(r.tcpAllowed), flag(r.udpAllowed), flag(r.audioAllowed), flag(r.discoveryAllowed)));
}

// ---- Linux: ufw and firewalld ----------------------------------------------------------

enum class LinuxFirewall { none, ufw, firewalld };

// Builds the ufw and firewalld port spec; for example, a rule with port 52002 and protocol "UDP"
// gives "52002/udp".
QString portWithProtocol(const netsh::Rule& rule) {
  return QString::number(rule.port) + QLatin1Char('/') + QString::fromLatin1(rule.protocol).toLower();
}

struct Detected {
  LinuxFirewall kind = LinuxFirewall::none;
  QString ufwStatus;  // `ufw status` output when it could be read
};

// Turns any exception from run, whether a failed start or the 20 s timeout, into nullopt, so the
// probes treat a missing or hung tool like a negative answer.
QCoro::Task<std::optional<ProcessOutput>> tryRun(ProcessRunner& runner, QString program, QStringList args) {
  try {
    co_return co_await runner.run(program, args, 20000);
  } catch (const std::exception&) {
    co_return std::nullopt;  // not installed, or hung
  }
}

// Only the first line starting with ENABLED= decides: its value has quotes stripped and is
// lowercased, so ENABLED="YES" gives true. An unreadable file, or one with no such line, gives
// false.
bool ufwEnabledInConfig(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QByteArray t = line.trimmed();
    if (t.startsWith("ENABLED=")) return t.mid(8).replace('"', "").trimmed().toLower() == "yes";
  }
  return false;
}

// firewalld is probed first and wins when it reports running. ufw status is tried only as
// administrator, and when it exits 0 its answer is final. Otherwise only the config file is
// consulted, which leaves ufwStatus empty.
QCoro::Task<Detected> detect(ProcessRunner& runner, FirewallService::Environment env) {
  Detected d;
  const auto state = co_await tryRun(runner, QStringLiteral("firewall-cmd"), QStringList() << QStringLiteral("--state"));
  if (state && state->exitCode == 0 && state->standardOutput.trimmed() == QLatin1String("running")) {
    d.kind = LinuxFirewall::firewalld;
    co_return d;
  }
  if (env.administrator) {
    const auto status = co_await tryRun(runner, QStringLiteral("ufw"), QStringList() << QStringLiteral("status"));
    if (status && status->exitCode == 0) {
      if (status->standardOutput.contains(QLatin1String("Status: active"))) {
        d.kind = LinuxFirewall::ufw;
        d.ufwStatus = status->standardOutput;
      }
      // An inactive ufw that exits 0 returns kind none here, without reading the config file.
      co_return d;
    }
  }
  // `ufw status` needs root; its configuration file says whether it is on.
  if (ufwEnabledInConfig(env.ufwConfigFile)) d.kind = LinuxFirewall::ufw;
  co_return d;
}

// Whether `ufw status` lists an ALLOW rule for the port: the first line naming it decides.
bool ufwAllows(const QString& status, const netsh::Rule& rule) {
  const QString portAndProtocol = portWithProtocol(rule);
  for (const QString& line : status.split(QLatin1Char('\n'))) {
    // simplified() collapses ufw's column padding, so tokens[0] is the port spec and tokens[1] the
    // action; for example, "52001/tcp   ALLOW   Anywhere" gives ALLOW.
    const QStringList tokens = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (tokens.size() < 2) continue;
    // A bare port number without a protocol also matches. Lines naming other ports are skipped, so
    // the loop stops at the first line for this port.
    if (tokens[0] != portAndProtocol && tokens[0] != QString::number(rule.port)) continue;
    return tokens[1] == QLatin1String("ALLOW");
  }
  return false;
}

// For ufw, each missing rule gets its own "ufw allow" command. For firewalld, one --permanent
// command lists every port and is followed by a reload so the running firewall picks them up. The
// parts are joined with " && " so later steps stop after a failure; for example, ufw with two
// rules and sudo gives "sudo ufw allow 52001/tcp && sudo ufw allow 52002/udp".
QString fixCommandFor(LinuxFirewall kind, const QList<netsh::Rule>& missing, bool withSudo) {
  const QString sudo = withSudo ? QStringLiteral("sudo ") : QString();
  QStringList parts;
  if (kind == LinuxFirewall::ufw) {
    for (const netsh::Rule& r : missing) parts << sudo + QStringLiteral("ufw allow ") + portWithProtocol(r);
  } else {
    QString add = sudo + QStringLiteral("firewall-cmd --permanent");
    for (const netsh::Rule& r : missing) add += QStringLiteral(" --add-port=") + portWithProtocol(r);
    parts << add << sudo + QStringLiteral("firewall-cmd --reload");
  }
  return parts.join(QStringLiteral(" && "));
}

// Prefers stderr. When stderr is blank, exit code 1 with stdout "x" gives "Exit code 1: x".
QString errorOf(const ProcessOutput& out) {
  const QString err = out.standardError.trimmed();
  if (!err.isEmpty()) return err;
  return QStringLiteral("Exit code %1: %2").arg(out.exitCode).arg(out.standardOutput.trimmed());
}

// Returns nullopt on success and the error text otherwise. Exceptions from run become their
// message, so the caller's loop still moves on to the next rule. ufw is refused up front without
// administrator rights, so no command is run.
QCoro::Task<std::optional<QString>> linuxAdd(ProcessRunner& runner, LinuxFirewall kind, bool administrator,
                                             netsh::Rule rule) {
  try {
    if (kind == LinuxFirewall::ufw) {
      if (!administrator) co_return QStringLiteral("ufw needs administrator rights");
      const ProcessOutput out = co_await runner.run(QStringLiteral("ufw"), QStringList() << QStringLiteral("allow") << portWithProtocol(rule));
      if (out.exitCode != 0) co_return errorOf(out);
      co_return std::nullopt;
    }
    // firewalld: open it now and keep it after a reload or restart.
    const QString arg = QStringLiteral("--add-port=") + portWithProtocol(rule);
    const ProcessOutput now = co_await runner.run(QStringLiteral("firewall-cmd"), QStringList() << arg);
    if (now.exitCode != 0) co_return errorOf(now);
    // The permanent add runs only after the runtime add succeeded; if it fails, the port stays
    // open only until the next reload.
    const ProcessOutput kept = co_await runner.run(QStringLiteral("firewall-cmd"), QStringList() << QStringLiteral("--permanent") << arg);
    if (kept.exitCode != 0) co_return errorOf(kept);
    co_return std::nullopt;
  } catch (const std::exception& e) {
    co_return QString::fromUtf8(e.what());
  }
}

// ufw answers from the status text captured by detect, which is empty when ufw was found through
// its config file, so every ufw rule then reads as absent. firewalld is queried per port, and exit
// code 0 means present.
QCoro::Task<bool> linuxRulePresent(ProcessRunner& runner, LinuxFirewall kind, const Detected& d, netsh::Rule rule) {
  if (kind == LinuxFirewall::ufw) co_return ufwAllows(d.ufwStatus, rule);
  const auto out = co_await tryRun(runner, QStringLiteral("firewall-cmd"), QStringList() << QStringLiteral("--query-port=") + portWithProtocol(rule));
  co_return out && out->exitCode == 0;
}

QCoro::Task<FirewallResult> ensureRulesLinux(ProcessRunner& runner, FirewallService::Environment env) {
  log(QStringLiteral("Checking rules..."));
  FirewallResult result;
  const Detected d = co_await detect(runner, env);
  // With no active firewall, all four allowed flags are set so that allSatisfied holds and nothing
  // is added.
  if (d.kind == LinuxFirewall::none) {
    log(QStringLiteral("no active ufw or firewalld: nothing blocks the ports"));
    result.tcpAllowed = result.udpAllowed = result.audioAllowed = result.discoveryAllowed = true;
    co_return result;
  }
  for (const netsh::Rule& rule : netsh::kCheckOrder)
    allowedSlot(result, rule) = co_await linuxRulePresent(runner, d.kind, d, rule);
  logAllowLine(result);
  if (result.allSatisfied()) co_return result;

  const QString tool = d.kind == LinuxFirewall::ufw ? QStringLiteral("ufw") : QStringLiteral("firewall-cmd");
  QList<netsh::Rule> stillMissing;
  for (const netsh::Rule& rule : kAddOrder) {
    if (allowedSlot(result, rule)) continue;
    // Adds only the rules that were not found. Each failure is collected in stillMissing, and only
    // those rules go into the fix command.
    const std::optional<QString> error = co_await linuxAdd(runner, d.kind, env.administrator, rule);
    if (!error) {
      log(shortName(rule) + QStringLiteral(" rule added via ") + tool + QStringLiteral(" ✓"));
      addedSlot(result, rule) = true;
    } else {
      log(tool + QLatin1Char(' ') + shortName(rule) + QStringLiteral(" failed: ") + *error);
      // Only the first failure's text is kept; later failures are just logged.
      if (!result.errorText) result.errorText = *error;
      stillMissing << rule;
    }
  }
  if (!stillMissing.isEmpty()) {
    // The command carries "sudo " because the user will paste it into a terminal.
    result.fixCommand = fixCommandFor(d.kind, stillMissing, true);
    log(QStringLiteral("to allow the missing ports run: ") + result.fixCommand);
  }
  co_return result;
}

QCoro::Task<bool> addRulesElevatedLinux(ProcessRunner& runner, FirewallService::Environment env) {
  const Detected d = co_await detect(runner, env);
  // With no active firewall there is nothing to add, so success is reported without prompting.
  if (d.kind == LinuxFirewall::none) co_return true;
  QList<netsh::Rule> all;
  // All four rules are written, not only the missing ones, in a single pkexec shell; the 5-minute
  // timeout leaves time for the password prompt.
  for (const netsh::Rule& r : netsh::kCheckOrder) all << r;
  // pkexec shows the desktop's password prompt; the command text is built from constants only.
  bool ran = false;
  try {
    const ProcessOutput out = co_await runner.run(
        QStringLiteral("pkexec"), QStringList() << QStringLiteral("sh") << QStringLiteral("-c") << fixCommandFor(d.kind, all, false),
        300000);
    ran = out.exitCode == 0;
    if (!ran) log(QStringLiteral("elevated add failed: ") + out.standardError + QLatin1Char(' ') + out.standardOutput);
  } catch (const std::exception& e) {
    log(QStringLiteral("elevated add threw: ") + QString::fromUtf8(e.what()));
  }
  // Starts from pkexec's exit status. firewalld is then asked about the discovery port, and as
  // root ufw status is read again; if no firewall is active by then, the rule counts as present.
  bool present = ran;
  if (d.kind == LinuxFirewall::firewalld) {
    present = co_await linuxRulePresent(runner, d.kind, d, netsh::kDiscovery);
  } else if (env.administrator) {
    // Only root can read ufw's rules back; otherwise pkexec's exit status tells.
    const Detected after = co_await detect(runner, env);
    present = after.kind == LinuxFirewall::none || ufwAllows(after.ufwStatus, netsh::kDiscovery);
  }
  log(QStringLiteral("after elevation, discovery rule present=") + flag(present));
  co_return present;
}

// ---- Windows: netsh -------------------------------------------------------------------

QCoro::Task<FirewallResult> ensureRulesNetsh(ProcessRunner& runner) {
  // Follows the same check-then-add flow as the Linux path, but a failure yields no fix command,
  // only errorText.
  log(QStringLiteral("Checking rules..."));
  FirewallResult result;
  for (const netsh::Rule& rule : netsh::kCheckOrder)
    allowedSlot(result, rule) = co_await FirewallService::_isAllowRulePresent(runner, QString::fromLatin1(rule.name));
  logAllowLine(result);
  if (result.allSatisfied()) co_return result;

  for (const netsh::Rule& rule : kAddOrder) {
    if (allowedSlot(result, rule)) continue;
    const std::optional<QString> error = co_await FirewallService::_addAllowRule(
        runner, QString::fromLatin1(rule.name), QString::fromLatin1(rule.protocol), rule.port);
    const QString name = shortName(rule);
    if (!error) {
      log(name + QStringLiteral(" rule added via netsh ✓"));
      addedSlot(result, rule) = true;
      continue;
    }
    // A discovery failure gets its own log wording; every failure still feeds errorText in
    // kAddOrder.
    if (rule.port == netsh::kDiscovery.port)
      log(QStringLiteral("netsh Discovery failed: ") + *error);
    else
      log(QStringLiteral("netsh ") + name + QStringLiteral(" failed (likely no admin): ") + *error);
    if (!result.errorText) result.errorText = *error;
  }
  co_return result;
}

QCoro::Task<bool> addRulesElevatedNetsh(ProcessRunner& runner) {
  // The script goes into a fresh folder only this user can write, so nobody can plant a
  // different script under the same name before the elevated PowerShell reads it.
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/palmdeck_firewall_XXXXXX"));
  // A timestamped file name is created inside the randomly named folder.
  const QString scriptPath = QDir::toNativeSeparators(
      folder.path() + QStringLiteral("/palmdeck_firewall_") +
      QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".ps1"));
  try {
    QFile script(scriptPath);
    // Any failure to create or write the script throws into the catch below, so the cleanup and
    // the presence check still run.
    if (!folder.isValid() || !script.open(QIODevice::WriteOnly) ||
        script.write(QByteArray::fromStdString(netsh::elevatedScript())) < 0)
      throw std::runtime_error("cannot write the firewall script");
    script.close();
    const ProcessOutput out = co_await runner.run(
        QStringLiteral("powershell.exe"), toQt(netsh::elevatedPowerShellArguments(scriptPath.toStdString())), 300000);
    if (out.exitCode != 0)
      log(QStringLiteral("elevated add failed: ") + out.standardError + QLatin1Char(' ') + out.standardOutput);
  } catch (const std::exception& e) {
    log(QStringLiteral("elevated add threw: ") + QString::fromUtf8(e.what()));
  }
  // The script and its folder are removed whether PowerShell succeeded or not, and the result
  // comes only from querying the discovery rule again.
  QFile::remove(scriptPath);
  folder.remove();
  const bool present = co_await FirewallService::_isAllowRulePresent(runner, QString::fromLatin1(netsh::kDiscovery.name));
  log(QStringLiteral("after elevation, discovery rule present=") + flag(present));
  co_return present;
}

}  // namespace

// On Windows, administrator is always false. Elsewhere, an effective uid of 0 counts as
// administrator, and ufw's config is read from /etc/ufw/ufw.conf.
FirewallService::Environment FirewallService::Environment::current() {
#ifdef _WIN32
  return {Platform::windows, false, QString()};
#else
  return {Platform::linux, ::geteuid() == 0, QStringLiteral("/etc/ufw/ufw.conf")};
#endif
}

// Present means netsh exits 0, its output contains the rule name, and actionOf finds an action
// equal to "allow". Any error, thrown or returned, reads as absent.
QCoro::Task<bool> FirewallService::_isAllowRulePresent(Runner& runner, QString name) {
  try {
    const ProcessOutput out =
        co_await runner.run(QStringLiteral("netsh"), toQt(netsh::showArguments(name.toStdString())));
    if (out.exitCode != 0) co_return false;
    if (!out.standardOutput.contains(name)) co_return false;
    const std::optional<std::string> action = netsh::actionOf(out.standardOutput.toStdString());
    if (!action) co_return false;
    const QString value = QString::fromStdString(*action);
    log(QLatin1Char('"') + name + QStringLiteral("\" action=") + value);
    co_return value == QLatin1String("allow");
  } catch (const std::exception& e) {
    log(QStringLiteral("_isAllowRulePresent error: ") + QString::fromUtf8(e.what()));
    co_return false;
  }
}

// Deletes any rule with the same name first, so the add replaces it rather than sitting beside it;
// the delete's result is ignored. Returns nullopt on success and error text otherwise.
QCoro::Task<std::optional<QString>> FirewallService::_addAllowRule(Runner& runner, QString name, QString protocol,
                                                                   int port) {
  try {
    try {
      co_await runner.run(QStringLiteral("netsh"), toQt(netsh::deleteArguments(name.toStdString())));
    } catch (const std::exception&) {
      // A failed delete changes nothing; the add below reports the real problem.
    }
    const ProcessOutput out = co_await runner.run(
        QStringLiteral("netsh"), toQt(netsh::addArguments(name.toStdString(), protocol.toStdString(), port)));
    if (out.exitCode == 0) co_return std::nullopt;
    co_return errorOf(out);
  } catch (const std::exception& e) {
    co_return QString::fromUtf8(e.what());
  }
}

QCoro::Task<FirewallResult> FirewallService::ensureRules(Runner& runner, Environment env) {
  // ensureRules picks the Windows or Linux path only from env.platform, so tests can drive either
  // path on any host.
  if (env.platform == Platform::windows) co_return co_await ensureRulesNetsh(runner);
  co_return co_await ensureRulesLinux(runner, env);
}

QCoro::Task<bool> FirewallService::addRulesElevated(Runner& runner, Environment env) {
  if (env.platform == Platform::windows) co_return co_await addRulesElevatedNetsh(runner);
  co_return co_await addRulesElevatedLinux(runner, env);
}

bool FirewallService::openFirewallSettings(Runner& runner, Environment env) {
  // On Linux, firewall-config is tried first; gufw is started only if that fails, because || stops
  // at the first success.
  if (env.platform == Platform::windows)
    return runner.startDetached(QStringLiteral("explorer"), {QStringLiteral("windowsdefender://threat/")});
  // The firewall's own settings tools, where one is installed.
  return runner.startDetached(QStringLiteral("firewall-config"), {}) || runner.startDetached(QStringLiteral("gufw"), {});
}
