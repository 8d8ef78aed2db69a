#pragma once

#include <QPointer>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "trackpad/gesture_engine.h"

class ConnectionService;
class ClientSettingsScreenState;

// The trackpad's touch surface: every touch point (ids kept; a mouse acts as one finger)
// goes to the gesture engine, whose packets go to the session's connection. It paints the
// grid, the drag-lock frame, the finger trail, the two-finger ribbon, the finger markers and
// the right-edge strip.
class TrackpadSurface : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(ClientSettingsScreenState* session READ session WRITE setSession NOTIFY sessionChanged)
  Q_PROPERTY(bool dimmed READ dimmed WRITE setDimmed NOTIFY dimmedChanged)
  Q_PROPERTY(bool toolOpen READ toolOpen WRITE setToolOpen NOTIFY toolOpenChanged)
  Q_PROPERTY(bool dragLocked READ dragLocked NOTIFY gestureChanged)

 public:
  explicit TrackpadSurface(QQuickItem* parent = nullptr);
  ~TrackpadSurface() override;

  ClientSettingsScreenState* session() const;
  void setSession(ClientSettingsScreenState* session);
  bool dimmed() const { return _dimmed; }
  void setDimmed(bool on);
  bool toolOpen() const { return _toolOpen; }
  void setToolOpen(bool open);
  bool dragLocked() const;

  // The on-screen buttons.
  Q_INVOKABLE void click(const QString& button);
  // Leaving the screen: a held-back click is sent, a latched button released.
  Q_INVOKABLE void leave();

  void paint(QPainter* painter) override;
  GestureEngine* engine() const { return _engine.get(); }

  // Test seam: packets go here instead of the session's connection.
  void setOutput(GestureOutput* output);

 signals:
  void sessionChanged();
  void dimmedChanged();
  void toolOpenChanged();
  void gestureChanged();
  void feedback(const QString& text);

 protected:
  void touchEvent(QTouchEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void touchUngrabEvent() override;

 private:
  class ConnectionOutput;
  void _rebuildEngine();
  void _drawGrid(QPainter& p) const;
  void _drawDragLockIndicator(QPainter& p) const;
  void _drawTrail(QPainter& p) const;
  void _drawTwoFingerRibbonTrail(QPainter& p) const;
  static constexpr int kSpriteSteps = 24;  // colour steps of the pink→cyan blend
  static const QImage& _hexagonSprite(int step);
  void _drawTwoFingerRibbon(QPainter& p) const;
  void _drawPointers(QPainter& p) const;
  void _drawEdgeStrip(QPainter& p) const;

  QPointer<ClientSettingsScreenState> _session;
  std::unique_ptr<ConnectionOutput> _connectionOutput;
  GestureOutput* _output = nullptr;
  std::unique_ptr<GestureEngine> _engine;
  bool _dimmed = false;
  bool _toolOpen = false;
  bool _lastDragLocked = false;
  QList<int> _touchIds;  // touch points currently down on this item
  mutable QImage _gridLayer;  // the grid, drawn once per size
};
