// Everything the window does for one frame of four channels of 1,048,576
// samples, zoomed to a tenth of the record (target: at most 5 ms) and
// whole: the measurements over the shown window (on a thread of their own),
// the math channel CH1 - CH2 of the shown window, the spectrum of 65,536 shown samples of channel 1 (Hann),
// the screen with the math trace and the spectrum pane. The layer's record
// arithmetic and KissFFT do the numbers; the rest is drawing.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <ctime>
#include <random>

#include "view/frame_analysis.h"
#include "view/measure_shown.h"
#include "view/screen_painter.h"
#include "view/spectrum_view.h"

namespace kvview {
namespace {

constexpr uint64_t LENGTH = 1 << 20;
constexpr int WIDTH = 1600, HEIGHT = 800 + TIME_BAND + OVERVIEW_BAND + LABEL_BAND, SPECTRUM_HEIGHT = 300;

std::shared_ptr<Frame> FourChannels() {
  auto f = std::make_shared<Frame>();
  f->info.size = sizeof f->info;
  f->info.length = LENGTH;
  f->info.sample_rate_hz = 1e8;
  f->info.seconds_per_div = LENGTH / f->info.sample_rate_hz / DIVISIONS_X;
  f->info.trigger_index = LENGTH / 2.0;
  f->info.midscale_code = 128;
  f->info.codes_per_div = 25;
  f->info.channel_mask = 0xF;
  std::mt19937 random(1);
  std::normal_distribution<double> noise(0, 2);
  const uint16_t* codes[KV_CHANNELS];
  for (int c = 0; c < KV_CHANNELS; ++c) {
    f->info.volts_per_div[c] = 1;
    f->codes[c].resize(LENGTH);
    for (uint64_t i = 0; i < LENGTH; ++i) {
      const double v = 128 + 80 * std::sin(2 * M_PI * (c + 1) * 7 * i / LENGTH) + noise(random);
      f->codes[c][i] = static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 255L));
    }
    codes[c] = f->codes[c].data();
  }
  kv_record* record = nullptr;
  kv_record_create(&f->info, codes, &record);
  f->record = std::shared_ptr<const kv_record>(record, [](const kv_record* r) {
    kv_record_free(const_cast<kv_record*>(r));
  });
  return f;
}

void BM_FrameWithZoomSpectrumAndMath(benchmark::State& state) {
  const std::shared_ptr<Frame> frame = FourChannels();
  if (!frame->record) {
    state.SkipWithError("the layer refused the record");
    return;
  }
  AnalysisKnobs knobs;
  knobs.math_on = true;
  knobs.spectrum_on = true;
  FrameAnalysis analysis;
  analysis.Set(knobs);
  ScreenContent content;
  content.frame = frame.get();
  content.knobs.seconds_per_div = frame->info.seconds_per_div;
  const double half = 0.5 / static_cast<double>(state.range(0));
  content.zoom = {0.5 - half, 0.5 + half};
  QImage screen(WIDTH, HEIGHT, QImage::Format_RGB32), spectrum(WIDTH, SPECTRUM_HEIGHT, QImage::Format_RGB32);
  ScreenPainter painter;
  painter.Paint(screen, content);
  uint64_t points = 0;
  timespec cpu_start{}, cpu_end{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_start);
  for (auto _ : state) {
    FinishFrame(*frame, content.zoom, true, analysis);
    painter.Paint(screen, content);
    PaintSpectrum(spectrum, {frame->spectrum.get(), {}});
    points = frame->spectrum ? frame->spectrum->samples : 0;
    benchmark::DoNotOptimize(screen.constBits());
    benchmark::DoNotOptimize(spectrum.constBits());
  }
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_end);
  state.counters["spectrum_points"] = static_cast<double>(points);
  // All threads' CPU per frame (the overview and the measurements run on
  // threads of their own beside the math and spectrum).
  const double cpu_s = (cpu_end.tv_sec - cpu_start.tv_sec) + (cpu_end.tv_nsec - cpu_start.tv_nsec) / 1e9;
  state.counters["process_cpu_ms"] = cpu_s * 1e3 / static_cast<double>(state.iterations());
}
// state.range(0): the zoom factor (1: the whole record).
BENCHMARK(BM_FrameWithZoomSpectrumAndMath)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kvview

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
