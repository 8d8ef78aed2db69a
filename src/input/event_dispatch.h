#pragma once

#include <QMetaObject>
#include <functional>

#include "input/mouse_event.h"

class MouseController;
class ServerService;

// Routes each decoded packet of the server's event stream to one MouseController
// operation, and releases what the phone held when the server drops it.
class EventDispatch {
 public:
  using ControllerSource = std::function<MouseController&()>;

  // The controller is looked up at the first event, so the process-wide controller (and
  // its injection backend) comes into being when the first packet arrives.
  explicit EventDispatch(ServerService& server, ControllerSource controller = defaultController());
  ~EventDispatch();
  EventDispatch(const EventDispatch&) = delete;
  EventDispatch& operator=(const EventDispatch&) = delete;

  static void dispatch(const MouseEvent& event, MouseController& controller);
  static ControllerSource defaultController();

 private:
  ControllerSource _controller;
  MouseController* _resolved = nullptr;
  QMetaObject::Connection _events;
  QMetaObject::Connection _dropped;
};
