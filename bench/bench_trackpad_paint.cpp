// Frame cost of the trackpad drawing: a full 400×800 paint with a 600 ms one-finger trail
// (120 Hz points), and with the two-finger ribbon and its trail, into an image.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>

#include "ui/phone/trackpad_surface.h"

namespace {

struct Null final : GestureOutput {
  void sendMove(double, double) override {}
  void sendScroll(double, double) override {}
  void sendScrollEnd(double, double) override {}
  void sendZoom(double) override {}
  void sendClick(const QString&) override {}
  void sendButtonDown() override {}
  void sendButtonUp() override {}
};

void paintFrames(benchmark::State& state, bool twoFingers) {
  Null out;
  TrackpadSurface surface;
  surface.setSize(QSizeF(400, 800));
  surface.setOutput(&out);
  GestureEngine* engine = surface.engine();
  engine->_onPointerDown(1, {100, 400});
  if (twoFingers) engine->_onPointerDown(2, {200, 400});
  // Fill the trail (or ribbon) with a stroke's worth of points.
  for (int i = 1; i <= 72; ++i) {
    engine->_onPointerMove(1, {100.0 + i * 3, 400.0 + (i % 10) * 2});
    if (twoFingers) engine->_onPointerMove(2, {200.0 + i * 3, 400.0 + (i % 10) * 2});
  }
  QImage frame(400, 800, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    frame.fill(Qt::black);
    QPainter painter(&frame);
    surface.paint(&painter);
  }
}

// The frame's own clear, for reference: what the drawing adds is the difference.
void BM_ClearOnly(benchmark::State& state) {
  QImage frame(400, 800, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    frame.fill(Qt::black);
    QPainter painter(&frame);
  }
}
BENCHMARK(BM_ClearOnly)->Unit(benchmark::kMicrosecond);

void BM_PaintTrail(benchmark::State& state) { paintFrames(state, false); }
void BM_PaintRibbon(benchmark::State& state) { paintFrames(state, true); }
BENCHMARK(BM_PaintTrail)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintRibbon)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QLoggingCategory::setFilterRules(QStringLiteral("palmdeck.*=false"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
