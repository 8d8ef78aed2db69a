// The command-line builders compiled for Windows, and the loader's failure paths: a DLL
// that does not exist, and one without the input functions. Operations stay unavailable.
#include "input/injection/windows/user32_backend.h"

#include <cstdio>
#include <string>

#include "desktop/windows/netsh_args.h"
#include "desktop/windows/schtasks_args.h"

int main() {
  int failures = 0;
  auto expect = [&](bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok" : "FAIL", what);
    failures += !ok;
  };
  const auto create = pd::desktop::schtasks::createArguments("C:\\Program Files\\Palmdeck\\palmdeck.exe");
  expect(create.size() == 10 && create[4] == "\"C:\\Program Files\\Palmdeck\\palmdeck.exe\"", "schtasks create");
  const auto add = pd::desktop::netsh::addArguments("Palmdeck UDP", "UDP", 52002);
  expect(add.size() == 12 && add[8] == "localport=52002", "netsh add");
  expect(pd::desktop::netsh::actionOf("Action:  Allow\r\n").value_or("") == "allow", "netsh action");
  expect(pd::desktop::netsh::elevatedScript().find("name=\"Palmdeck Discovery\" dir=in") != std::string::npos,
         "elevated script");

  std::string error;
  auto missing = pd::input::User32Backend::load(&error, L"palmdeck_no_such.dll");
  std::printf("[PD-MOUSE] Failed to load user32.dll: %s\n", error.c_str());
  expect(!missing && error.rfind("LoadLibraryW(palmdeck_no_such.dll) failed", 0) == 0, "missing DLL");
  error.clear();
  auto wrong = pd::input::User32Backend::load(&error, L"kernel32.dll");
  std::printf("[PD-MOUSE] Failed to load user32.dll: %s\n", error.c_str());
  expect(!wrong && error == "function not found: mouse_event", "missing function");
  return failures == 0 ? 0 : 1;
}
