#include "input/injection/backend_factory.h"

#include <QStringList>

#include "core/log.h"

#ifdef _WIN32
#include "input/injection/windows/user32_backend.h"
#else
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
  PD_LOG(lcMouse, "[PD-MOUSE] input injection unavailable (" + reasons.join(QStringLiteral("; ")) +
                      ") — pointer and key packets are ignored");
  return nullptr;
#endif
}

}  // namespace pd::input
