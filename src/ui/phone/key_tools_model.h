/*
 * Declares the QML model behind the keyboard, full keyboard and volume/media panels. Its flag
 * properties read straight from the virtual keyboard and share the changed signal, so one emit
 * after a tap, toggle, reset or session change refreshes them all. Sending goes through a private
 * output adapter that reaches the connection via the session.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "trackpad/keyboard_tools.h"

class ClientSettingsScreenState;

// The keyboard, full keyboard and volume/media panels' logic, sending over the session's
// connection.
class KeyToolsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(ClientSettingsScreenState* session READ session WRITE setSession NOTIFY changed)
  Q_PROPERTY(bool shift READ shift NOTIFY changed)
  Q_PROPERTY(bool ctrl READ ctrl NOTIFY changed)
  Q_PROPERTY(bool alt READ alt NOTIFY changed)
  Q_PROPERTY(bool win READ win NOTIFY changed)
  Q_PROPERTY(bool fn READ fn NOTIFY changed)
  Q_PROPERTY(QStringList armed READ armed NOTIFY changed)
  Q_PROPERTY(QStringList topRow READ topRow NOTIFY changed)

 public:
  explicit KeyToolsModel(QObject* parent = nullptr);
  ~KeyToolsModel() override;

  // The session is only read when a key is sent; setting it does not touch the keyboard's state.
  ClientSettingsScreenState* session() const { return _session; }
  void setSession(ClientSettingsScreenState* session);
  // Each flag is read live from the current keyboard, so after resetKeyboard these report the new,
  // cleared object.
  bool shift() const { return _keyboard->shift(); }
  bool ctrl() const { return _keyboard->ctrl(); }
  bool alt() const { return _keyboard->alt(); }
  bool win() const { return _keyboard->win(); }
  bool fn() const { return _keyboard->fn(); }
  QStringList armed() const { return _keyboard->armed(); }
  QStringList topRow() const { return _keyboard->topRow(); }

  Q_INVOKABLE void tap(const QString& keyName);
  Q_INVOKABLE void toggleMod(const QString& name);
  // Static lookup on VirtualKeyboard; it needs no session and changes no state.
  Q_INVOKABLE QString keyNameFor(const QString& label) const { return VirtualKeyboard::keyNameFor(label); }
  Q_INVOKABLE void resetKeyboard();
  // System keyboard: the field changed; a button (returns the field's new text).
  Q_INVOKABLE void textChanged(const QString& text);
  Q_INVOKABLE QString special(const QString& name, const QString& fieldText);
  Q_INVOKABLE void clearField();
  Q_INVOKABLE void bumpVolume(int steps) { _volume->bumpVolume(steps); }
  Q_INVOKABLE void sendMedia(const QString& key) { _volume->sendMedia(key); }

 signals:
  void changed();

 private:
  class Output;
  // A QPointer, so a destroyed session becomes null instead of dangling.
  QPointer<ClientSettingsScreenState> _session;
  // Declared before the helpers: members are destroyed in reverse order, so the output outlives
  // the keyboards that hold a reference to it.
  std::unique_ptr<Output> _output;
  std::unique_ptr<VirtualKeyboard> _keyboard;
  std::unique_ptr<SystemKeyboard> _system;
  std::unique_ptr<VolumeActions> _volume;
};
