// Triggered readout speed: dsoKVGetData of 1,048,576 samples per channel,
// four channels, over a high-speed device link served in this process,
// against the bare transfer of the same blocks; and the stages outside the
// transport (split, align, deliver) on blocks already in memory.
//
// Targets: the library adds at most 20% to the bare transfer time, and the
// delivery stage costs at most 2 ns per sample group. The summary after the
// table prints both figures next to their targets.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "KVHardDll.h"
#include "KVSoftDll.h"
#include "base/le_bytes.h"
#include "common/protocol_codes.h"
#include "readout/readout_delivery.h"
#include "common/readout_packets.h"
#include "platform/devlink_server.h"
#include "platform/win32.h"
#include "bench/bench_instrument.h"

namespace {

using kvbench::BenchInstrument;
using kvbench::Median;
using kvbench::Pattern;
using kvbench::Seconds;

constexpr uint32_t SAMPLES = 1u << 20;
constexpr uint32_t BLOCK_BYTES = 512;  // high-speed link
constexpr uint32_t GROUPS = SAMPLES + kv::TRIGGERED_EXTRA_SAMPLES;
constexpr uint32_t BLOCKS = GROUPS * kv::SAMPLE_GROUP_BYTES / BLOCK_BYTES;

ReadControl AllChannelsCopied() { return kvbench::AllChannelsCopied(SAMPLES); }

ReadControl OneChannelMerged() {
  ReadControl control = AllChannelsCopied();
  control.ChannelMask = 0b0001;
  control.TimeBaseIndex = 5;
  return control;
}

struct Arrays {
  std::vector<uint16_t> channel[4];
  explicit Arrays(size_t samples) {
    for (auto& c : channel) c.assign(samples, 0);
  }
  kv::ChannelPointers Pointers() {
    return {channel[0].data(), channel[1].data(), channel[2].data(), channel[3].data()};
  }
};

void GroupCounters(benchmark::State& state) {
  double groups = static_cast<double>(state.iterations()) * SAMPLES;
  state.SetBytesProcessed(static_cast<int64_t>(groups * kv::SAMPLE_GROUP_BYTES));
  state.counters["per_group"] = benchmark::Counter(
      groups, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The whole export: trigger query, start, length, 0x05 and 8200 blocks,
// split, align and deliver.
bool ReadRecord(Arrays& out, const ReadControl& control) {
  return dsoKVGetData(0, out.channel[0].data(), out.channel[1].data(), out.channel[2].data(),
                      out.channel[3].data(), &control) == 1;
}

// The same blocks moved by bare bulk reads on one open link.
void BareTransfer(std::vector<uint8_t>& block) {
  uint32_t pipe = 1;
  kvplat::HANDLE link = kvplat::CreateFileA("\\\\.\\q5102-0", kvplat::GENERIC_WRITE,
                                            kvplat::FILE_SHARE_WRITE, nullptr,
                                            kvplat::OPEN_EXISTING, 0, nullptr);
  for (uint32_t b = 0; b < BLOCKS; ++b) {
    kvplat::DWORD returned = 0;
    kvplat::DeviceIoControl(link, kv::IOCTL_BULK_READ, &pipe, sizeof pipe, block.data(), BLOCK_BYTES,
                            &returned, nullptr);
  }
  kvplat::CloseHandle(link);
}

// dsoKVGetData, timed, with a bare transfer of the same blocks beside each
// call (in alternating order), so both see the same machine load. The
// benchmark's time is dsoKVGetData's. Medians keep the stalls of a busy
// machine out of the comparison: "lib_ms" and "bare_ms" are the median times,
// "added_pct" the median of how much longer dsoKVGetData took than the bare
// transfer beside it, in percent, and "outside_ns" the median of that extra
// time per sample group (commands, split, align, deliver).
void BM_GetDataOverBare(benchmark::State& state) {
  ReadControl control = AllChannelsCopied();
  Arrays out(SAMPLES);
  std::vector<uint8_t> block(BLOCK_BYTES);
  std::vector<double> library, bare, added, outside;
  for (auto _ : state) {
    bool bare_first = library.size() % 2 == 0;
    auto start = std::chrono::steady_clock::now();
    if (bare_first) {
      BareTransfer(block);
      bare.push_back(Seconds(start));
    }
    auto read = std::chrono::steady_clock::now();
    if (!ReadRecord(out, control)) {
      state.SkipWithError("readout failed");
      break;
    }
    library.push_back(Seconds(read));
    state.SetIterationTime(library.back());
    if (!bare_first) {
      auto again = std::chrono::steady_clock::now();
      BareTransfer(block);
      bare.push_back(Seconds(again));
    }
    added.push_back((library.back() / bare.back() - 1) * 100);
    outside.push_back((library.back() - bare.back()) / SAMPLES * 1e9);
  }
  GroupCounters(state);
  state.counters["lib_ms"] = Median(library) * 1e3;
  state.counters["bare_ms"] = Median(bare) * 1e3;
  state.counters["added_pct"] = Median(added);
  state.counters["outside_ns"] = Median(outside);
}

// Split, align and deliver with the blocks already in memory: what the
// export does besides transfers, per call (work arrays of merged streams
// taken and released, copied streams split straight into the arrays).
void DeliveryStage(benchmark::State& state, const ReadControl& control) {
  std::vector<uint8_t> blocks = Pattern(size_t{BLOCKS} * BLOCK_BYTES);
  Arrays out(SAMPLES);
  const kv::SoftCalls calls{dsoSFChooseData, dsoSFProcessALTData, dsoSFInsert};
  constexpr uint32_t groups_per_block = BLOCK_BYTES / kv::SAMPLE_GROUP_BYTES;
  constexpr uint32_t OFFSET = 120;  // where the wanted point lies past the read start
  for (auto _ : state) {
    kv::TriggeredRecord record;
    if (!kv::PrepareRecord(control, kv::USB_READOUT_RULES, &record)) {
      state.SkipWithError("no memory");
      break;
    }
    kv::StreamSinks sinks = kv::RecordSinks(record, OFFSET, out.Pointers());
    for (uint32_t b = 0; b < BLOCKS; ++b) {
      kv::SplitSampleGroups(blocks.data() + size_t{b} * BLOCK_BYTES, groups_per_block, sinks,
                            size_t{b} * groups_per_block);
    }
    kv::FinishRecord(record, OFFSET, sinks, size_t{BLOCKS} * groups_per_block, out.Pointers(),
                     calls);
    benchmark::DoNotOptimize(out.channel[0].data());
    benchmark::ClobberMemory();
  }
  GroupCounters(state);
}

void BM_DeliveryCopy(benchmark::State& state) { DeliveryStage(state, AllChannelsCopied()); }
void BM_DeliveryMerge(benchmark::State& state) { DeliveryStage(state, OneChannelMerged()); }

BENCHMARK(BM_GetDataOverBare)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_DeliveryCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeliveryMerge)->Unit(benchmark::kMillisecond);

// Keeps the fastest run of each benchmark, with its counters, for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
      double seconds = run.GetAdjustedRealTime() / unit;
      Best& best = best_[run.run_name.function_name];
      if (best.seconds == 0 || seconds < best.seconds) {
        best = {seconds, run.GetAdjustedCPUTime() / unit, run.counters};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintSummary() const {
    std::printf("\nSummary (%u samples per channel, four channels; fastest run of each)\n", SAMPLES);
    auto read = best_.find("BM_GetDataOverBare");
    if (read != best_.end()) {
      const Best& best = read->second;
      double library = Counter(best, "lib_ms");
      std::printf("  dsoKVGetData %.1f ms (median), %.1f MB/s of delivered sample data "
                  "(1 byte per sample)\n",
                  library, library > 0 ? SAMPLES * 4.0 / library / 1e3 : 0.0);
      std::printf("  bare transfer of the same %u blocks beside it %.1f ms (median)\n", BLOCKS,
                  Counter(best, "bare_ms"));
      std::printf("  library adds %.1f%% to the bare transfer, median of pairs "
                  "(target: at most 20%%)\n",
                  Counter(best, "added_pct"));
      std::printf("  time beside the bare transfer: %.2f ns per sample group, median of pairs\n",
                  Counter(best, "outside_ns"));
    }
    // The stages never wait, so their CPU time is their cost even when other
    // programs share the machine.
    std::printf("  split, align and deliver alone, on blocks in memory (CPU time):\n");
    for (const char* name : {"BM_DeliveryCopy", "BM_DeliveryMerge"}) {
      auto stage = best_.find(name);
      if (stage == best_.end()) continue;
      std::printf("    %s: %.2f ns per sample group (target: at most 2 ns)\n", name + 3,
                  stage->second.cpu_seconds / SAMPLES * 1e9);
    }
  }

 private:
  struct Best {
    double seconds = 0;
    double cpu_seconds = 0;
    benchmark::UserCounters counters;
  };
  static double Counter(const Best& best, const char* name) {
    auto it = best.counters.find(name);
    return it == best.counters.end() ? 0.0 : it->second.value;
  }
  std::map<std::string, Best> best_;
};

}  // namespace

int main(int argc, char** argv) {
  char dir[] = "/tmp/kvbench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  setenv("KV_DEVICE_DIR", dir, 1);
  BenchInstrument instrument;
  int result = 0;
  {
    kvplat::devlink::LinkServer server(dir, "q5102-0", instrument);
    std::string why;
    if (!server.Start(&why)) {
      std::fprintf(stderr, "readout_bench: %s\n", why.c_str());
      return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      result = 1;
    } else {
      SummaryReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      reporter.PrintSummary();
    }
    benchmark::Shutdown();
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return result;
}
