#pragma once

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

// How typed text travels as key packets, the way the phone's own keyboard sends it:
// a space is "space", a line feed "enter", a character that needs Shift on a US layout is
// Shift held around its unshifted key ("!" is shift + "1", "A" is shift + "a"), and any
// other character goes whole as the key (a surrogate pair stays one character).
namespace pd::input {

struct KeyAction {
  enum class Kind { key, shiftDown, shiftUp };
  Kind kind;
  QString key;  // for Kind::key
  bool operator==(const KeyAction&) const = default;
};

// The unshifted key for a character typed with Shift on a US layout, if any.
std::optional<QString> shiftMapping(QStringView character);

std::vector<KeyAction> keyActionsForText(QStringView text);

}  // namespace pd::input
