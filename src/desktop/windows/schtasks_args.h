#pragma once

// The task scheduler's command lines for start at login. Plain C++ (no Qt) so that the
// Windows cross-build can check them too.

#include <string>
#include <vector>

namespace pd::desktop::schtasks {

inline constexpr char kTaskName[] = "Palmdeck";

inline std::vector<std::string> queryArguments() { return {"/query", "/tn", kTaskName}; }

// The executable path travels as one argument wrapped in double quotation marks, so a path
// with spaces is the task's whole command.
inline std::vector<std::string> createArguments(const std::string& executablePath) {
  return {"/create", "/tn", kTaskName, "/tr", "\"" + executablePath + "\"", "/sc", "onlogon", "/rl", "highest", "/f"};
}

inline std::vector<std::string> deleteArguments() { return {"/delete", "/tn", kTaskName, "/f"}; }

}  // namespace pd::desktop::schtasks
