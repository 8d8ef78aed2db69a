#include "input/injection/backend_factory.h"

#include <QStringList>

#include "core/log.h"

#ifdef _WIN32
#include "input/injection/windows/user32_backend.h"
#else
#include <unistd.h>

#include "input/injection/uinput/uinput_backend.h"
#include "input/injection/x11/xtest_backend.h"
#endif

namespace pd::input {

std::unique_ptr<InputBackend> createInputBackend() {
#ifdef _WIN32
  std::string error;
  auto backend = User32Backend::load(&error);
  if (backend) {
    PD_LOG(lcMouse, "[PD-MOUSE] win32 initialized ✓");
    return backend;
  }
  PD_LOG(lcMouse, "[PD-MOUSE] Failed to load user32.dll: " + QString::fromStdString(error));
  return nullptr;
#else
  QStringList reasons;
  QString error;
  if (auto backend = XTestBackend::open(&error)) {
    PD_LOG(lcMouse, "[PD-MOUSE] XTest initialized ✓ on " + backend->displayName());
    return backend;
  }
  reasons << "XTest: " + error;
  // Wayland sessions and consoles: a virtual device on /dev/uinput, when this user may write it.
  if (::access("/dev/uinput", W_OK) == 0) {
    std::string uinputError;
    if (auto backend = UinputBackend::open(&uinputError)) {
      PD_LOG(lcMouse, "[PD-MOUSE] uinput initialized ✓ — characters without a key on the US layout are not typed");
      return backend;
    }
    reasons << "uinput: " + QString::fromStdString(uinputError);
  } else {
    reasons << QStringLiteral("uinput: /dev/uinput is not writable");
  }
  PD_LOG(lcMouse, "[PD-MOUSE] input injection unavailable (" + reasons.join(QStringLiteral("; ")) +
                      ") — pointer and key packets are ignored");
  return nullptr;
#endif
}

}  // namespace pd::input
