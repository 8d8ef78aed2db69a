#pragma once

// Windows Firewall through netsh and an elevated PowerShell: the rule table, the exact
// command lines and the script text. Plain C++ (no Qt) so the Windows cross-build checks
// them as well.

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace pd::desktop::netsh {

struct Rule {
  const char* name;
  const char* protocol;
  int port;
};

inline constexpr Rule kTcp{"Palmdeck TCP", "TCP", 52001};
inline constexpr Rule kUdp{"Palmdeck UDP", "UDP", 52002};
inline constexpr Rule kAudio{"Palmdeck Audio", "TCP", 52003};
inline constexpr Rule kDiscovery{"Palmdeck Discovery", "UDP", 52004};
// Order in which rules are checked and written by the elevated script.
inline constexpr std::array<Rule, 4> kCheckOrder{kTcp, kUdp, kAudio, kDiscovery};
inline constexpr char kDescription[] = "Palmdeck wireless trackpad";

inline std::vector<std::string> showArguments(const std::string& name) {
  return {"advfirewall", "firewall", "show", "rule", "name=" + name};
}

inline std::vector<std::string> deleteArguments(const std::string& name) {
  return {"advfirewall", "firewall", "delete", "rule", "name=" + name};
}

inline std::vector<std::string> addArguments(const std::string& name, const std::string& protocol, int port) {
  return {"advfirewall",    "firewall",
          "add",            "rule",
          "name=" + name,   "dir=in",
          "action=allow",   "protocol=" + protocol,
          "localport=" + std::to_string(port), std::string("description=") + kDescription,
          "enable=yes",     "profile=any"};
}

namespace detail {
inline std::string trimmed(const std::string& s) {
  const auto first = std::find_if_not(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
  const auto last = std::find_if_not(s.rbegin(), s.rend(), [](unsigned char c) { return std::isspace(c); }).base();
  return first < last ? std::string(first, last) : std::string();
}
inline std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
}  // namespace detail

// The rule's action from `netsh ... show rule` output: the value after the last colon of the
// first line that starts with "action:" (trimmed, lower case). None without such a line.
inline std::optional<std::string> actionOf(const std::string& output) {
  std::size_t start = 0;
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    if (detail::lower(detail::trimmed(line)).rfind("action:", 0) == 0)
      return detail::lower(detail::trimmed(line.substr(line.rfind(':') + 1)));
    start = end + 1;
  }
  return std::nullopt;
}

// The script run elevated: delete then add all four rules. Every line ends with LF.
inline std::string elevatedScript() {
  std::string s = "$ErrorActionPreference = \"SilentlyContinue\"\n";
  for (const Rule& r : kCheckOrder) s += std::string("netsh advfirewall firewall delete rule name=\"") + r.name + "\"\n";
  for (const Rule& r : kCheckOrder)
    s += std::string("netsh advfirewall firewall add rule name=\"") + r.name + "\" dir=in action=allow protocol=" +
         r.protocol + " localport=" + std::to_string(r.port) + " description=\"" + kDescription +
         "\" profile=any enable=yes\n";
  return s;
}

// powershell.exe arguments that run `scriptPath` in an elevated PowerShell and wait for it.
inline std::vector<std::string> elevatedPowerShellArguments(const std::string& scriptPath) {
  return {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
          "Start-Process powershell -Verb RunAs -ArgumentList \"-NoProfile -ExecutionPolicy Bypass -File '" +
              scriptPath + "'\" -Wait"};
}

}  // namespace pd::desktop::netsh
