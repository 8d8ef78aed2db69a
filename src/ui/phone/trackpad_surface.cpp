/*
 * Draws the trackpad and feeds its touches and mouse presses, as pointer events, into a gesture
 * engine that sends moves, scrolls, zooms and clicks through an output. By default that output is
 * a nested adapter forwarding each packet to the session's connection and dropping it while no
 * session is set; setOutput swaps it and rebuilds the engine around the new one. The input
 * handlers emit gestureChanged when the drag lock flips, and paint reads the engine's fingers,
 * trail and ribbon each frame to draw them over a cached grid and an edge strip.
 */
#include "ui/phone/trackpad_surface.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTouchEvent>
#include <cmath>

#include "core/clock.h"
#include "ui/phone/client_settings_state.h"

namespace {
const QColor kCyan(0x00, 0xE5, 0xFF);
const QColor kLightCyan(0x84, 0xFF, 0xFF);
const QColor kViolet(0x7C, 0x4D, 0xFF);
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kPink(0xFF, 0x40, 0x81);

QColor withAlpha(QColor c, double opacity) {
  // Opacity is clamped, so 1.2 gives full alpha and a negative value none.
  c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
  return c;
}
// Linear per channel with t clamped to 0..1; the result is opaque whatever the inputs' alpha.
QColor blend(const QColor& a, const QColor& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t));
}
}  // namespace

// Packets of the engine, sent over the session's connection.
class TrackpadSurface::ConnectionOutput final : public GestureOutput {
 public:
  explicit ConnectionOutput(TrackpadSurface& surface) : _surface(surface) {}
  // Each send looks up the connection afresh, so a session set later is used without rebuilding
  // the engine.
  void sendMove(double dx, double dy) override {
    if (auto* c = connection()) c->sendMove(dx, dy);
  }
  void sendScroll(double dx, double dy) override {
    if (auto* c = connection()) c->sendScroll(dx, dy);
  }
  void sendScrollEnd(double vx, double vy) override {
    if (auto* c = connection()) c->sendScrollEnd(vx, vy);
  }
  void sendZoom(double d) override {
    if (auto* c = connection()) c->sendZoom(d);
  }
  void sendClick(const QString& b) override {
    if (auto* c = connection()) c->sendClick(b);
  }
  void sendButtonDown() override {
    if (auto* c = connection()) c->sendButtonDown();
  }
  void sendButtonUp() override {
    if (auto* c = connection()) c->sendButtonUp();
  }

 private:
  ConnectionService* connection() const { return _surface._session ? &_surface._session->connection() : nullptr; }
  TrackpadSurface& _surface;
};

TrackpadSurface::TrackpadSurface(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAcceptTouchEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton);
  setAntialiasing(true);
  // The adapter must exist before the engine is built, because the engine takes a reference to
  // *_output.
  _connectionOutput = std::make_unique<ConnectionOutput>(*this);
  _output = _connectionOutput.get();
  _rebuildEngine();
}

TrackpadSurface::~TrackpadSurface() = default;

// The engine keeps a reference to the output, so every output change needs a new engine; a gesture
// in progress is lost.
void TrackpadSurface::_rebuildEngine() {
  GestureEngine::Hooks hooks;
  hooks.showFeedback = [this](const QString& text) { emit feedback(text); };
  hooks.repaint = [this] { update(); };
  _engine = std::make_unique<GestureEngine>(
      *_output, pd::Clock::system(),
      [this] {
        GestureSettings s;
        if (_session) {
          const AppSettings& a = _session->settings();
          s.mouseSpeed = a.mouseSpeed;
          s.scrollSpeed = a.scrollSpeed;
          s.invertScroll = a.invertScroll;
          s.showTrail = a.showTrail;
        }
        return s;
      },
      [this] { return width(); }, hooks);
  // A new engine starts without the tool flag, so the current value is passed on.
  _engine->setToolOpen(_toolOpen);
}

void TrackpadSurface::setOutput(GestureOutput* output) {
  // Null restores the connection adapter.
  _output = output ? output : _connectionOutput.get();
  _rebuildEngine();
}

ClientSettingsScreenState* TrackpadSurface::session() const { return _session; }

void TrackpadSurface::setSession(ClientSettingsScreenState* session) {
  if (_session == session) return;
  _session = session;
  emit sessionChanged();
}

void TrackpadSurface::setDimmed(bool on) {
  if (_dimmed == on) return;
  _dimmed = on;
  emit dimmedChanged();
  // Repaints because paint skips the grid and edge strip while dimmed.
  update();
}

void TrackpadSurface::setToolOpen(bool open) {
  if (_toolOpen == open) return;
  _toolOpen = open;
  _engine->setToolOpen(open);
  emit toolOpenChanged();
}

bool TrackpadSurface::dragLocked() const { return _engine->tapState() == _TapState::dragLocked; }

void TrackpadSurface::click(const QString& button) {
  _engine->_fireClick(button);
}

void TrackpadSurface::leave() {
  _engine->leave();
  // Cleared so a later ungrab does not cancel pointers the engine has already let go of.
  _touchIds.clear();
  update();
}

// ---- input -----------------------------------------------------------------------------

void TrackpadSurface::touchEvent(QTouchEvent* event) {
  for (const QEventPoint& point : event->points()) {
    const int id = point.id();
    const QPointF pos = point.position();
    switch (point.state()) {
      case QEventPoint::Pressed:
        // Pressed ids are kept so a cancel or ungrab can release each of them in the engine.
        _touchIds.append(id);
        _engine->_onPointerDown(id, pos);
        break;
      case QEventPoint::Updated:
        _engine->_onPointerMove(id, pos);
        break;
      case QEventPoint::Released:
        _touchIds.removeAll(id);
        _engine->_onPointerUp(id, pos);
        break;
      // Stationary and unknown points carry nothing new for the engine.
      case QEventPoint::Stationary:
      case QEventPoint::Unknown:
        break;
    }
  }
  // A cancelled touch sequence releases every tracked pointer as if the grab was lost.
  if (event->type() == QEvent::TouchCancel) touchUngrabEvent();
  event->accept();
  // gestureChanged fires only when the drag lock actually flips.
  if (dragLocked() != _lastDragLocked) {
    _lastDragLocked = dragLocked();
    emit gestureChanged();
  }
  update();
}

void TrackpadSurface::touchUngrabEvent() {
  // exchange empties the list before the loop, so every id is cancelled once.
  for (const int id : std::exchange(_touchIds, {})) _engine->_onPointerCancel(id);
  _lastDragLocked = dragLocked();
  emit gestureChanged();
  update();
}

// A mouse (desktop test runs) acts as one finger with a fixed id.
constexpr int kMouseId = 1 << 20;

// The mouse acts as one pointer with the id below; press, move and release map to down, move and
// up.
void TrackpadSurface::mousePressEvent(QMouseEvent* event) {
  _engine->_onPointerDown(kMouseId, event->position());
  event->accept();
}
void TrackpadSurface::mouseMoveEvent(QMouseEvent* event) {
  _engine->_onPointerMove(kMouseId, event->position());
  update();
}
void TrackpadSurface::mouseReleaseEvent(QMouseEvent* event) {
  _engine->_onPointerUp(kMouseId, event->position());
  // Only the release can change the drag lock here, so only it checks.
  if (dragLocked() != _lastDragLocked) {
    _lastDragLocked = dragLocked();
    emit gestureChanged();
  }
  update();
}

// ---- drawing ---------------------------------------------------------------------------

void TrackpadSurface::paint(QPainter* painter) {
  QPainter& p = *painter;
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn back to front: the grid and strip only when not dimmed, then the lock frame, trails,
  // ribbon and finger markers on top.
  if (!_dimmed) {
    _drawGrid(p);
    _drawEdgeStrip(p);
  }
  if (dragLocked()) _drawDragLockIndicator(p);
  _drawTrail(p);
  _drawTwoFingerRibbonTrail(p);
  _drawTwoFingerRibbon(p);
  _drawPointers(p);
}

void TrackpadSurface::_drawGrid(QPainter& p) const {
  // The grid never changes for a given size: drawn once into a layer, then copied per frame.
  const QSize size{int(width()), int(height())};
  // Rebuilt only on a size change: a 400×800 item gets ten 1-pixel vertical lines at x = 0…360 and
  // twenty horizontal ones, all at 4 % white.
  if (_gridLayer.size() != size) {
    _gridLayer = QImage(size, QImage::Format_ARGB32_Premultiplied);
    _gridLayer.fill(Qt::transparent);
    QPainter gp(&_gridLayer);
    const QColor line = withAlpha(Qt::white, 0.04);
    for (int x = 0; x < size.width(); x += 40) gp.fillRect(QRect(x, 0, 1, size.height()), line);
    for (int y = 0; y < size.height(); y += 40) gp.fillRect(QRect(0, y, size.width(), 1), line);
  }
  p.drawImage(QPointF(0, 0), _gridLayer);
}

void TrackpadSurface::_drawDragLockIndicator(QPainter& p) const {
  p.setPen(QPen(withAlpha(kOrange, 0.4), 3));
  p.setBrush(Qt::NoBrush);
  // An orange frame inset 4 pixels from each edge, with 12-pixel corners.
  p.drawRoundedRect(QRectF(4, 4, width() - 8, height() - 8), 12, 12);
}

void TrackpadSurface::_drawTrail(QPainter& p) const {
  // Without a session the trail is shown; it is hidden when the setting is off or two or more
  // fingers are down.
  const bool showTrail = !_session || _session->settings().showTrail;
  const auto& trail = _engine->trail();
  if (!showTrail || trail.empty() || _engine->fingers().size() >= 2) return;
  std::vector<_TrailPoint> thinned;
  // Every other point is kept and the last is always added: five points keep 0, 2 and 4; four
  // points keep 0, 2 and 3.
  for (std::size_t i = 0; i < trail.size(); i += 2) thinned.push_back(trail[i]);
  if ((trail.size() - 1) % 2 != 0) thinned.push_back(trail.back());
  const qint64 now = pd::Clock::system().nowMs();
  auto age = [now](const _TrailPoint& t) { return double(now - t.timeMs); };
  for (std::size_t i = 1; i < thinned.size(); ++i) {
    // Segment alpha falls with age and never exceeds 0.6: a point 900 ms old draws at 0.5, one
    // 1800 ms old not at all.
    p.setPen(QPen(withAlpha(kCyan, std::clamp(1.0 - age(thinned[i]) / 1800.0, 0.0, 0.6)), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(thinned[i - 1].position, thinned[i].position);
  }
  const std::size_t n = thinned.size();
  const qreal savedOpacity = p.opacity();
  for (std::size_t i = 0; i < n; ++i) {
    // At 900 ms, c is 0.5, so the hexagon draws at 0.45 opacity and 0.7 size, a radius of 9.8.
    const double c = age(thinned[i]) / 1800.0;
    const double opacity = std::clamp(1.0 - 1.1 * c, 0.0, 0.85);
    const double size = std::clamp(1.0 - 0.6 * c, 0.4, 1.0);
    // The colour step runs from the first kept point to the last; a single point takes the last
    // step.
    const double t = n > 1 ? double(i) / double(n - 1) : 1.0;
    const double r = 14 * size;
    // The hexagon is drawn once per colour step and reused, scaled and faded: a gradient fill
    // per point and frame is what made the trail expensive.
    p.setOpacity(savedOpacity * opacity);
    p.drawImage(QRectF(thinned[i].position - QPointF(r + 1, r + 1), QSizeF(2 * r + 2, 2 * r + 2)),
                _hexagonSprite(int(std::lround(t * (kSpriteSteps - 1)))));
  }
  p.setOpacity(savedOpacity);
}

// A hexagon of radius 14 (corners at −30°, 30°, …) on a transparent square, filled with a
// radial gradient from the colour to the colour at 30 % and outlined in light cyan at 40 %.
const QImage& TrackpadSurface::_hexagonSprite(int step) {
  // A static cache shared by every surface; each step's image is drawn once, on first use.
  static std::vector<QImage> sprites(kSpriteSteps);
  // Out-of-range steps are clamped to the first or last image.
  QImage& sprite = sprites[std::size_t(std::clamp(step, 0, kSpriteSteps - 1))];
  if (!sprite.isNull()) return sprite;
  const double scale = 2.0;  // drawn at twice the size so scaling down stays smooth
  const double r = 14 * scale;
  // Radius 28 plus a 2-pixel margin each side gives a 60×60 image; it is drawn into a square of
  // side 2r + 2 and so scaled down.
  sprite = QImage(int(2 * r + 2 * scale), int(2 * r + 2 * scale), QImage::Format_ARGB32_Premultiplied);
  sprite.fill(Qt::transparent);
  QPainter sp(&sprite);
  sp.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(sprite.width() / 2.0, sprite.height() / 2.0);
  QPainterPath hex;
  for (int k = 0; k < 6; ++k) {
    // Degrees to radians; corners are 60° apart starting at −30°.
    const double a = (-30 + 60 * k) * 3.14159 / 180.0;
    const QPointF corner = centre + QPointF(std::cos(a) * r, std::sin(a) * r);
    k == 0 ? hex.moveTo(corner) : hex.lineTo(corner);
  }
  hex.closeSubpath();
  // Step 0 is pink and the last step cyan, with the steps between blended evenly.
  const QColor colour = blend(kPink, kCyan, double(step) / (kSpriteSteps - 1));
  QRadialGradient g(centre, 0.8 * r);
  g.setColorAt(0, colour);
  g.setColorAt(1, withAlpha(colour, 0.3));
  sp.setPen(QPen(withAlpha(kLightCyan, 0.4), scale));
  sp.setBrush(g);
  sp.drawPath(hex);
  return sprite;
}

void TrackpadSurface::_drawTwoFingerRibbonTrail(QPainter& p) const {
  const auto& ribbon = _engine->ribbonTrail();
  const std::size_t count = ribbon.size();
  // A quad needs two consecutive finger pairs.
  if (count < 2) return;
  p.setPen(Qt::NoPen);
  for (std::size_t i = 0; i + 1 < count; ++i) {
    QPolygonF quad{ribbon[i].first, ribbon[i].second, ribbon[i + 1].second, ribbon[i + 1].first};
    // Alpha fades along the ribbon: with four entries the three quads get 0.3, 0.225 and 0.15.
    p.setBrush(withAlpha(kCyan, (1.0 - double(i) / double(count)) * 0.3));
    p.drawPolygon(quad);
  }
}

void TrackpadSurface::_drawTwoFingerRibbon(QPainter& p) const {
  const QList<QPointF> f = _engine->fingers();
  if (f.size() != 2) return;
  const QPointF p1 = f[0], p2 = f[1];
  const double d = QLineF(p1, p2).length();
  // The band narrows as the fingers part: 100 pixels apart gives width 20, 300 or more gives 10,
  // 50 or less gives 25.
  const double w = std::clamp(30 - std::clamp(d / 10, 5.0, 20.0), 8.0, 25.0);
  // Adds a quarter turn to the line's angle so the offset is perpendicular to it.
  const double a = std::atan2(p2.y() - p1.y(), p2.x() - p1.x()) + 1.570795;
  const QPointF o(std::cos(a) * w / 2, std::sin(a) * w / 2);
  QLinearGradient g(p1, p2);
  g.setColorAt(0, withAlpha(kCyan, 0.7));
  g.setColorAt(0.6, withAlpha(kViolet, 0.5));
  g.setColorAt(1, withAlpha(kOrange, 0.4));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawPolygon(QPolygonF{p1 + o, p1 - o, p2 - o, p2 + o});
  p.setPen(QPen(withAlpha(kLightCyan, 0.6), 3));
  p.drawLine(p1, p2);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(kCyan, 0.3));
  p.drawEllipse(p1, 12, 12);
  p.drawEllipse(p2, 12, 12);
}

void TrackpadSurface::_drawPointers(QPainter& p) const {
  // No finger markers while the engine reports edge scrolling.
  if (_engine->edgeScrolling()) return;
  const QColor base = dragLocked() ? kOrange : kViolet;
  p.setPen(Qt::NoPen);
  for (const QPointF& f : _engine->fingers()) {
    QColor outer = base;
    // A faint outer ring (alpha 46 of 255) around a strong core (217), with a near-white centre
    // dot.
    outer.setAlpha(46);
    QColor inner = base;
    inner.setAlpha(217);
    p.setBrush(outer);
    p.drawEllipse(f, 28, 28);
    p.setBrush(inner);
    p.drawEllipse(f, 9, 9);
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawEllipse(f, 3.5, 3.5);
  }
}

void TrackpadSurface::_drawEdgeStrip(QPainter& p) const {
  // The strip runs 40 pixels in from the right edge, from y = 80 to 170 pixels above the bottom:
  // an 800-pixel-tall item gets a strip from 80 to 630, and one 250 pixels tall or shorter gets
  // none.
  const double x = width() - 40;
  const double top = 80, bottom = height() - 170;
  if (bottom <= top) return;
  QLinearGradient g(0, top, 0, bottom);
  g.setColorAt(0, withAlpha(kViolet, 0));
  g.setColorAt(0.2, withAlpha(kViolet, 0.08));
  g.setColorAt(0.5, withAlpha(kViolet, 0.15));
  g.setColorAt(0.8, withAlpha(kViolet, 0.08));
  g.setColorAt(1, withAlpha(kViolet, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRect(QRectF(x - 10, top, 20, bottom - top));
  p.setPen(QPen(withAlpha(kViolet, 0.15), 1.5));
  p.drawLine(QPointF(x, top), QPointF(x, bottom));
}
