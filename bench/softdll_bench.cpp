// Throughput of the three KVSoftDll functions on 1M-sample records, with
// libsoxr's medium quality upsampling the same input by the same factor, in
// the same run, as the yardstick for dsoSFInsert.
//
// Counters: samples_per_s (decimation: input samples, merge and insert:
// output samples), soxr_samples_per_s and vs_soxr (insert's rate divided by
// soxr's), error_pct_fs (insert's largest distance from the analytic sine,
// in percent of full scale).
#include <benchmark/benchmark.h>
#include <soxr.h>
#include <time.h>

#include <cstdint>
#include <vector>

#include "tests/softdll/signals.h"

namespace {

using kvsofttest::Sine;

constexpr uint32_t SAMPLES = 1u << 20;
constexpr uint16_t TRIGGER_PERCENT = 50;
const Sine SIGNAL{127.5, 120.0, 0.1, 0.3};  // 0.1 cycles per source sample

const std::vector<uint16_t>& Source() {
  static const std::vector<uint16_t> source = kvsofttest::Record(SIGNAL, SAMPLES);
  return source;
}

void CountSamples(benchmark::State& state, double samples_per_iteration) {
  state.counters["samples_per_s"] =
      benchmark::Counter(samples_per_iteration, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ChooseDataPeak(benchmark::State& state) {
  const auto outputs = static_cast<uint32_t>(state.range(0));
  std::vector<uint16_t> dst(outputs);
  for (auto _ : state) {
    dsoSFChooseData(Source().data(), SAMPLES, KV_CHOOSE_PEAK, dst.data(), outputs);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  CountSamples(state, SAMPLES);
}
BENCHMARK(BM_ChooseDataPeak)->Arg(SAMPLES / 4)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ProcessALTData(benchmark::State& state) {
  const auto first = kvsofttest::Record(SIGNAL, SAMPLES, 0, 2);
  const auto second = kvsofttest::Record(SIGNAL, SAMPLES, 1, 2);
  std::vector<uint16_t> dst(SAMPLES);
  for (auto _ : state) {
    dsoSFProcessALTData(dst.data(), first.data(), second.data(), SAMPLES, TRIGGER_PERCENT, 0);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  CountSamples(state, SAMPLES);
}
BENCHMARK(BM_ProcessALTData)->Unit(benchmark::kMicrosecond);

// libsoxr at medium quality, one thread, 16-bit in and out without dither,
// created once so that each run measures the resampling alone.
class SoxrUpsampler {
 public:
  explicit SoxrUpsampler(uint32_t factor) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler_ = soxr_create(1.0, factor, 1, &error, &io, &quality, &runtime);
    if (error != nullptr) resampler_ = nullptr;
  }
  ~SoxrUpsampler() { soxr_delete(resampler_); }
  SoxrUpsampler(const SoxrUpsampler&) = delete;
  SoxrUpsampler& operator=(const SoxrUpsampler&) = delete;

  bool Ready() const { return resampler_ != nullptr; }

  // Resamples the whole input, then flushes; returns the outputs written.
  size_t Run(const std::vector<int16_t>& in, std::vector<int16_t>& out) {
    soxr_clear(resampler_);
    size_t consumed = 0;
    size_t written = 0;
    while (consumed < in.size() && written < out.size()) {
      size_t used = 0;
      size_t done = 0;
      soxr_process(resampler_, in.data() + consumed, in.size() - consumed, &used,
                   out.data() + written, out.size() - written, &done);
      consumed += used;
      written += done;
    }
    for (size_t done = 1; done > 0 && written < out.size(); written += done) {
      soxr_process(resampler_, nullptr, 0, nullptr, out.data() + written, out.size() - written,
                   &done);
    }
    return written;
  }

 private:
  soxr_t resampler_ = nullptr;
};

// The source samples dsoSFInsert stretches over the record: SAMPLES / factor
// of them, centred on the trigger.
std::vector<int16_t> InsertWindow(uint32_t factor) {
  const uint32_t count = SAMPLES / factor;
  const uint32_t first = SAMPLES / 2 - count / 2;
  return {Source().begin() + first, Source().begin() + first + count};
}

// CPU time of this thread: other processes on the machine do not count
// against either side of the comparison.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

void BM_Insert(benchmark::State& state) {
  const auto time_base = static_cast<uint16_t>(state.range(0));
  const auto method = static_cast<uint32_t>(state.range(1));
  const uint32_t factor = KV_INSERT_FACTOR(time_base);
  const ReadControl control = kvsofttest::Control(SAMPLES, time_base, TRIGGER_PERCENT);
  std::vector<uint16_t> dst(SAMPLES);
  uint8_t insert_state[KV_INSERT_STATE_SIZE] = {};

  SoxrUpsampler soxr(factor);
  if (!soxr.Ready()) {
    state.SkipWithError("libsoxr refused the factor");
    return;
  }
  const std::vector<int16_t> soxr_in = InsertWindow(factor);
  std::vector<int16_t> soxr_out(SAMPLES + 4 * factor);

  double ours = 0;
  double theirs = 0;
  size_t soxr_samples = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    std::fill(insert_state, insert_state + KV_INSERT_STATE_SIZE, 0);
    dsoSFInsert(Source().data(), dst.data(), &control, method, 0, insert_state);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    ours += ThreadSeconds() - start;

    state.PauseTiming();
    const double soxr_start = ThreadSeconds();
    soxr_samples += soxr.Run(soxr_in, soxr_out);
    benchmark::DoNotOptimize(soxr_out.data());
    theirs += ThreadSeconds() - soxr_start;
    state.ResumeTiming();
  }
  CountSamples(state, SAMPLES);
  const double our_rate = static_cast<double>(state.iterations()) * SAMPLES / ours;
  const double soxr_rate = static_cast<double>(soxr_samples) / theirs;
  state.counters["soxr_outputs"] = static_cast<double>(soxr_samples) / state.iterations();
  state.counters["soxr_samples_per_s"] = soxr_rate;
  state.counters["vs_soxr"] = our_rate / soxr_rate;
  state.counters["error_pct_fs"] =
      100.0 * kvsofttest::WorstError(dst, SIGNAL, SAMPLES / 2, 0, factor) / kvsofttest::FULL_SCALE;
}
BENCHMARK(BM_Insert)
    ->ArgNames({"time_base", "method"})
    ->ArgsProduct({{9, 7, 5, 3, 0}, {KV_INSERT_SINC}})
    ->Args({5, KV_INSERT_LINEAR})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
