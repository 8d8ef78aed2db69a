#include "input/injection/key_table.h"

#include <QHash>
#include <QString>

namespace pd::input {
namespace {

std::vector<std::pair<const char*, std::uint8_t>> buildEntries() {
  static const char* const kLetters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                         "j", "k", "l", "m", "n", "o", "p", "q", "r",
                                         "s", "t", "u", "v", "w", "x", "y", "z"};
  static const char* const kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  static const char* const kFunction[] = {"f1", "f2", "f3", "f4",  "f5",  "f6",
                                          "f7", "f8", "f9", "f10", "f11", "f12"};
  std::vector<std::pair<const char*, std::uint8_t>> e;
  for (int i = 0; i < 26; ++i) e.emplace_back(kLetters[i], static_cast<std::uint8_t>(65 + i));
  for (int i = 0; i < 10; ++i) e.emplace_back(kDigits[i], static_cast<std::uint8_t>(48 + i));
  for (int i = 0; i < 12; ++i) e.emplace_back(kFunction[i], static_cast<std::uint8_t>(112 + i));
  const std::pair<const char*, std::uint8_t> named[] = {
      {"enter", 13},      {"escape", 27},      {"backspace", 8},     {"tab", 9},
      {"space", 32},      {"delete", 46},      {"insert", 45},       {"home", 36},
      {"end", 35},        {"pageup", 33},      {"pagedown", 34},     {"left", 37},
      {"up", 38},         {"right", 39},       {"down", 40},         {"capslock", 20},
      {"printscreen", 44}, {"scrolllock", 145}, {"pause", 19},       {"mediaplay", 179},
      {"mediastop", 178}, {"medianext", 176},  {"ctrl", 17},         {"shift", 16},
      {"alt", 18},        {"win", 91},         {"meta", 91},         {"cmd", 17},
      {";", 186},         {"=", 187},          {",", 188},           {"-", 189},
      {".", 190},         {"/", 191},          {"`", 192},           {"[", 219},
      {"\\", 220},        {"]", 221},          {"'", 222},           {"volumeup", 175},
      {"volumedown", 174}, {"volumemute", 173}, {"mediaprev", 177},
  };
  for (const auto& n : named) e.push_back(n);
  return e;
}

const QHash<QString, std::uint8_t>& table() {
  static const QHash<QString, std::uint8_t> t = [] {
    QHash<QString, std::uint8_t> h;
    for (const auto& [name, code] : keyTableEntries()) h.insert(QString::fromLatin1(name), code);
    return h;
  }();
  return t;
}

}  // namespace

const std::vector<std::pair<const char*, std::uint8_t>>& keyTableEntries() {
  static const auto entries = buildEntries();
  return entries;
}

std::optional<std::uint8_t> winVKCode(QStringView name) {
  const auto& t = table();
  const auto it = t.constFind(name.toString().toLower());
  if (it == t.constEnd()) return std::nullopt;
  return *it;
}

}  // namespace pd::input
