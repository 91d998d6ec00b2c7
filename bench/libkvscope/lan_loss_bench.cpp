// Captures over a faulty LAN link at 100 Mbit/s: kvsim in this process
// drops, doubles or reorders a share of its datagrams. Records of 10,240,
// 102,400 and 1,048,576 samples of four channels are captured through the
// layer, which mends lost datagrams; each is checked against the first
// lossless capture of channel 1 (kvsim's sine, whose period the rate
// divides; the triangle's period is two of the sine's, so a long record may
// find it either way up). Prints per length and fault the captures that succeeded, those
// that came back wrong (must be none), the median time against the lossless
// one, and whether the targets hold:
//   1% loss: every capture succeeds, median at most 1.1x the lossless one;
//   5% loss: at least 99% succeed, median at most 1.5x;
//   20% loss: every capture ends within its time-out (success or KV_ERR_DATA),
//     the layer's lan_timeout_s (1 s) plus three times the lossless capture.
// The raw export (dsoLANGetData, no retry) is tried on the shortest record
// for contrast.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "KVLANDll.h"
#include "kvscope.h"
#include "bench/libkvscope/sim_in_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t LENGTHS[] = {10240, 102400, 1048576};
constexpr double LAN_TIMEOUT_S = 1.0;

struct FaultCase {
  const char* name;
  kvsim::Faults faults;
  double max_ratio;        // median against the lossless median; 0: no target
  double min_success;      // share that must succeed
};

kvsim::Faults Faults(double drop, double dup = 0, double reorder = 0) {
  kvsim::Faults f;
  f.drop_rate = drop;
  f.dup_rate = dup;
  f.reorder_rate = reorder;
  return f;
}

const FaultCase CASES[] = {
    {"lossless", Faults(0), 0, 1.0},
    {"1% loss", Faults(0.01), 1.1, 1.0},
    {"5% loss", Faults(0.05), 1.5, 0.99},
    {"20% loss", Faults(0.20), 0, 0},
    {"1% dup + 1% reorder", Faults(0, 0.01, 0.01), 0, 1.0},
    {"5% loss+dup+reorder", Faults(0.05, 0.05, 0.05), 0, 0.99},
};

int Runs(uint32_t length) { return length >= 1048576 ? 5 : length >= 102400 ? 10 : 30; }

struct Tally {
  int succeeded = 0;
  int wrong = 0;
  int runs = 0;
  std::vector<double> seconds;  // every capture, success or not
  double Median() {
    if (seconds.empty()) return 0;
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
  }
  double Longest() const { return seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end()); }
};

kv_instrument* OpenConfigured(const std::string& address, uint32_t length) {
  kv_open_options options{};
  options.size = sizeof options;
  kv_open_options_init(&options);
  options.lan_timeout_s = LAN_TIMEOUT_S;
  kv_instrument* h = nullptr;
  if (kv_open_with(address.c_str(), &options, &h) != KV_OK) return nullptr;
  kv_settings s{};
  s.size = sizeof s;
  kv_settings_init(&s);
  s.sample_rate_hz = 2e6;
  s.record_length = length;
  if (kv_set_settings(h, &s, nullptr) == KV_OK) return h;
  kv_close(h);
  return nullptr;
}

std::vector<uint16_t> Sine(const kv_record* r, uint32_t length) {
  std::vector<uint16_t> codes(length);
  kv_record_codes(r, 0, 0, length, codes.data());
  return codes;
}

Tally Layer(const std::string& address, uint32_t length, std::vector<uint16_t>* reference) {
  Tally t;
  kv_instrument* h = OpenConfigured(address, length);
  if (h == nullptr) return t;
  for (int run = 0; run < Runs(length); ++run) {
    ++t.runs;
    kv_record* r = nullptr;
    auto start = Clock::now();
    int status = kv_capture(h, &r);
    t.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (status != KV_OK) continue;
    std::vector<uint16_t> codes = Sine(r, length);
    kv_record_free(r);
    if (reference->empty()) *reference = codes;
    if (codes == *reference) {
      ++t.succeeded;
    } else {
      ++t.wrong;
    }
  }
  kv_close(h);
  return t;
}

// The shortest record through the raw export, one readout per capture.
int RawSucceeded(const std::string& address, uint16_t port, int runs) {
  kv_instrument* h = OpenConfigured(address, LENGTHS[0]);
  if (h == nullptr) return 0;
  kv_close(h);
  if (dsoLANInit(0, "127.0.0.1", port) == 0) return 0;
  std::vector<uint16_t> codes(4 * LENGTHS[0]);
  uint16_t* c = codes.data();
  int succeeded = 0;
  for (int run = 0; run < runs; ++run) {
    dsoLANStartCollectData(0);
    dsoLANStartTrigger(0);
    auto deadline = Clock::now() + std::chrono::seconds(2);
    while (dsoLANGetPackState(0) == 0 && Clock::now() < deadline) {
    }
    ReadControl control{};
    control.ChannelMask = 0xF;
    control.TimeBaseIndex = 18;
    control.TriggerPosition = 50;
    control.ReadLength = LENGTHS[0];
    succeeded += dsoLANGetData(0, c, c + LENGTHS[0], c + 2 * LENGTHS[0], c + 3 * LENGTHS[0], &control) != 0;
  }
  dsoLANClose(0);
  return succeeded;
}

}  // namespace

int main() {
  bool all_met = true;
  for (uint32_t length : LENGTHS) {
    std::vector<uint16_t> reference;
    double lossless = 0;
    for (const FaultCase& c : CASES) {
      kvbench::SimInProcess instrument(c.faults);
      if (!instrument.ready()) {
        std::printf("kvsim did not start\n");
        return 1;
      }
      Tally t = Layer(instrument.lan_address(), length, &reference);
      double median = t.Median();
      if (lossless == 0) lossless = median;
      double ratio = lossless > 0 ? median / lossless : 0;
      double share = t.runs ? static_cast<double>(t.succeeded) / t.runs : 0;
      double limit = LAN_TIMEOUT_S + 3 * lossless;
      bool met = t.wrong == 0 && share >= c.min_success && (c.max_ratio == 0 || ratio <= c.max_ratio) &&
                 t.Longest() <= limit;
      all_met = all_met && met;
      std::printf("%8u samples, %-20s %2d of %2d succeeded, %d wrong; median %.3f s (%.2fx lossless%s), "
                  "longest %.3f s (limit %.2f s): %s\n",
                  length, c.name, t.succeeded, t.runs, t.wrong, median, ratio,
                  c.max_ratio > 0 ? (", target " + std::to_string(c.max_ratio).substr(0, 3) + "x").c_str() : "",
                  t.Longest(), limit, met ? "met" : "NOT MET");
      if (length == LENGTHS[0] && c.faults.drop_rate > 0) {
        std::printf("%8s          raw dsoLANGetData, one readout: %d of %d succeeded\n", "",
                    RawSucceeded(instrument.lan_address(), instrument.port(), 20), 20);
      }
      std::fflush(stdout);
    }
  }
  std::printf("lan_loss_bench: targets %s\n", all_met ? "met" : "NOT MET");
  return 0;
}
