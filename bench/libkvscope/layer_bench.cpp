// The price of the layer: kv_capture of 1,048,576 samples per channel on
// four channels, then every sample as float volts (kv_record_volts), against
// the same triggered record through the raw exports in codes (start, poll
// the pack state, dsoKVGetData). The two alternate in one run, so the
// machine's load falls on both alike; the summary prints the ratio of the
// medians next to its target of at most 1.03.
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "KVHardDll.h"
#include "bench/bench_stats.h"
#include "kvscope.h"
#include "bench/libkvscope/sim_in_process.h"

namespace {

constexpr uint32_t SAMPLES = 1u << 20;
constexpr double SAMPLE_RATE = 100e6;  // time-base step 13: the record fills in 10 ms
constexpr double TARGET_RATIO = 1.03;

std::vector<double> layer_seconds, raw_seconds;
// CPU time of this thread per capture: on a loaded machine the wall time of
// a socket transfer varies by seconds, the work each path does much less.
std::vector<double> layer_cpu, raw_cpu;

double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// kvsim in this process and the layer's handle on it, set for the capture.
class Instrument {
 public:
  Instrument() {
    ready_ = sim_.ready() && kv_open("usb:0", &handle_) == KV_OK;
    kv_settings s{};
    s.size = sizeof s;
    kv_settings_init(&s);
    s.record_length = SAMPLES;
    s.sample_rate_hz = SAMPLE_RATE;
    s.trigger_timeout_s = 1;  // the sine triggers long before: neither path forces
    if (ready_) ready_ = kv_set_settings(handle_, &s, nullptr) == KV_OK;
  }
  ~Instrument() { kv_close(handle_); }
  bool ready() const { return ready_; }
  kv_instrument* handle() const { return handle_; }

 private:
  kvbench::SimInProcess sim_;
  kv_instrument* handle_ = nullptr;
  bool ready_ = false;
};

Instrument& Shared() {
  static Instrument instrument;
  return instrument;
}


// The layer: the whole capture sequence and all four channels in volts.
double LayerCapture(kv_instrument* h, std::vector<float>& volts) {
  auto start = std::chrono::steady_clock::now();
  kv_record* r = nullptr;
  if (kv_capture(h, &r) != KV_OK) return -1;
  for (int c = 0; c < KV_CHANNELS; ++c) kv_record_volts(r, c, 0, SAMPLES, volts.data() + c * SAMPLES);
  kv_record_free(r);
  return kvbench::Seconds(start);
}

// The raw exports on the settings the layer sent: start, poll, read in codes.
double RawCapture(std::vector<uint16_t>& codes) {
  auto start = std::chrono::steady_clock::now();
  if (dsoKVStartCollectData(0) == 0 || dsoKVStartTrigger(0) == 0) return -1;
  auto deadline = start + std::chrono::seconds(1);
  bool forced = false;
  while (dsoKVGetPackState(0) == 0) {
    if (forced || std::chrono::steady_clock::now() < deadline) continue;
    if (dsoKVForceTrigger(0) == 0) return -1;  // once: forcing again would arm it again
    forced = true;
  }
  ReadControl control{};
  control.ChannelMask = 0xF;
  control.TimeBaseIndex = 13;
  control.TriggerPosition = 50;
  control.ReadLength = SAMPLES;
  uint16_t* c = codes.data();
  if (dsoKVGetData(0, c, c + SAMPLES, c + 2 * SAMPLES, c + 3 * SAMPLES, &control) == 0) return -1;
  return kvbench::Seconds(start);
}

void BM_LayerVsRaw(benchmark::State& state) {
  Instrument& instrument = Shared();
  if (!instrument.ready()) {
    state.SkipWithError("kvsim did not start or the layer did not open it");
    return;
  }
  std::vector<float> volts(4 * SAMPLES);
  std::vector<uint16_t> codes(4 * SAMPLES);
  bool layer_first = false;
  for (auto _ : state) {
    // One of each per iteration, in turn first, so both see the same machine.
    layer_first = !layer_first;
    double raw = 0, raw_cpu_s = 0;
    auto raw_run = [&] {
      double cpu = ThreadCpu();
      raw = RawCapture(codes);
      raw_cpu_s = ThreadCpu() - cpu;
    };
    if (!layer_first) raw_run();
    double cpu = ThreadCpu();
    double layer = LayerCapture(instrument.handle(), volts);
    double layer_cpu_s = ThreadCpu() - cpu;
    if (layer_first) raw_run();
    if (layer < 0 || raw < 0) {
      state.SkipWithError("a capture failed");
      return;
    }
    layer_seconds.push_back(layer);
    raw_seconds.push_back(raw);
    layer_cpu.push_back(layer_cpu_s);
    raw_cpu.push_back(raw_cpu_s);
    state.SetIterationTime(layer);
  }
  state.counters["samples"] = SAMPLES * 4.0;
}
BENCHMARK(BM_LayerVsRaw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(21);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  double layer = kvbench::Median(layer_seconds), raw = kvbench::Median(raw_seconds);
  if (raw > 0) {
    std::printf("\nlayer, 1048576 x 4 in volts: %.2f ms (median of %zu)\n", layer * 1e3, layer_seconds.size());
    std::printf("raw export, the same in codes: %.2f ms (median of %zu)\n", raw * 1e3, raw_seconds.size());
    std::printf("ratio %.3f (target at most %.2f): %s\n", layer / raw, TARGET_RATIO,
                layer / raw <= TARGET_RATIO ? "met" : "NOT met");
    double lc = kvbench::Median(layer_cpu), rc = kvbench::Median(raw_cpu);
    std::printf("CPU of the calling thread: layer %.1f ms, raw %.1f ms, ratio %.3f\n", lc * 1e3, rc * 1e3,
                rc > 0 ? lc / rc : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
