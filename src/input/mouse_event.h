#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// One decoded input packet on the PC. Fields are named after the packet's JSON keys.
struct MouseEvent {
  QString t;
  double dx = 0.0;
  double dy = 0.0;
  double delta = 0.0;
  std::optional<QString> btn;
  std::optional<QString> key;
  QStringList mod;

  // Builds the event from a decoded JSON object. Fails (nullopt, with the reason in
  // `error`) when "t" is not a string or a known key holds a value of the wrong type;
  // missing or null keys take their defaults, unknown keys are ignored.
  static std::optional<MouseEvent> fromJson(const QJsonObject& json, QString* error = nullptr);

  // The whole datagram decode: strict UTF-8, a JSON object, then fromJson.
  static std::optional<MouseEvent> fromDatagram(QByteArrayView payload, QString* error = nullptr);

  bool operator==(const MouseEvent&) const = default;
};
