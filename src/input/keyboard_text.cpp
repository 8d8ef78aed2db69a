/*
 * Turns typed text into key actions. keyActionsForText walks the text one character at a time,
 * keeping a surrogate pair together, and asks shiftMapping whether the character is a Shift
 * character. Such a character becomes a shiftDown, key, shiftUp triple.
 */
#include "input/keyboard_text.h"

namespace pd::input {

std::optional<QString> shiftMapping(QStringView c) {
  static const struct {
    char16_t typed;
    const char* key;
  } kShifted[] = {
      {u'!', "1"}, {u'@', "2"}, {u'#', "3"}, {u'$', "4"}, {u'%', "5"}, {u'^', "6"}, {u'&', "7"},
      {u'*', "8"}, {u'(', "9"}, {u')', "0"}, {u'_', "-"}, {u'+', "="}, {u'{', "["}, {u'}', "]"},
      {u'|', "\\"}, {u':', ";"}, {u'"', "'"}, {u'<', ","}, {u'>', "."}, {u'?', "/"}, {u'~', "`"},
  };
  // Only a single UTF-16 unit can map. An empty view or a surrogate pair gives nullopt and is
  // later sent whole.
  if (c.size() != 1) return std::nullopt;
  const char16_t ch = c[0].unicode();
  for (const auto& s : kShifted)
    if (s.typed == ch) return QString::fromLatin1(s.key);
  // Upper-case ASCII maps by offset, e.g. 'C' gives 'C' - 'A' + 'a' = "c".
  if (ch >= u'A' && ch <= u'Z') return QString(QChar(ch - u'A' + u'a'));
  return std::nullopt;
}

std::vector<KeyAction> keyActionsForText(QStringView text) {
  std::vector<KeyAction> actions;
  for (qsizetype i = 0; i < text.size(); ++i) {
    qsizetype len = 1;
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) len = 2;
    const QStringView c = text.mid(i, len);
    // Adding len - 1 here and the loop's ++i steps past the low surrogate, so a pair yields one
    // action.
    i += len - 1;
    if (c == u" ") {
      actions.push_back({KeyAction::Kind::key, QStringLiteral("space")});
    } else if (c == u"\n") {
      actions.push_back({KeyAction::Kind::key, QStringLiteral("enter")});
    } else if (const auto unshifted = shiftMapping(c)) {
      actions.push_back({KeyAction::Kind::shiftDown, {}});
      actions.push_back({KeyAction::Kind::key, *unshifted});
      actions.push_back({KeyAction::Kind::shiftUp, {}});
    } else {
      actions.push_back({KeyAction::Kind::key, c.toString()});
    }
  }
  return actions;
}

}  // namespace pd::input
