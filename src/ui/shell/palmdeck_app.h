#pragma once

#include <QColor>
#include <QString>

// The colours every screen of one role inherits.
struct AppTheme {
  bool dark = false;
  QColor seed;
  QColor background;      // page background
  QColor appBar;          // app bar background
  QColor appBarForeground;
  QColor card;
  QColor cardBorder;      // transparent when cards have no border
  QColor primaryText;
  QColor secondaryText;
  QColor button;          // filled (desktop) or raised (phone) buttons
  QColor buttonText;
  QColor accent;
  QColor success;
  QColor warning;
  QColor danger;
  int cardRadius = 16;
  int buttonRadius = 12;
  int themeAnimationMs = 200;
};

// The root of the application: its role and the theme of that role.
class PalmdeckApp {
 public:
  explicit PalmdeckApp(bool isMobile) : _isMobile(isMobile) {}

  bool isMobile() const { return _isMobile; }
  static QString title() { return QStringLiteral("Palmdeck"); }
  static QString locale() { return QStringLiteral("en_US"); }

  // The dark theme in the phone role, the light theme on the desktop.
  AppTheme buildTheme() const { return _buildTheme(); }

 private:
  AppTheme _buildTheme() const;
  const bool _isMobile;
};
