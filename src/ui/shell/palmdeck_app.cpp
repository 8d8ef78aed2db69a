/*
 * Builds the colour set for the app's role from one flag. Status colours and white button text are
 * shared. The phone role then gets a dark palette with magenta buttons and accent, and the desktop
 * a light one with cyan. In both, the app bar matches the page background.
 */
#include "ui/shell/palmdeck_app.h"

namespace {
const QColor kBrandCyan(0x00, 0xB4, 0xD8);
const QColor kAccentMagenta(0xD4, 0x00, 0xBB);
}  // namespace

AppTheme PalmdeckApp::_buildTheme() const {
  AppTheme t;
  t.seed = kBrandCyan;
  t.success = QColor(0x2E, 0x9E, 0x5B);
  t.warning = QColor(0xC7, 0x77, 0x00);
  t.danger = QColor(0xD6, 0x45, 0x45);
  t.buttonText = Qt::white;
  if (_isMobile) {
    t.dark = true;
    t.background = QColor(0x0F, 0x0F, 0x1A);
    t.appBar = t.background;
    t.appBarForeground = Qt::white;
    t.card = QColor(0x1C, 0x1C, 0x2E);
    t.cardBorder = Qt::transparent;
    t.primaryText = Qt::white;
    t.secondaryText = QColor(0x3A, 0x3A, 0x5C);
    t.button = kAccentMagenta;
    t.accent = kAccentMagenta;
  } else {
    t.background = QColor(0xF6, 0xF8, 0xFB);
    t.appBar = t.background;
    t.appBarForeground = QColor(0x1A, 0x22, 0x33);
    t.card = Qt::white;
    t.cardBorder = QColor(0xE4, 0xE9, 0xF0);
    t.primaryText = QColor(0x1A, 0x22, 0x33);
    t.secondaryText = QColor(0x5B, 0x6B, 0x7C);
    t.button = kBrandCyan;
    t.accent = kBrandCyan;
  }
  return t;
}
