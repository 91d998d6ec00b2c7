// Drawing one frame of four channels of 1,048,576 samples into a trace area
// 1600 pixels wide (target: at most 5 ms), split into the min/max reduction
// alone and the whole screen (what the last frame drew put back, four
// traces, the overview strip, markers, texts), whole and zoomed in.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "view/screen_map.h"
#include "view/screen_painter.h"

namespace kvview {
namespace {

constexpr uint64_t LENGTH = 1 << 20;
constexpr int WIDTH = 1600, HEIGHT = 800 + TIME_BAND + OVERVIEW_BAND + LABEL_BAND;

// Four noisy sines of different frequencies, as codes.
const Frame& FourChannels() {
  static const Frame frame = [] {
    Frame f;
    f.info.size = sizeof f.info;
    f.info.length = LENGTH;
    f.info.sample_rate_hz = 1e8;
    f.info.seconds_per_div = LENGTH / f.info.sample_rate_hz / DIVISIONS_X;
    f.info.trigger_index = LENGTH / 2.0;
    f.info.midscale_code = 128;
    f.info.codes_per_div = 25;
    f.info.channel_mask = 0xF;
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0, 2);
    for (int c = 0; c < KV_CHANNELS; ++c) {
      f.info.volts_per_div[c] = 1;
      f.codes[c].resize(LENGTH);
      for (uint64_t i = 0; i < LENGTH; ++i) {
        const double v = 128 + 80 * std::sin(2 * M_PI * (c + 1) * 7 * i / LENGTH) + noise(random);
        f.codes[c][i] = static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 255L));
      }
    }
    return f;
  }();
  return frame;
}

void BM_ReduceFourChannels(benchmark::State& state) {
  const Frame& f = FourChannels();
  const ScreenMap map(WIDTH, HEIGHT - TIME_BAND - OVERVIEW_BAND - LABEL_BAND, f.info.seconds_per_div, 0.5);
  std::vector<ColumnSpan> spans(WIDTH);
  for (auto _ : state) {
    for (int c = 0; c < KV_CHANNELS; ++c) {
      ReduceColumns(f.codes[c], map.RecordColumns(f.info.trigger_index, f.info.sample_rate_hz), spans);
      benchmark::DoNotOptimize(spans.data());
    }
  }
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(LENGTH * KV_CHANNELS), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReduceFourChannels)->Unit(benchmark::kMillisecond)->UseRealTime();

// state.range(0): the zoom factor (1: the whole record).
void BM_PaintFrame(benchmark::State& state) {
  const Frame& f = FourChannels();
  ScreenContent content;
  content.frame = &f;
  content.knobs.seconds_per_div = f.info.seconds_per_div;
  content.cursors_on = true;
  content.cursors = {-1e-3, 1e-3, 1, -1};
  const double half = 0.5 / static_cast<double>(state.range(0));
  content.zoom = {0.5 - half, 0.5 + half};
  QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
  ScreenPainter painter;
  painter.Paint(image, content);  // the graticule is drawn once per size
  for (auto _ : state) {
    painter.Paint(image, content);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_PaintFrame)->Arg(1)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kvview

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // fonts for the scale texts
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
