// Captures over a lossy LAN link: kvsim in this process drops a share of
// its datagrams; the demo's capture (10,240 samples of four channels, about
// 90 datagrams) is taken RUNS times through the layer, which reads a record
// that lost datagrams again, and through the raw exports read at most three
// times (a readout and two retries), as a plain caller does. Prints the
// share that succeeded and the readouts they took, per drop rate.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "KVLANDll.h"
#include "kvscope.h"
#include "bench/libkvscope/sim_in_process.h"

namespace {

constexpr int RUNS = 40;
constexpr uint32_t SAMPLES = 10240;
constexpr int RAW_READOUTS = 3;
constexpr double DROP_RATES[] = {0.01, 0.05};

struct Tally {
  int succeeded = 0;
  unsigned readouts = 0;
  double seconds = 0;
};

// The layer's handle on `address`, set for the demo's capture; null when it does not open.
kv_instrument* OpenConfigured(const std::string& address) {
  kv_instrument* h = nullptr;
  if (kv_open(address.c_str(), &h) != KV_OK) return nullptr;
  kv_settings s{};
  s.size = sizeof s;
  kv_settings_init(&s);
  s.sample_rate_hz = 2e6;
  if (kv_set_settings(h, &s, nullptr) == KV_OK) return h;
  kv_close(h);
  return nullptr;
}

Tally Layer(const std::string& address) {
  Tally t;
  kv_instrument* h = OpenConfigured(address);
  if (h == nullptr) return t;
  {
    auto start = std::chrono::steady_clock::now();
    for (int run = 0; run < RUNS; ++run) {
      kv_record* r = nullptr;
      if (kv_capture(h, &r) != KV_OK) continue;
      kv_record_info info{};
      info.size = sizeof info;
      kv_record_info_get(r, &info);
      ++t.succeeded;
      t.readouts += info.attempts;
      kv_record_free(r);
    }
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  kv_close(h);
  return t;
}

// The same record through the raw exports: the layer has configured the
// instrument; start, poll, and up to RAW_READOUTS readouts.
Tally Raw(const std::string& address, uint16_t port) {
  Tally t;
  kv_instrument* h = OpenConfigured(address);
  if (h == nullptr) return t;
  kv_close(h);
  if (dsoLANInit(0, "127.0.0.1", port) == 0) return t;
  std::vector<uint16_t> codes(4 * SAMPLES);
  uint16_t* c = codes.data();
  for (int run = 0; run < RUNS; ++run) {
    dsoLANStartCollectData(0);
    dsoLANStartTrigger(0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (dsoLANGetPackState(0) == 0 && std::chrono::steady_clock::now() < deadline) {
    }
    ReadControl control{};
    control.ChannelMask = 0xF;
    control.TimeBaseIndex = 18;
    control.TriggerPosition = 50;
    control.ReadLength = SAMPLES;
    for (int readout = 1; readout <= RAW_READOUTS; ++readout) {
      ++t.readouts;
      if (dsoLANGetData(0, c, c + SAMPLES, c + 2 * SAMPLES, c + 3 * SAMPLES, &control) != 0) {
        ++t.succeeded;
        break;
      }
    }
  }
  dsoLANClose(0);
  return t;
}

}  // namespace

int main() {
  for (double rate : DROP_RATES) {
    kvbench::SimInProcess instrument(rate);
    if (!instrument.ready()) {
      std::printf("kvsim did not start\n");
      return 1;
    }
    std::string address = instrument.lan_address();
    Tally raw = Raw(address, instrument.port());
    Tally layer = Layer(address);
    std::printf("drop %.0f%%: raw exports (3 readouts at most) %d of %d succeeded; "
                "layer %d of %d succeeded, %.1f readouts each, %.2f s a capture\n",
                rate * 100, raw.succeeded, RUNS, layer.succeeded, RUNS,
                layer.succeeded ? static_cast<double>(layer.readouts) / RUNS : 0.0, layer.seconds / RUNS);
  }
  return 0;
}
