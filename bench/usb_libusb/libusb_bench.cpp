// The libusb backend on an emulated high-speed instrument (umockdev):
//
// - dsoKVGetData of 1,048,576 samples per channel, four channels, beside bare
//   libusb bulk reads of the same 512-byte blocks on the same emulated bus
//   (target: the library adds at most 20%);
// - one command (dsoKVStartCollectData: two opens, three transfers) with the
//   handle cache warm, and with a cold open (the cache has let go).
//
// The emulated bus answers every transfer through umockdev's ioctl channel,
// so absolute times say nothing about a real bus; the ratios do.
#include <benchmark/benchmark.h>
#include <libusb.h>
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
#include "readout/triggered_readout.h"
#include "platform/usb_link.h"
#include "tests/usb_emulation/emulated_instrument.h"
#include "tests/usb_emulation/emulated_kvsim.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace emu = kvtest::usbemu;

constexpr uint32_t SAMPLES = 1u << 20;
constexpr uint32_t BLOCK_BYTES = 512;
constexpr uint32_t GROUPS = SAMPLES + kv::TRIGGERED_EXTRA_SAMPLES;
constexpr uint32_t BLOCKS = GROUPS * kv::SAMPLE_GROUP_BYTES / BLOCK_BYTES;
constexpr unsigned char BULK_IN = 0x81;
// Long enough for the backend to release an idle handle.
constexpr auto COLD_WAIT = std::chrono::milliseconds(kvplat::usb::IDLE_RELEASE_MS * 2);

using kvbench::Median;
using kvbench::Seconds;

// Bare libusb on its own context and handle: only the bulk reads.
class BareReader {
 public:
  BareReader() {
    libusb_init(&context_);
    handle_ = libusb_open_device_with_vid_pid(context_, emu::TEST_VENDOR, emu::TEST_PRODUCT);
    if (handle_ != nullptr) libusb_claim_interface(handle_, 0);
  }
  ~BareReader() {
    if (handle_ != nullptr) libusb_close(handle_);
    libusb_exit(context_);
  }
  bool ReadBlocks(std::vector<uint8_t>& block) {
    for (uint32_t b = 0; b < BLOCKS; ++b) {
      int moved = 0;
      if (libusb_bulk_transfer(handle_, BULK_IN, block.data(), BLOCK_BYTES, &moved, 5000) != 0) {
        return false;
      }
    }
    return true;
  }
  bool ok() const { return handle_ != nullptr; }

 private:
  libusb_context* context_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
};

struct Arrays {
  std::vector<uint16_t> channel[4];
  Arrays() {
    for (auto& c : channel) c.assign(SAMPLES, 0);
  }
};

// Library and bare reads alternate in order, so both see the same load.
// "lib_ms" and "bare_ms" are median times, "added_pct" the median of how much
// longer the library took than the bare reads beside it.
void BM_LibusbGetDataOverBare(benchmark::State& state) {
  BareReader bare_reader;
  if (!bare_reader.ok()) {
    state.SkipWithError("the emulated instrument does not open");
    return;
  }
  ReadControl control = kvbench::AllChannelsCopied(SAMPLES);
  Arrays out;
  std::vector<uint8_t> block(BLOCK_BYTES);
  std::vector<double> library, bare, added;
  for (auto _ : state) {
    bool bare_first = library.size() % 2 == 0;
    auto start = Clock::now();
    if (bare_first && bare_reader.ReadBlocks(block)) bare.push_back(Seconds(start));
    auto read = Clock::now();
    if (dsoKVGetData(0, out.channel[0].data(), out.channel[1].data(), out.channel[2].data(),
                     out.channel[3].data(), &control) != 1) {
      state.SkipWithError("readout failed");
      break;
    }
    library.push_back(Seconds(read));
    state.SetIterationTime(library.back());
    auto again = Clock::now();
    if (!bare_first && bare_reader.ReadBlocks(block)) bare.push_back(Seconds(again));
    if (bare.size() != library.size()) {
      state.SkipWithError("bare reads failed");
      break;
    }
    added.push_back((library.back() / bare.back() - 1) * 100);
  }
  state.counters["lib_ms"] = Median(library) * 1e3;
  state.counters["bare_ms"] = Median(bare) * 1e3;
  state.counters["added_pct"] = Median(added);
}
BENCHMARK(BM_LibusbGetDataOverBare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// One command; with `cold`, after waiting until the cached handle is gone.
void Command(benchmark::State& state, bool cold) {
  for (auto _ : state) {
    if (cold) std::this_thread::sleep_for(COLD_WAIT);
    auto start = Clock::now();
    if (dsoKVStartCollectData(0) != 1) {
      state.SkipWithError("command failed");
      break;
    }
    state.SetIterationTime(Seconds(start));
  }
}
void BM_CommandWarmHandle(benchmark::State& state) { Command(state, false); }
void BM_CommandColdOpen(benchmark::State& state) { Command(state, true); }
BENCHMARK(BM_CommandWarmHandle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CommandColdOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Starts this program again under umockdev-wrapper when it is not yet.
void EnterEmulation(char** argv) {
  std::string why;
  if (emu::UnderUmockdev(&why)) return;
  std::vector<char*> args = {const_cast<char*>("umockdev-wrapper")};
  for (char** arg = argv; *arg != nullptr; ++arg) args.push_back(*arg);
  args.push_back(nullptr);
  execvp(args[0], args.data());
  std::perror("umockdev-wrapper");
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  EnterEmulation(argv);
  char dir[] = "/tmp/kvusb-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  setenv("KV_DEVICE_DIR", dir, 1);
  setenv("KV_USB_IDS", emu::TEST_IDS, 1);
  kvbench::BenchInstrument instrument;
  int status = 0;
  {
    emu::EmulatedInstrument device({emu::TEST_VENDOR, emu::TEST_PRODUCT}, emu::NextPlacement(),
                                   instrument);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  rmdir(dir);
  return status;
}
