// Writing a capture of 1,048,576 samples per channel on four channels, as
// npy and as CSV, against the time kvscope takes to capture and read out the
// same record from kvsim in this process (the median of READOUTS runs).
// Each write is split into its phases: the CPU time of building and handing
// the bytes to the kernel ("write_cpu_ms"), the wall time of that
// ("write_ms") and the wall time of syncing the file and its directory and
// renaming it ("fsync_ms"). Repetitions report medians; "of_readout_pct" is
// the whole write (fsync included) as a share of the readout. Targets: npy
// at most 5%, CSV at most 100%.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/capture.h"
#include "cli/host.h"
#include "cli/sample_writer.h"
#include "tests/sim/sim_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t SAMPLES = 1u << 20;
constexpr int READOUTS = 5;
constexpr int REPETITIONS = 7;

kvscope::CaptureSettings MillionSamples() {
  kvscope::CaptureSettings settings;
  settings.length = SAMPLES;
  return settings;
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The median seconds of a capture and readout through kvscope's own path,
// measured once per process; the record it read.
double ReadoutSeconds(kvscope::Record* record) {
  static double median = 0;
  static kvscope::Record kept;
  if (median == 0) {
    simtest::SimHarness harness;
    std::string why;
    auto scope = kvscope::Scope::Open(kvscope::Target{}, &why);
    if (!scope) return 0;
    std::vector<double> runs;
    for (int i = 0; i < READOUTS; ++i) {
      auto start = Clock::now();
      if (!kvscope::CaptureRecord(*scope, MillionSamples(), 0, &kept, &why)) return 0;
      runs.push_back(Since(start));
    }
    std::sort(runs.begin(), runs.end());
    median = runs[runs.size() / 2];
  }
  *record = kept;
  return median;
}

void BM_Readout(benchmark::State& state) {
  kvscope::Record record;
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

struct WritePhases {
  double cpu = 0;    // building the bytes and handing them to the kernel
  double write = 0;  // wall time of the same
  double sync = 0;   // fsync of file and directory, rename
};

bool WriteOnce(kvscope::Format format, const kvscope::Recording& recording,
               const kvscope::ChannelBlocks& blocks, const std::string& path,
               WritePhases* phases, std::string* why) {
  double cpu = ThreadCpuSeconds();
  auto start = Clock::now();
  auto file = kvscope::OutputFile::Create(path, why);
  if (!file) return false;
  auto writer = kvscope::MakeWriter(format, recording, file->stream());
  if (!writer->Begin(why) || !writer->Append(blocks, SAMPLES, why) || !writer->Finish(why) ||
      std::fflush(file->stream()) != 0) {
    return false;
  }
  phases->write = Since(start);
  phases->cpu = ThreadCpuSeconds() - cpu;
  auto synced = Clock::now();
  if (!file->Commit(why)) return false;
  phases->sync = Since(synced);
  return true;
}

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
  WritePhases sum;
  for (auto _ : state) {
    WritePhases phases;
    std::string why;
    if (!WriteOnce(format, recording, blocks, path, &phases, &why)) {
      state.SkipWithError(why.c_str());
      return;
    }
    state.SetIterationTime(phases.write + phases.sync);
    sum.cpu += phases.cpu;
    sum.write += phases.write;
    sum.sync += phases.sync;
  }
  std::remove(path.c_str());
  auto n = static_cast<double>(state.iterations());
  state.counters["write_cpu_ms"] = 1000 * sum.cpu / n;
  state.counters["write_ms"] = 1000 * sum.write / n;
  state.counters["fsync_ms"] = 1000 * sum.sync / n;
  state.counters["readout_ms"] = 1000 * readout;
  state.counters["of_readout_pct"] = 100 * (sum.write + sum.sync) / n / readout;
  state.counters["no_fsync_of_readout_pct"] = 100 * sum.write / n / readout;
  state.SetItemsProcessed(state.iterations() * SAMPLES);
  state.SetLabel(kvscope::Extension(format));
}
BENCHMARK(BM_Write)
    ->Arg(static_cast<int>(kvscope::Format::NPY))
    ->Arg(static_cast<int>(kvscope::Format::CSV))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(REPETITIONS)
    ->ReportAggregatesOnly(true);

// Building the bytes alone: the writer into /dev/null, so no page cache
// and no disk take part.
void BM_Build(benchmark::State& state) {
  auto format = static_cast<kvscope::Format>(state.range(0));
  kvscope::Record record;
  if (ReadoutSeconds(&record) == 0) {
    state.SkipWithError("the readout from kvsim failed");
    return;
  }
  kvscope::Recording recording;
  recording.settings = MillionSamples();
  kvscope::ChannelBlocks blocks = {record.channels[0].data(), record.channels[1].data(),
                                   record.channels[2].data(), record.channels[3].data()};
  FILE* sink = std::fopen("/dev/null", "wb");
  for (auto _ : state) {
    std::string why;
    auto writer = kvscope::MakeWriter(format, recording, sink);
    if (!writer->Begin(&why) || !writer->Append(blocks, SAMPLES, &why) || !writer->Finish(&why)) {
      state.SkipWithError(why.c_str());
      break;
    }
  }
  std::fclose(sink);
  state.SetItemsProcessed(state.iterations() * SAMPLES);
  state.SetLabel(kvscope::Extension(format));
}
BENCHMARK(BM_Build)
    ->Arg(static_cast<int>(kvscope::Format::NPY))
    ->Arg(static_cast<int>(kvscope::Format::CSV))
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(REPETITIONS)
    ->ReportAggregatesOnly(true);

}  // namespace
