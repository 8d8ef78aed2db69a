/*
 * Builds the phone's input packets as literal JSON text. Numbers go in at a fixed precision and
 * strings are escaped through the json_text helpers; no JSON document is built.
 */
#include "input/pd_protocol.h"

#include "core/json_text.h"

namespace PDProtocol {
namespace {

// `head` is the opening brace and "t" pair without a closing brace. For example, movePacket passes
// {"t":"m" and gets {"t":"m","dx":<x>,"dy":<y>}.
QByteArray twoNumbers(const char* head, double x, double y, int decimals) {
  QByteArray out;
  out.reserve(48);
  out.append(head);
  out.append(R"(,"dx":)");
  pd::json::appendFixed(out, x, decimals);
  out.append(R"(,"dy":)");
  pd::json::appendFixed(out, y, decimals);
  out.append('}');
  return out;
}

}  // namespace

QByteArray movePacket(double dx, double dy) { return twoNumbers(R"({"t":"m")", dx, dy, 2); }

QByteArray scrollPacket(double dx, double dy) { return twoNumbers(R"({"t":"s")", dx, dy, 2); }

QByteArray scrollEndPacket(double vx, double vy) { return twoNumbers(R"({"t":"se")", vx, vy, 3); }

QByteArray clickPacket(QStringView btn) {
  QByteArray out(R"({"t":"c","btn":)");
  pd::json::appendString(out, btn);
  out.append('}');
  return out;
}

QByteArray keyPacket(QStringView key, const QStringList& modifiers) {
  QByteArray out(R"({"t":"k","key":)");
  pd::json::appendString(out, key);
  out.append(R"(,"mod":[)");
  // A comma goes before every entry but the first, so an empty list gives "mod":[].
  for (qsizetype i = 0; i < modifiers.size(); ++i) {
    if (i) out.append(',');
    pd::json::appendString(out, modifiers[i]);
  }
  out.append("]}");
  return out;
}

QByteArray zoomPacket(double delta) {
  QByteArray out(R"({"t":"z","delta":)");
  pd::json::appendFixed(out, delta, 3);
  out.append('}');
  return out;
}

}  // namespace PDProtocol
