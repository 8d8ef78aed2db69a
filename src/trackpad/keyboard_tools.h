#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Where the keyboard and media tools send: "k" packets with modifiers, and the Shift
// press/release packets ("kd"/"ku").
class KeyOutput {
 public:
  virtual ~KeyOutput() = default;
  virtual void sendKey(const QString& key, const QStringList& modifiers) = 0;
  virtual void sendShiftDown() = 0;
  virtual void sendShiftUp() = 0;
};

// The full PC keyboard: one-shot Ctrl/Alt/Win/Shift sent in that fixed order with the next
// key, and the Fn latch of the top row.
class VirtualKeyboard {
 public:
  explicit VirtualKeyboard(KeyOutput& out, std::function<void(const char*)> haptic = {})
      : _out(out), _haptic(std::move(haptic)) {}

  void tap(const QString& keyName);
  void toggleMod(const QString& name);  // "shift", "ctrl", "alt", "win", "fn"
  static QString keyNameFor(const QString& label);
  // The top row's labels (12 cells; the last is empty with Fn off).
  QStringList topRow() const;
  QStringList armed() const;  // "Ctrl", "Alt", "Win", "Shift" in that order

  bool shift() const { return _shift; }
  bool ctrl() const { return _ctrl; }
  bool alt() const { return _alt; }
  bool win() const { return _win; }
  bool fn() const { return _fn; }

 private:
  KeyOutput& _out;
  std::function<void(const char*)> _haptic;
  bool _shift = false, _ctrl = false, _alt = false, _win = false, _fn = false;
};

// The system keyboard: follows a text field and sends what was added (character by
// character) or how much was removed (as Backspace), by length only.
class SystemKeyboard {
 public:
  explicit SystemKeyboard(KeyOutput& out, std::function<void(const char*)> haptic = {})
      : _out(out), _haptic(std::move(haptic)) {}

  void onTextChanged(const QString& text);
  // The button rows. Returns the field's new text when the button changes it.
  std::optional<QString> sendSpecial(const QString& name, const QString& fieldText);
  // The clear button: the field empties and nothing is sent.
  void clear() { _lastText.clear(); }
  static std::optional<QString> shiftMapping(const QString& character);
  QString lastText() const { return _lastText; }

 private:
  void _sendCharacter(const QString& character);
  KeyOutput& _out;
  std::function<void(const char*)> _haptic;
  QString _lastText;
};

// PC volume and media keys.
class VolumeActions {
 public:
  explicit VolumeActions(KeyOutput& out, std::function<void(const char*)> haptic = {})
      : _out(out), _haptic(std::move(haptic)) {}
  void bumpVolume(int steps);
  void sendMedia(const QString& key);

 private:
  KeyOutput& _out;
  std::function<void(const char*)> _haptic;
};
