/*
 * Declares the QML-facing model of the desktop window. Status, addresses and the running flag
 * notify through serverChanged, the byte counters through usageChanged and the audio fields
 * through audioChanged, while the theme colours are constant. QML drives it through start, stop,
 * quit and setAudioOn. It holds the server and discovery by value and audio and dispatch by
 * pointer, so its destructor can release them in a chosen order.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "audio/desktop_audio.h"
#include "discovery/discovery_service.h"
#include "input/event_dispatch.h"
#include "input/server_service.h"

// The desktop window's model: owns the input server and the dispatch of its events,
// starts the server when the window is ready and exposes what the window shows.
class DesktopHome : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY serverChanged)
  Q_PROPERTY(QString statusSubtitle READ statusSubtitle NOTIFY serverChanged)
  Q_PROPERTY(QColor statusColor READ statusColor NOTIFY serverChanged)
  Q_PROPERTY(QString address READ address NOTIFY serverChanged)
  Q_PROPERTY(QString phoneAddress READ phoneAddress NOTIFY serverChanged)
  Q_PROPERTY(bool running READ running NOTIFY serverChanged)
  Q_PROPERTY(QString received READ received NOTIFY usageChanged)
  Q_PROPERTY(QString sent READ sent NOTIFY usageChanged)
  Q_PROPERTY(bool audioOn READ audioOn NOTIFY audioChanged)
  Q_PROPERTY(QString audioSource READ audioSource NOTIFY audioChanged)
  Q_PROPERTY(QColor background READ background CONSTANT)
  Q_PROPERTY(QColor card READ card CONSTANT)
  Q_PROPERTY(QColor cardBorder READ cardBorder CONSTANT)
  Q_PROPERTY(QColor primaryText READ primaryText CONSTANT)
  Q_PROPERTY(QColor secondaryText READ secondaryText CONSTANT)
  Q_PROPERTY(QColor brand READ brand CONSTANT)
  Q_PROPERTY(QColor danger READ danger CONSTANT)

 public:
  explicit DesktopHome(QObject* parent = nullptr);
  ~DesktopHome() override;

  QString statusTitle() const;
  QString statusSubtitle() const;
  QColor statusColor() const;
  QString address() const;
  QString phoneAddress() const;
  bool running() const;
  QString received() const;
  QString sent() const;
  bool audioOn() const;
  QString audioSource() const;
  QColor background() const;
  QColor card() const;
  QColor cardBorder() const;
  QColor primaryText() const;
  QColor secondaryText() const;
  QColor brand() const;
  QColor danger() const;

  Q_INVOKABLE void start();
  Q_INVOKABLE void stop();
  Q_INVOKABLE void quit();
  Q_INVOKABLE void setAudioOn(bool on);

 signals:
  // Connected after the audio and cursor handlers, so bindings re-read only after both have
  // reacted.
  void serverChanged();
  void usageChanged();
  void audioChanged();

 private:
  void _updateCursor();

  // Declared before the pointers, so by member order it outlives the dispatch built on it.
  ServerService _server;
  DiscoveryService _discovery;
  // Created in the constructor; the getters dereference it without a null check.
  std::unique_ptr<DesktopAudio> _audio;
  // Built from _server in the constructor and reset in the destructor before the server is
  // disposed.
  std::unique_ptr<EventDispatch> _dispatch;
};
