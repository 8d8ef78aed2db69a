#include "input/event_dispatch.h"

#include <QLatin1StringView>

#include "input/injection/mouse_controller.h"
#include "input/server_service.h"

EventDispatch::ControllerSource EventDispatch::defaultController() {
  return [] () -> MouseController& { return MouseController::instance(); };
}

EventDispatch::EventDispatch(ServerService& server, ControllerSource controller)
    : _controller(std::move(controller)) {
  _events = QObject::connect(&server, &ServerService::mouseEvent, [this](const MouseEvent& e) {
    if (!_resolved) _resolved = &_controller();
    dispatch(e, *_resolved);
  });
  _dropped = QObject::connect(&server, &ServerService::clientDropped, [this] {
    if (_resolved) _resolved->releaseHeld();
  });
}

EventDispatch::~EventDispatch() {
  QObject::disconnect(_events);
  QObject::disconnect(_dropped);
}

void EventDispatch::dispatch(const MouseEvent& e, MouseController& c) {
  static const QString kLeft = QStringLiteral("left");
  const QString& t = e.t;
  if (t == QLatin1StringView("m")) {
    c.move(e.dx, e.dy);
  } else if (t == QLatin1StringView("s")) {
    c.scroll(e.dx, e.dy);
  } else if (t == QLatin1StringView("se")) {
    c.scrollEnd(e.dx, e.dy);
  } else if (t == QLatin1StringView("c")) {
    c.click(e.btn.value_or(kLeft));
  } else if (t == QLatin1StringView("d")) {
    c.buttonDown(e.btn.value_or(kLeft));
  } else if (t == QLatin1StringView("u")) {
    c.buttonUp(e.btn.value_or(kLeft));
  } else if (t == QLatin1StringView("z")) {
    c.zoom(e.delta);
  } else if (t == QLatin1StringView("k")) {
    c.keyPress(e.key.value_or(QString()), e.mod);
  } else if (t == QLatin1StringView("kd")) {
    c.keyDown(e.key.value_or(QString()));
  } else if (t == QLatin1StringView("ku")) {
    c.keyUp(e.key.value_or(QString()));
  }
}
