// Writing a capture of 1,048,576 samples per channel on four channels, as
// npy and as CSV, against the time kvscope takes to capture and read out the
// same record from kvsim in this process. Each writer reports its time as a
// share of the readout ("of_readout_pct"); targets: npy at most 5%, CSV at
// most 100%.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "cli/capture.h"
#include "cli/host.h"
#include "cli/sample_writer.h"
#include "tests/sim/sim_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t SAMPLES = 1u << 20;

kvscope::CaptureSettings MillionSamples() {
  kvscope::CaptureSettings settings;
  settings.length = SAMPLES;
  return settings;
}

// Seconds of one capture and readout through kvscope's own path; the record it read.
double ReadoutSeconds(kvscope::Record* record) {
  static double seconds = 0;
  static kvscope::Record kept;
  if (seconds == 0) {
    simtest::SimHarness harness;
    std::string why;
    auto scope = kvscope::Scope::Open(kvscope::Target{}, &why);
    if (!scope) return 0;
    auto start = Clock::now();
    if (!kvscope::CaptureRecord(*scope, MillionSamples(), 0, &kept, &why)) return 0;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  *record = kept;
  return seconds;
}

void BM_Readout(benchmark::State& state) {
  simtest::SimHarness harness;
  std::string why;
  auto scope = kvscope::Scope::Open(kvscope::Target{}, &why);
  if (!scope) {
    state.SkipWithError(why.c_str());
    return;
  }
  kvscope::Record record;
  for (auto _ : state) {
    if (!kvscope::CaptureRecord(*scope, MillionSamples(), 0, &record, &why)) {
      state.SkipWithError(why.c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * SAMPLES);
}
BENCHMARK(BM_Readout)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Write(benchmark::State& state) {
  auto format = static_cast<kvscope::Format>(state.range(0));
  kvscope::Record record;
  double readout = ReadoutSeconds(&record);
  if (readout == 0) {
    state.SkipWithError("the readout from kvsim failed");
    return;
  }
  kvscope::Recording recording;
  recording.settings = MillionSamples();
  std::string path = "/tmp/cli_bench-" + std::to_string(getpid()) + "." + kvscope::Extension(format);
  kvscope::ChannelBlocks blocks = {record.channels[0].data(), record.channels[1].data(),
                                   record.channels[2].data(), record.channels[3].data()};
  double total = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    std::string why;
    auto file = kvscope::OutputFile::Create(path, &why);
    auto writer = kvscope::MakeWriter(format, recording, file->stream());
    if (!writer->Begin(&why) || !writer->Append(blocks, SAMPLES, &why) || !writer->Finish(&why) ||
        !file->Commit(&why)) {
      state.SkipWithError(why.c_str());
      return;
    }
    total += std::chrono::duration<double>(Clock::now() - start).count();
  }
  std::remove(path.c_str());
  state.counters["of_readout_pct"] = 100 * total / static_cast<double>(state.iterations()) / readout;
  state.counters["readout_ms"] = readout * 1000;
  state.SetItemsProcessed(state.iterations() * SAMPLES);
  state.SetLabel(kvscope::Extension(format));
}
BENCHMARK(BM_Write)
    ->Arg(static_cast<int>(kvscope::Format::NPY))
    ->Arg(static_cast<int>(kvscope::Format::CSV))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
