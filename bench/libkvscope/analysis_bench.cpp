// What statistics and math add to a capture: kv_capture of 1,048,576
// samples on four channels from kvsim in this process over USB, alone and
// followed by kv_stats_add on every channel and a math channel (CH1 - CH2).
// The two alternate in one run; the summary prints the ratio of the median
// analysis time to the median capture and its target of at most 0.03.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/libkvscope/sim_in_process.h"
#include "bench/bench_stats.h"
#include "kvscope.h"

namespace {

constexpr uint32_t SAMPLES = 1u << 20;
constexpr double SAMPLE_RATE = 100e6;
constexpr double TARGET_SHARE = 0.03;

std::vector<double> capture_seconds, analysis_seconds;


void BM_CaptureThenStatisticsAndMath(benchmark::State& state) {
  kvbench::SimInProcess sim;
  kv_instrument* h = nullptr;
  kv_settings s{};
  s.size = sizeof s;
  kv_settings_init(&s);
  s.record_length = SAMPLES;
  s.sample_rate_hz = SAMPLE_RATE;
  s.trigger_timeout_s = 1;
  if (!sim.ready() || kv_open("usb:0", &h) != KV_OK || kv_set_settings(h, &s, nullptr) != KV_OK) {
    state.SkipWithError("kvsim did not start or the layer did not open it");
    kv_close(h);
    return;
  }
  kv_stats* stats[KV_CHANNELS] = {};
  for (int c = 0; c < KV_CHANNELS; ++c) kv_stats_create(c, &stats[c]);
  kv_math math{};
  kv_math_init(&math);
  math.op = KV_MATH_SUBTRACT;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    kv_record* r = nullptr;
    if (kv_capture(h, &r) != KV_OK) {
      state.SkipWithError("a capture failed");
      break;
    }
    capture_seconds.push_back(kvbench::Seconds(start));
    start = std::chrono::steady_clock::now();
    for (kv_stats* one : stats) kv_stats_add(one, r);
    kv_record* difference = nullptr;
    kv_record_math(r, &math, &difference);
    analysis_seconds.push_back(kvbench::Seconds(start));
    kv_record_free(difference);
    kv_record_free(r);
  }
  for (kv_stats* one : stats) kv_stats_free(one);
  kv_close(h);
}
BENCHMARK(BM_CaptureThenStatisticsAndMath)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double capture = kvbench::Median(capture_seconds), analysis = kvbench::Median(analysis_seconds);
  if (capture > 0) {
    std::printf("capture of 1048576 x 4: %.1f ms; statistics of 4 channels and a math channel: %.1f ms; "
                "share %.3f (target at most %.2f): %s\n", capture * 1e3, analysis * 1e3, analysis / capture,
                TARGET_SHARE, analysis / capture <= TARGET_SHARE ? "met" : "NOT met");
  }
  return 0;
}
