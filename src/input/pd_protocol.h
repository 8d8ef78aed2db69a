#pragma once

#include <QByteArray>
#include <QStringList>
#include <QStringView>

// Builders of the input packets a phone sends. Each returns the packet's UTF-8 text:
// "t" first, then the other keys in fixed order, no spaces, numbers in fixed notation.
namespace PDProtocol {

QByteArray movePacket(double dx, double dy);        // {"t":"m","dx":..,"dy":..}, 2 decimals
QByteArray scrollPacket(double dx, double dy);      // {"t":"s",...}, 2 decimals
QByteArray scrollEndPacket(double vx, double vy);   // {"t":"se",...}, 3 decimals
QByteArray clickPacket(QStringView btn);            // {"t":"c","btn":..}
QByteArray keyPacket(QStringView key, const QStringList& modifiers);  // {"t":"k","key":..,"mod":[..]}
QByteArray zoomPacket(double delta);                // {"t":"z","delta":..}, 3 decimals

// The fixed packets of the hold/release operations.
inline constexpr char kButtonDownPacket[] = R"({"t":"d","btn":"left"})";
inline constexpr char kButtonUpPacket[] = R"({"t":"u","btn":"left"})";
inline constexpr char kKeyDownPacket[] = R"({"t":"kd","key":"shift"})";
inline constexpr char kKeyUpPacket[] = R"({"t":"ku","key":"shift"})";

}  // namespace PDProtocol
