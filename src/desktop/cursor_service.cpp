/*
 * Keeps one process-wide cursor switcher. instance() builds it on first use, taking the backend
 * from createBackend(): on Windows that is WinCursor::load, and elsewhere it is null. A null
 * backend leaves _initialized false, so applyPDCursor and restoreDefaultCursor both return at
 * once. _applied pairs the two calls: a second apply does nothing, and restore runs only after an
 * apply succeeded.
 */
#include "desktop/cursor_service.h"

#include <QString>

#include "core/log.h"

#ifdef _WIN32
#include "desktop/windows/win_cursor.h"
#endif

namespace {
void log(const QString& message) { PD_LOG(lcApp, "[PD-CURSOR] " + message); }

std::unique_ptr<pd::desktop::CursorBackend> createBackend() {
#ifdef _WIN32
  std::string error;
  auto backend = pd::desktop::WinCursor::load(&error);
  if (backend)
    log(QStringLiteral("Initialized ✓"));
  else
    log("Init failed: " + QString::fromStdString(error));
  return backend;
#else
  // Replacing the arrow of every X client (or a Wayland compositor's) cannot be done
  // without touching the user's session-wide cursor theme; the option is a no-op here.
  log(QStringLiteral("custom cursor not available on this desktop — skipped"));
  return nullptr;
#endif
}
}  // namespace

CursorService& CursorService::instance() {
  // The function-local static makes createBackend run once, on the first call, and its log line is
  // written at that moment.
  static CursorService service(createBackend());
  return service;
}

CursorService::CursorService(std::unique_ptr<pd::desktop::CursorBackend> backend)
    : _backend(std::move(backend)), _initialized(_backend != nullptr) {}

void CursorService::applyPDCursor() {
  if (!_initialized || _applied) return;
  std::string detail;
  const bool ok = _backend->setCursor(pd::desktop::buildPDCursorBitmap(), pd::desktop::kCursorHotspotX,
                                      pd::desktop::kCursorHotspotY, &detail);
  // The backend's detail text is logged whether setCursor succeeded or not.
  if (!detail.empty()) log(QString::fromStdString(detail));
  if (!ok) {
    log(QStringLiteral("applyPDCursor error: the cursor could not be created"));
    return;
  }
  // _applied is set only on success, so a failed apply can be retried and restore has nothing to
  // undo.
  _applied = true;
  log(QStringLiteral("PD cursor applied ✓"));
}

void CursorService::restoreDefaultCursor() {
  if (!_initialized || !_applied) return;
  _backend->restore();
  _applied = false;
  log(QStringLiteral("Default cursor restored ✓"));
}
