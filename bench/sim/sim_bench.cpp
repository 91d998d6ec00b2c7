// How fast kvsim renders and serves samples: a readout of 1,048,576 samples
// per channel must take a fraction of a second, not seconds.
#include <benchmark/benchmark.h>

#include <vector>

#include "sim/model.h"
#include "tests/sim/sim_harness.h"

namespace {

constexpr uint32_t MILLION_GROUPS = 1u << 20;

// The default inputs: sine, square, triangle and the signal generator.
void BM_RenderSampleGroups(benchmark::State& state) {
  kvsim::Model model;
  std::vector<uint8_t> groups(4 * size_t{MILLION_GROUPS});
  for (auto _ : state) {
    model.FillSamples(0, MILLION_GROUPS, 1, groups.data());
    benchmark::DoNotOptimize(groups.data());
  }
  state.SetItemsProcessed(state.iterations() * MILLION_GROUPS);
}
BENCHMARK(BM_RenderSampleGroups)->Unit(benchmark::kMillisecond);

// A whole USB readout through the device link in 512-byte blocks.
void BM_UsbReadout(benchmark::State& state) {
  simtest::SimHarness harness;
  simtest::UsbLink link;
  for (auto _ : state) {
    link.Write(simtest::ReadStartPacket(0));
    link.Write(simtest::ReadLengthPacket(2 * MILLION_GROUPS));
    link.Write({0x05, 0x00});
    auto data = link.ReadBlocks(4 * size_t{MILLION_GROUPS}, 512);
    if (!data) state.SkipWithError("a block read failed");
  }
  state.SetBytesProcessed(state.iterations() * 4 * int64_t{MILLION_GROUPS});
}
BENCHMARK(BM_UsbReadout)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole LAN readout at a line rate: achieved rate and lost datagrams.
void BM_LanReadout(benchmark::State& state) {
  kvsim::SimOptions options;
  options.line_rate = static_cast<double>(state.range(0)) * 1e6;
  simtest::SimHarness harness(options);
  simtest::UdpPeer peer(harness.udp_port());
  constexpr size_t DATAGRAMS = MILLION_GROUPS / 128;
  size_t lost = 0;
  for (auto _ : state) {
    for (const simtest::Bytes& p : {simtest::ReadStartPacket(0), simtest::ReadLengthPacket(2 * MILLION_GROUPS),
                                    simtest::Bytes{0x05, 0x00}}) {
      peer.Send(p);
    }
    size_t received = 0;
    while (received < DATAGRAMS && peer.Receive(std::chrono::milliseconds(200))) ++received;
    lost += DATAGRAMS - received;
  }
  state.SetBytesProcessed(state.iterations() * int64_t{DATAGRAMS} * 512);
  state.counters["lost_datagrams"] = static_cast<double>(lost);
  state.counters["line_rate_Mbit"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_LanReadout)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
