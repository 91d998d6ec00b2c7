// The spectrum's price: kv_spectrum_compute of a Hann spectrum of 1,048,576
// samples (volts, window, transform, power per bin) against KissFFT's own
// real transform of the same length, alternating in one run so the machine's
// load falls on both. Targets: at most 50 ms on one core, at most 1.20 times
// the bare transform.
#include <benchmark/benchmark.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "bench/bench_stats.h"
#include "kvscope.h"

namespace {

constexpr uint64_t SAMPLES = 1u << 20;
constexpr double TARGET_MS = 50;
constexpr double TARGET_RATIO = 1.20;

std::vector<double> layer_seconds, fft_seconds;

// A converter-like record: a sine with noise in 8-bit codes.
kv_record* MakeRecord() {
  std::vector<uint16_t> codes(SAMPLES);
  for (uint64_t i = 0; i < SAMPLES; ++i) {
    double v = 100 * std::sin(2 * std::numbers::pi * 1234.5 * static_cast<double>(i) / SAMPLES);
    codes[i] = static_cast<uint16_t>(std::lround(128 + v + static_cast<double>(i * 7919 % 5) - 2));
  }
  kv_record_info info{};
  info.size = sizeof info;
  info.length = SAMPLES;
  info.channel_mask = 1;
  info.sample_rate_hz = 100e6;
  info.codes_per_div = 25;
  info.midscale_code = 128;
  info.volts_per_div[0] = 1;
  const uint16_t* pointers[KV_CHANNELS] = {codes.data()};
  kv_record* r = nullptr;
  kv_record_create(&info, pointers, &r);
  return r;
}

template <typename F>
double Timed(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SpectrumVsKissFft(benchmark::State& state) {
  kv_record* record = MakeRecord();
  if (record == nullptr) {
    state.SkipWithError("the record could not be made");
    return;
  }
  kiss_fftr_cfg cfg = kiss_fftr_alloc(static_cast<int>(SAMPLES), 0, nullptr, nullptr);
  std::vector<float> input(SAMPLES);
  kv_record_volts(record, 0, 0, SAMPLES, input.data());
  std::vector<kiss_fft_cpx> output(SAMPLES / 2 + 1);
  kv_spectrum* warm = nullptr;
  kv_spectrum_compute(record, 0, KV_WINDOW_HANN, &warm);  // the plan is built once per thread
  kv_spectrum_free(warm);
  bool layer_first = false;
  for (auto _ : state) {
    layer_first = !layer_first;
    auto layer = [&] {
      layer_seconds.push_back(Timed([&] {
        kv_spectrum* s = nullptr;
        kv_spectrum_compute(record, 0, KV_WINDOW_HANN, &s);
        kv_spectrum_free(s);
      }));
    };
    auto fft = [&] {
      fft_seconds.push_back(Timed([&] { kiss_fftr(cfg, input.data(), output.data()); }));
      benchmark::DoNotOptimize(output.data());
    };
    if (layer_first) {
      layer();
      fft();
    } else {
      fft();
      layer();
    }
  }
  kiss_fftr_free(cfg);
  kv_record_free(record);
}
BENCHMARK(BM_SpectrumVsKissFft)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double layer = kvbench::Median(layer_seconds) * 1e3, fft = kvbench::Median(fft_seconds) * 1e3;
  if (fft > 0) {
    std::printf("spectrum of %llu samples, Hann: %.1f ms (target at most %.0f ms); KissFFT's transform "
                "alone %.1f ms; ratio %.2f (target at most %.2f)\n",
                static_cast<unsigned long long>(SAMPLES), layer, TARGET_MS, fft, layer / fft, TARGET_RATIO);
  }
  return 0;
}
