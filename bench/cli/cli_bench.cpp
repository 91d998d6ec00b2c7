// Saving a capture of 1,048,576 samples per channel on four channels, as npy
// and as CSV, the way kvscope saves it (kv_record_save: written under a
// temporary name, synced, renamed), against the time the same record takes
// to capture and read out from kvsim in this process (the median of
// READOUTS runs). Repetitions report medians; "of_readout_pct" is the save
// as a share of the readout. Targets: npy at most 5%, CSV at most 100%.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "kvscope.h"
#include "tests/sim/sim_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t SAMPLES = 1u << 20;
constexpr double SAMPLE_RATE = 2e6;
constexpr int READOUTS = 5;
constexpr int REPETITIONS = 7;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median seconds of a capture and readout through libkvscope, measured
// once per process; the last record it read (kept for the saves).
double ReadoutSeconds(const kv_record** record) {
  static double median = 0;
  static kv_record* kept = nullptr;
  if (median == 0) {
    simtest::SimHarness harness;
    kv_instrument* scope = nullptr;
    if (kv_open("usb:0", &scope) != KV_OK) return 0;
    kv_settings settings{};
    kv_settings_init(&settings);
    settings.record_length = SAMPLES;
    settings.sample_rate_hz = SAMPLE_RATE;
    std::vector<double> runs;
    bool ok = kv_set_settings(scope, &settings, nullptr) == KV_OK;
    for (int i = 0; ok && i < READOUTS; ++i) {
      kv_record_free(kept);
      kept = nullptr;
      auto start = Clock::now();
      ok = kv_capture(scope, &kept) == KV_OK;
      runs.push_back(Since(start));
    }
    kv_close(scope);
    if (!ok) return 0;
    std::sort(runs.begin(), runs.end());
    median = runs[runs.size() / 2];
  }
  *record = kept;
  return median;
}

void BM_Readout(benchmark::State& state) {
  const kv_record* record = nullptr;
  for (auto _ : state) {
    double seconds = ReadoutSeconds(&record);
    if (seconds == 0) {
      state.SkipWithError("the readout from kvsim failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * SAMPLES);
}
BENCHMARK(BM_Readout)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

constexpr const char* EXTENSIONS[] = {"csv", "npy", "wav", "json", "sr"};

void BM_Save(benchmark::State& state) {
  auto format = static_cast<int>(state.range(0));
  const kv_record* record = nullptr;
  double readout = ReadoutSeconds(&record);
  if (readout == 0) {
    state.SkipWithError("the readout from kvsim failed");
    return;
  }
  std::string path = "/tmp/cli_bench-" + std::to_string(getpid()) + "." + EXTENSIONS[format];
  double sum = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (kv_record_save(record, path.c_str(), format, 0) != KV_OK) {
      state.SkipWithError(kv_last_error(nullptr));
      return;
    }
    double seconds = Since(start);
    state.SetIterationTime(seconds);
    sum += seconds;
  }
  std::remove(path.c_str());
  auto n = static_cast<double>(state.iterations());
  state.counters["save_ms"] = 1000 * sum / n;
  state.counters["readout_ms"] = 1000 * readout;
  state.counters["of_readout_pct"] = 100 * sum / n / readout;
  state.SetItemsProcessed(state.iterations() * SAMPLES);
  state.SetLabel(EXTENSIONS[format]);
}
BENCHMARK(BM_Save)
    ->Arg(KV_FORMAT_NPY)
    ->Arg(KV_FORMAT_CSV)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(REPETITIONS)
    ->ReportAggregatesOnly(true);

}  // namespace
