#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

// Keeps the phone's screen on and the system bars hidden while it is active (the trackpad
// screen holds one); gives both back when switched off or destroyed, bars first.
class ScreenHold : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)
  Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY changed)

 public:
  explicit ScreenHold(QObject* parent = nullptr) : QObject(parent) {}
  ~ScreenHold() override { _release(); }

  bool active() const { return _active; }
  void setActive(bool on);
  QQuickWindow* window() const { return _window; }
  void setWindow(QQuickWindow* window);

 signals:
  void changed();

 private:
  void _apply();
  void _release();

  bool _active = false;
  bool _held = false;
  QPointer<QQuickWindow> _window;
};
