/*
 * Turns on-screen key taps and text-field edits into key packets on a KeyOutput. VirtualKeyboard
 * keeps four one-shot modifier flags and the Fn latch. toggleMod arms a flag, and tap sends the
 * armed modifiers with the key, then clears every flag except Fn. SystemKeyboard remembers the
 * field's last text and, on each change, sends either the added characters (shifted symbols and
 * capitals wrapped in Shift down/up) or one Backspace per removed code point. VolumeActions
 * repeats volume keys and sends media keys, and each action first fires the optional haptic
 * callback when one is set.
 */
#include "trackpad/keyboard_tools.h"

#include <QHash>
#include <cstdlib>

// ---- full keyboard -------------------------------------------------------------------

void VirtualKeyboard::tap(const QString& keyName) {
  // The haptic hook is optional; an empty std::function is skipped rather than called.
  if (_haptic) _haptic("selection");
  QStringList modifiers;
  if (_ctrl) modifiers << QStringLiteral("ctrl");
  if (_alt) modifiers << QStringLiteral("alt");
  if (_win) modifiers << QStringLiteral("win");
  if (_shift) modifiers << QStringLiteral("shift");
  // Modifiers always go out in the fixed order ctrl, alt, win, shift, whatever order they were
  // armed in; arming Shift then Ctrl sends [ctrl, shift].
  _out.sendKey(keyName, modifiers);
  _shift = _ctrl = _alt = _win = false;  // one-shot; Fn stays
}

void VirtualKeyboard::toggleMod(const QString& name) {
  if (_haptic) _haptic("light");
  // An unknown name still gives the light haptic but changes no flag; toggling the same name twice
  // disarms it.
  if (name == QLatin1String("shift")) _shift = !_shift;
  else if (name == QLatin1String("ctrl")) _ctrl = !_ctrl;
  else if (name == QLatin1String("alt")) _alt = !_alt;
  else if (name == QLatin1String("win")) _win = !_win;
  else if (name == QLatin1String("fn")) _fn = !_fn;
}

QString VirtualKeyboard::keyNameFor(const QString& label) {
  static const QHash<QString, QString> names{
      {QStringLiteral("⌫"), QStringLiteral("backspace")}, {QStringLiteral("↵"), QStringLiteral("enter")},
      {QStringLiteral("⇥"), QStringLiteral("tab")},       {QStringLiteral("Tab"), QStringLiteral("tab")},
      {QStringLiteral("Esc"), QStringLiteral("escape")},  {QStringLiteral("Caps"), QStringLiteral("capslock")},
      {QStringLiteral("Shift"), QStringLiteral("shift")}, {QStringLiteral("Ctrl"), QStringLiteral("ctrl")},
      {QStringLiteral("Alt"), QStringLiteral("alt")},     {QStringLiteral("Win"), QStringLiteral("win")},
      {QStringLiteral("Space"), QStringLiteral("space")}, {QStringLiteral("↑"), QStringLiteral("up")},
      {QStringLiteral("↑↓"), QStringLiteral("up")},       {QStringLiteral("Del"), QStringLiteral("delete")},
      {QStringLiteral("Ins"), QStringLiteral("insert")},  {QStringLiteral("Home"), QStringLiteral("home")},
      {QStringLiteral("End"), QStringLiteral("end")},     {QStringLiteral("PgUp"), QStringLiteral("pageup")},
      {QStringLiteral("PgDn"), QStringLiteral("pagedown")}, {QStringLiteral("PrtSc"), QStringLiteral("printscreen")},
      {QStringLiteral("ScrLk"), QStringLiteral("scrolllock")}, {QStringLiteral("Pause"), QStringLiteral("pause")},
      {QStringLiteral("←"), QStringLiteral("left")},      {QStringLiteral("→"), QStringLiteral("right")},
      {QStringLiteral("↓"), QStringLiteral("down")}};
  // A label missing from the table falls back to its lower-cased text, so "A" gives "a" and "F5"
  // gives "f5"; the table is built once, on the first call.
  return names.value(label, label.toLower());
}

QStringList VirtualKeyboard::topRow() const {
  if (_fn) {
    QStringList f;
    // With Fn latched the row is F1 to F12, so it has the same twelve cells as the normal row.
    for (int i = 1; i <= 12; ++i) f << QStringLiteral("F%1").arg(i);
    return f;
  }
  // The normal row has eleven keys and a trailing empty string, so both variants are twelve long.
  return {QStringLiteral("Esc"),  QStringLiteral("Tab"), QStringLiteral("Home"),  QStringLiteral("End"),
          QStringLiteral("PgUp"), QStringLiteral("PgDn"), QStringLiteral("Ins"),  QStringLiteral("Del"),
          QStringLiteral("PrtSc"), QStringLiteral("ScrLk"), QStringLiteral("Pause"), QString()};
}

QStringList VirtualKeyboard::armed() const {
  QStringList out;
  if (_ctrl) out << QStringLiteral("Ctrl");
  if (_alt) out << QStringLiteral("Alt");
  if (_win) out << QStringLiteral("Win");
  if (_shift) out << QStringLiteral("Shift");
  return out;
}

// ---- system keyboard -----------------------------------------------------------------

std::optional<QString> SystemKeyboard::shiftMapping(const QString& c) {
  static const QHash<QString, QString> shifted{
      {"!", "1"}, {"@", "2"}, {"#", "3"}, {"$", "4"}, {"%", "5"}, {"^", "6"},  {"&", "7"},  {"*", "8"},
      {"(", "9"}, {")", "0"}, {"_", "-"}, {"+", "="}, {"{", "["}, {"}", "]"},  {"|", "\\"}, {":", ";"},
      {"\"", "'"}, {"<", ","}, {">", "."}, {"?", "/"}, {"~", "`"}};
  const auto it = shifted.constFind(c);
  if (it != shifted.constEnd()) return *it;
  // A capital letter maps to its lower case under Shift; any other single character or longer
  // string has no mapping. "@" gives "2", "Q" gives "q", and "q" gives nothing.
  if (c.size() == 1 && c[0] >= QLatin1Char('A') && c[0] <= QLatin1Char('Z')) return c.toLower();
  return std::nullopt;
}

void SystemKeyboard::_sendCharacter(const QString& c) {
  if (c == QLatin1String(" ")) return _out.sendKey(QStringLiteral("space"), {});
  if (c == QLatin1String("\n")) return _out.sendKey(QStringLiteral("enter"), {});
  // A shifted character is sent as Shift down, the base key, then Shift up, so the PC produces the
  // symbol through its own layout.
  if (const auto m = shiftMapping(c)) {
    _out.sendShiftDown();
    _out.sendKey(*m, {});
    _out.sendShiftUp();
    return;
  }
  _out.sendKey(c, {});
}

void SystemKeyboard::onTextChanged(const QString& text) {
  // An unchanged text sends nothing. After Enter, sendSpecial has already stored the text it
  // returns, so when the field is set to that text no second Enter is sent.
  if (text == _lastText) return;
  if (text.size() > _lastText.size()) {
    // Each added character goes whole: a character made of two UTF-16 units (an emoji) is
    // one key packet, so the PC types it instead of two halves it cannot type.
    const QString added = text.mid(_lastText.size());
    for (qsizetype i = 0; i < added.size(); ++i) {
      if (added[i].isHighSurrogate() && i + 1 < added.size() && added[i + 1].isLowSurrogate()) {
        _sendCharacter(added.mid(i, 2));
        ++i;
      } else {
        _sendCharacter(added.mid(i, 1));
      }
    }
  } else {
    // One Backspace per removed character (an emoji counts once, as it was typed once).
    const qsizetype removed = _lastText.toUcs4().size() - text.toUcs4().size();
    for (qsizetype i = 0; i < removed; ++i) _out.sendKey(QStringLiteral("backspace"), {});
  }
  // Stored after sending, so the next change is measured against this text.
  _lastText = text;
}

std::optional<QString> SystemKeyboard::sendSpecial(const QString& name, const QString& fieldText) {
  if (_haptic) _haptic("light");
  if (name == QLatin1String("enter")) {
    _out.sendKey(QStringLiteral("enter"), {});
    // The newline is recorded as already sent, so when the field takes the returned text,
    // onTextChanged sees no change.
    _lastText = fieldText + QLatin1Char('\n');
    return _lastText;
  }
  if (name == QLatin1String("backspace")) {
    // An empty field gives onTextChanged nothing to remove, so the Backspace is sent directly to
    // delete on the PC.
    if (fieldText.isEmpty()) {
      _out.sendKey(QStringLiteral("backspace"), {});
      return std::nullopt;
    }
    QString shorter = fieldText;
    // A trailing low surrogate means the last character is a two-unit pair, so both units are
    // chopped to keep the string whole. Once the shorter text is set on the field, onTextChanged
    // sends one Backspace.
    shorter.chop(shorter.size() >= 2 && shorter.back().isLowSurrogate() ? 2 : 1);
    return shorter;  // the field's change sends the backspace(s)
  }
  // Any other name goes out as a plain key with no modifiers and leaves the field text unchanged.
  _out.sendKey(name, {});
  return std::nullopt;
}

// ---- volume and media ----------------------------------------------------------------

void VolumeActions::bumpVolume(int steps) {
  // Only positive steps raise the volume; zero or a negative count picks volumedown, and zero then
  // loops no times.
  const QString key = steps >= 1 ? QStringLiteral("volumeup") : QStringLiteral("volumedown");
  // Each step is its own key packet with its own haptic tick, so -3 sends volumedown three times.
  for (int i = 0; i < std::abs(steps); ++i) {
    if (_haptic) _haptic("light");
    _out.sendKey(key, {});
  }
}

void VolumeActions::sendMedia(const QString& key) {
  if (_haptic) _haptic("light");
  _out.sendKey(key, {});
}
