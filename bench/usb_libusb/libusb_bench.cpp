// The libusb backend on an emulated high-speed instrument (umockdev):
//
// - dsoKVGetData of 262,144 samples per channel, four channels, beside bare
//   libusb bulk reads of the same 512-byte blocks on the same emulated bus
//   (target: the library adds at most 20%); the cost is per block, so a
//   quarter of the layer benchmarks' record shows it in a quarter of the time;
// - one command (dsoKVStartCollectData: two opens, three transfers) with the
//   handle cache warm, and with a cold open (the cache has let go).
//
// The emulated bus answers every transfer through umockdev's ioctl channel,
// so absolute times say nothing about a real bus; the ratios do. Wall times
// swing with the machine's load; CPU times and instruction counts much less.
// For the counts, run "KV_BENCH_ROUNDS=1 umockdev-wrapper valgrind
// --tool=callgrind build-bench/bin/usb_libusb_bench --benchmark_filter=GetData";
// then `callgrind_annotate --inclusive=yes` gives dsoKVGetData against the
// benchmark function minus dsoKVGetData (the bare reads).
#include <benchmark/benchmark.h>
#include <libusb.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KVHardDll.h"
#include "bench/bench_instrument.h"
#include "bench/usb_libusb/bare_libusb.h"
#include "readout/triggered_readout.h"
#include "platform/usb_link.h"
#include "tests/usb_emulation/emulated_instrument.h"
#include "tests/usb_emulation/emulated_kvsim.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace emu = kvtest::usbemu;

constexpr uint32_t SAMPLES = 1u << 18;
constexpr uint32_t BLOCK_BYTES = 512;
constexpr uint32_t GROUPS = SAMPLES + kv::TRIGGERED_EXTRA_SAMPLES;
constexpr uint32_t BLOCKS = GROUPS * kv::SAMPLE_GROUP_BYTES / BLOCK_BYTES;
constexpr unsigned char BULK_IN = 0x81;
constexpr int READOUT_ROUNDS = 7;
constexpr int WARM_COMMANDS = 50;
constexpr int COLD_COMMANDS = 5;
// Long enough for the backend to release an idle handle.
constexpr auto COLD_WAIT = std::chrono::milliseconds(kvplat::usb::IDLE_RELEASE_MS * 2);

using kvbench::Median;
using kvbench::Seconds;

// Bare libusb: only the bulk reads.
class BareReader {
 public:
  bool ReadBlocks(std::vector<uint8_t>& block) {
    for (uint32_t b = 0; b < BLOCKS; ++b) {
      int moved = 0;
      if (libusb_bulk_transfer(bare_.handle(), BULK_IN, block.data(), BLOCK_BYTES, &moved, 5000) != 0) {
        return false;
      }
    }
    return true;
  }
  bool ok() const { return bare_.handle() != nullptr; }

 private:
  kvbench::BareLibusb bare_;
};

struct Arrays {
  std::vector<uint16_t> channel[4];
  Arrays() {
    for (auto& c : channel) c.assign(SAMPLES, 0);
  }
};

// Wall time and the CPU time of the whole process (host, libusb's threads and
// the emulated device), which a loaded machine disturbs far less.
struct Cost {
  double wall = 0, cpu = 0;
};

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename Work>
bool Measure(Work work, Cost* cost) {
  auto start = Clock::now();
  double cpu = ProcessCpuSeconds();
  bool ok = work();
  cost->cpu = ProcessCpuSeconds() - cpu;
  cost->wall = Seconds(start);
  return ok;
}

// Median, lowest and highest of `values` as counters "<name>", "<name>_lo"
// and "<name>_hi".
void ReportSpread(benchmark::State& state, const std::string& name,
                  const std::vector<double>& values) {
  if (values.empty()) return;
  auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  state.counters[name] = Median(values);
  state.counters[name + "_lo"] = *lo;
  state.counters[name + "_hi"] = *hi;
}

// Rounds of one library readout and the bare reads beside it, in alternating
// order so that both see the same load. Per round, "added" is how much longer
// (wall) or how much more CPU the library took than the bare reads; the
// counters give its median and its lowest and highest round.
void BM_LibusbGetDataOverBare(benchmark::State& state) {
  BareReader bare_reader;
  if (!bare_reader.ok()) {
    state.SkipWithError("the emulated instrument does not open");
    return;
  }
  ReadControl control = kvbench::AllChannelsCopied(SAMPLES);
  Arrays out;
  std::vector<uint8_t> block(BLOCK_BYTES);
  auto library_read = [&] {
    return dsoKVGetData(0, out.channel[0].data(), out.channel[1].data(), out.channel[2].data(),
                        out.channel[3].data(), &control) == 1;
  };
  auto bare_read = [&] { return bare_reader.ReadBlocks(block); };
  std::vector<double> library_ms, bare_ms, added_pct, cpu_added_pct;
  for (auto _ : state) {
    Cost library, bare;
    bool bare_first = library_ms.size() % 2 == 0;
    bool ok = bare_first ? Measure(bare_read, &bare) && Measure(library_read, &library)
                         : Measure(library_read, &library) && Measure(bare_read, &bare);
    if (!ok) {
      state.SkipWithError("a readout failed");
      return;
    }
    state.SetIterationTime(library.wall);
    library_ms.push_back(library.wall * 1e3);
    bare_ms.push_back(bare.wall * 1e3);
    added_pct.push_back((library.wall / bare.wall - 1) * 100);
    cpu_added_pct.push_back((library.cpu / bare.cpu - 1) * 100);
  }
  ReportSpread(state, "lib_ms", library_ms);
  ReportSpread(state, "bare_ms", bare_ms);
  ReportSpread(state, "added_pct", added_pct);
  ReportSpread(state, "cpu_added_pct", cpu_added_pct);
}

// One command; with `cold`, after waiting until the cached handle is gone.
// "ms" is the median time of a command, with its lowest and highest.
void Command(benchmark::State& state, bool cold) {
  std::vector<double> ms;
  for (auto _ : state) {
    if (cold) std::this_thread::sleep_for(COLD_WAIT);
    auto start = Clock::now();
    if (dsoKVStartCollectData(0) != 1) {
      state.SkipWithError("command failed");
      return;
    }
    double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    ms.push_back(seconds * 1e3);
  }
  ReportSpread(state, "ms", ms);
}
void BM_CommandWarmHandle(benchmark::State& state) { Command(state, false); }
void BM_CommandColdOpen(benchmark::State& state) { Command(state, true); }

// Rounds of the readout comparison: KV_BENCH_ROUNDS when set (1 for a run
// under callgrind), else READOUT_ROUNDS.
int ReadoutRounds() {
  const char* setting = std::getenv("KV_BENCH_ROUNDS");
  int rounds = setting != nullptr ? std::atoi(setting) : 0;
  return rounds > 0 ? rounds : READOUT_ROUNDS;
}

void RegisterBenchmarks() {
  benchmark::RegisterBenchmark("BM_LibusbGetDataOverBare", BM_LibusbGetDataOverBare)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(ReadoutRounds());
  benchmark::RegisterBenchmark("BM_CommandWarmHandle", BM_CommandWarmHandle)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(WARM_COMMANDS);
  benchmark::RegisterBenchmark("BM_CommandColdOpen", BM_CommandColdOpen)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(COLD_COMMANDS);
}

}  // namespace

int main(int argc, char** argv) {
  kvbench::EnterEmulation(argv);
  char dir[] = "/tmp/kvusb-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  setenv("KV_DEVICE_DIR", dir, 1);
  setenv("KV_USB_IDS", emu::TEST_IDS, 1);
  kvbench::BenchInstrument instrument;
  int status = 0;
  {
    emu::EmulatedInstrument device({emu::TEST_VENDOR, emu::TEST_PRODUCT}, emu::NextPlacement(),
                                   instrument);
    RegisterBenchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  rmdir(dir);
  return status;
}
