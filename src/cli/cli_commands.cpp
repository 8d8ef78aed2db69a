/*
 * Turns one text line into a Command, which holds the verb, an optional callback to run on a
 * ConnectionService, a wait in milliseconds and a quit flag. parseCommand trims the line, splits
 * it on whitespace, lowercases the verb and checks each verb's argument count and types. Argument
 * values are captured into the callback, so nothing is sent during parsing. Empty and comment
 * lines return no command and leave the error empty, which callers use to skip them silently.
 */
#include "cli/cli_commands.h"

#include <QRegularExpression>

#include "input/connection_service.h"
#include "input/keyboard_text.h"

namespace pd::cli {
namespace {

// A value that parses but is not finite is refused as well.
bool toNumber(const QString& text, double* out) {
  bool ok = false;
  *out = text.toDouble(&ok);
  return ok && std::isfinite(*out);
}

// Only these three lowercase names pass; click lowercases its argument before the check.
bool isButton(const QString& b) {
  return b == QLatin1StringView("left") || b == QLatin1StringView("right") || b == QLatin1StringView("middle");
}

}  // namespace

QString commandHelp() {
  return QStringLiteral(
      "Commands (one per line):\n"
      "  move DX DY          move the pointer by DX, DY pixels (fractions add up)\n"
      "  click [BUTTON]      click left (default), right or middle\n"
      "  down | up           press | release the left button (drag)\n"
      "  scroll DX DY        one wheel step in wheel units (120 = one notch; a finger moving\n"
      "                      down is a positive DY); steps closer than 16 ms are dropped\n"
      "  fling VX VY         end a scroll with a fling (wheel units per 16 ms)\n"
      "  zoom D              zoom step in notches (positive zooms in); 32 ms apart at least\n"
      "  key NAME [MOD...]   press a named key or one character, with modifiers held\n"
      "                      (names: a-z 0-9 f1-f12 enter escape backspace tab space delete\n"
      "                      insert home end pageup pagedown left up right down ctrl shift\n"
      "                      alt win volumeup volumedown volumemute mediaplay ...)\n"
      "  type TEXT           type the rest of the line as the phone's keyboard would\n"
      "  hold | release      hold | release shift\n"
      "  wait MS             pause MS milliseconds before the next command\n"
      "  quit                leave (BYE) and exit; end of input does the same\n");
}

std::optional<Command> parseCommand(const QString& rawLine, QString* error) {
  error->clear();
  const QString line = rawLine.trimmed();
  // The # check runs on the trimmed line, so indented comments are skipped too.
  if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) return std::nullopt;
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  const QStringList words = line.split(spaces);
  const QString verb = words[0].toLower();
  const QStringList args = words.mid(1);
  // Starts with the verb alone, with no callback, no wait and quit false; each branch fills in
  // what it needs.
  Command c{verb, {}, 0, false};

  // Errors are prefixed with the lowercased verb, as in "move: expects two numbers".
  auto fail = [&](const QString& message) -> std::optional<Command> {
    *error = verb + ": " + message;
    return std::nullopt;
  };
  // Shared by move, scroll and fling: it requires exactly two finite numbers and captures them
  // with the action into c.send.
  auto twoNumbers = [&](auto send) -> std::optional<Command> {
    double a = 0, b = 0;
    if (args.size() != 2 || !toNumber(args[0], &a) || !toNumber(args[1], &b)) return fail("expects two numbers");
    c.send = [=](ConnectionService& s) { send(s, a, b); };
    return c;
  };

  if (verb == QLatin1StringView("move"))
    return twoNumbers([](ConnectionService& s, double x, double y) { s.sendMove(x, y); });
  if (verb == QLatin1StringView("scroll"))
    return twoNumbers([](ConnectionService& s, double x, double y) { s.sendScroll(x, y); });
  if (verb == QLatin1StringView("fling"))
    return twoNumbers([](ConnectionService& s, double x, double y) { s.sendScrollEnd(x, y); });
  if (verb == QLatin1StringView("zoom")) {
    double d = 0;
    if (args.size() != 1 || !toNumber(args[0], &d)) return fail("expects one number");
    c.send = [d](ConnectionService& s) { s.sendZoom(d); };
    return c;
  }
  if (verb == QLatin1StringView("click")) {
    // Without an argument the button is left, and "click Right" is accepted as right.
    const QString button = args.isEmpty() ? QStringLiteral("left") : args[0].toLower();
    if (args.size() > 1 || !isButton(button)) return fail("expects left, right or middle");
    c.send = [button](ConnectionService& s) { s.sendClick(button); };
    return c;
  }
  // All five verbs share the no-argument check; quit sets only the flag and has no callback.
  if (verb == QLatin1StringView("down") || verb == QLatin1StringView("up") ||
      verb == QLatin1StringView("hold") || verb == QLatin1StringView("release") ||
      verb == QLatin1StringView("quit")) {
    if (!args.isEmpty()) return fail("takes no arguments");
    if (verb == QLatin1StringView("down")) c.send = [](ConnectionService& s) { s.sendButtonDown(); };
    if (verb == QLatin1StringView("up")) c.send = [](ConnectionService& s) { s.sendButtonUp(); };
    if (verb == QLatin1StringView("hold")) c.send = [](ConnectionService& s) { s.sendKeyDown(); };
    if (verb == QLatin1StringView("release")) c.send = [](ConnectionService& s) { s.sendKeyUp(); };
    c.quit = verb == QLatin1StringView("quit");
    return c;
  }
  if (verb == QLatin1StringView("key")) {
    if (args.isEmpty()) return fail("expects a key name");
    // The key name and modifiers are passed as written, with no check against a list here.
    const QString key = args[0];
    const QStringList mods = args.mid(1);
    c.send = [key, mods](ConnectionService& s) { s.sendKey(key, mods); };
    return c;
  }
  if (verb == QLatin1StringView("type")) {
    // Everything after "type" and one separating space, spaces inside kept.
    const QString text = rawLine.trimmed().mid(words[0].size() + 1);
    if (text.isEmpty()) return fail("expects text");
    c.send = [text](ConnectionService& s) {
      // The actions are replayed in order, including the shift presses and releases placed around
      // characters that need them.
      for (const auto& a : pd::input::keyActionsForText(text)) {
        switch (a.kind) {
          case pd::input::KeyAction::Kind::key: s.sendKey(a.key); break;
          case pd::input::KeyAction::Kind::shiftDown: s.sendKeyDown(); break;
          case pd::input::KeyAction::Kind::shiftUp: s.sendKeyUp(); break;
        }
      }
    };
    return c;
  }
  if (verb == QLatin1StringView("wait")) {
    bool ok = false;
    // A missing, extra or non-integer argument is refused; 0 is accepted and causes no pause,
    // since Session pauses only when waitMs is above 0.
    const int ms = args.size() == 1 ? args[0].toInt(&ok) : -1;
    if (!ok || ms < 0) return fail("expects milliseconds");
    c.waitMs = ms;
    return c;
  }
  *error = "unknown command: " + words[0] + " (try \"help\")";
  return std::nullopt;
}

}  // namespace pd::cli
