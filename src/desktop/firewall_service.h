#pragma once

#include <QString>
#include <QCoro/QCoroTask>
#include <optional>

#include "desktop/process_runner.h"

// The outcome of the start-up firewall check.
struct FirewallResult {
  bool tcpAllowed = false;
  bool udpAllowed = false;
  bool audioAllowed = false;
  bool discoveryAllowed = false;
  bool tcpAdded = false;
  bool udpAdded = false;
  bool audioAdded = false;
  bool discoveryAdded = false;
  // First error met while adding, in the order TCP, UDP, Discovery, Audio.
  std::optional<QString> errorText;
  // Where the rules could not be added on a non-Windows desktop: the command a user with
  // administrator rights can run to allow the missing ports (empty otherwise).
  QString fixCommand;

  // Every rule was allowed already or has just been added.
  bool allSatisfied() const {
    return (tcpAllowed || tcpAdded) && (udpAllowed || udpAdded) && (audioAllowed || audioAdded) &&
           (discoveryAllowed || discoveryAdded);
  }
};

// Makes sure inbound TCP 52001 and 52003 and UDP 52002 and 52004 reach this desktop.
// Windows: netsh rules, or an elevated PowerShell that writes them. Linux: ufw or firewalld
// when one of them is active; with neither, nothing blocks the ports.
class FirewallService {
 public:
  enum class Platform { windows, linux };
  struct Environment {
    Platform platform;
    bool administrator;      // may change firewall rules without asking
    QString ufwConfigFile;   // read to tell whether ufw is enabled when `ufw status` is refused
    static Environment current();
  };
  using Runner = pd::desktop::ProcessRunner;

  static QCoro::Task<FirewallResult> ensureRules() { return ensureRules(Runner::system(), Environment::current()); }
  static QCoro::Task<FirewallResult> ensureRules(Runner& runner, Environment env);

  // Writes all four rules with administrator rights (the system asks the user). True when
  // the discovery rule is present afterwards.
  static QCoro::Task<bool> addRulesElevated() { return addRulesElevated(Runner::system(), Environment::current()); }
  static QCoro::Task<bool> addRulesElevated(Runner& runner, Environment env);

  // Opens the system's firewall settings; false when nothing could be started.
  static bool openFirewallSettings() { return openFirewallSettings(Runner::system(), Environment::current()); }
  static bool openFirewallSettings(Runner& runner, Environment env);

  // netsh, one rule.
  static QCoro::Task<bool> _isAllowRulePresent(Runner& runner, QString name);
  static QCoro::Task<std::optional<QString>> _addAllowRule(Runner& runner, QString name, QString protocol, int port);
};
