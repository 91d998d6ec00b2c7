// Captures that recover: datagrams lost, doubled or reordered on a LAN link
// are read again from the record the instrument keeps, and an instrument that restarts during a
// capture never yields a record taken with its power-on settings.
#include <chrono>
#include <cmath>
#include <thread>

#include "tests/libkvscope/layer_fixture.h"

namespace layertest {
namespace {

// Codes of channels 1 and 3 (kvsim's sine and triangle, whose periods the
// sample rate divides, so every triggered record of them is the same; the
// square's edges fall on samples and may read either side).
std::vector<uint16_t> Codes(const kv_record* r) {
  uint64_t length = InfoOf(r).length;
  std::vector<uint16_t> codes(2 * length);
  EXPECT_EQ(kv_record_codes(r, 0, 0, length, codes.data()), KV_OK);
  EXPECT_EQ(kv_record_codes(r, 2, 0, length, codes.data() + length), KV_OK);
  return codes;
}

std::vector<uint16_t> CaptureCodes(kv_instrument* h, uint32_t length, std::string* error) {
  kv_settings s = Defaults();
  s.sample_rate_hz = 2e6;
  s.record_length = length;
  if (kv_set_settings(h, &s, nullptr) != KV_OK) return {};
  kv_record* r = nullptr;
  if (int status = kv_capture(h, &r); status != KV_OK) {
    *error = kv_last_error(h);
    return {};
  }
  std::vector<uint16_t> codes = Codes(r);
  kv_record_free(r);
  return codes;
}

// Captures over a link that loses, doubles or reorders datagrams are the
// captures of a clean link, sample for sample: the demo's length (about 90
// datagrams) ten times and a long record (about 800) once per fault.
TEST(Recovery, LanCapturesOverFaultyLinksEqualCleanOnes) {
  kvtest::KvsimProcess clean(KVSIM_PROGRAM, {"--seed", "7"});
  Handle reference = Open(AddressOf(Link::LAN, clean));
  ASSERT_TRUE(reference);
  std::string error;
  const std::vector<uint16_t> short_record = CaptureCodes(reference.get(), 10240, &error);
  const std::vector<uint16_t> long_record = CaptureCodes(reference.get(), 102400, &error);
  ASSERT_FALSE(short_record.empty() || long_record.empty()) << error;
  const std::vector<std::vector<std::string>> faults = {
      {"--drop-rate", "0.01"}, {"--drop-rate", "0.05"}, {"--dup-rate", "0.05"},
      {"--reorder-rate", "0.05"}};
  for (const auto& fault : faults) {
    std::vector<std::string> arguments = {"--seed", "7"};
    arguments.insert(arguments.end(), fault.begin(), fault.end());
    kvtest::KvsimProcess sim(KVSIM_PROGRAM, arguments);
    Handle h = Open(AddressOf(Link::LAN, sim) + "/1");  // slot 0 holds the reference
    ASSERT_TRUE(h) << fault[0];
    for (int run = 0; run < 10; ++run) {
      ASSERT_EQ(CaptureCodes(h.get(), 10240, &error), short_record) << fault[0] << " " << fault[1]
                                                                    << " run " << run << ": " << error;
    }
    ASSERT_EQ(CaptureCodes(h.get(), 102400, &error), long_record) << fault[0] << " " << fault[1]
                                                                  << ": " << error;
  }
}

// Triggered LAN records of noisy inputs pass the layer's trigger check on
// every source channel and either edge: the record shows the crossing the
// instrument triggered on, and none is refused or forced.
TEST(Recovery, LanTriggeredRecordsOfNoisySignalsShowTheirTrigger) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM, {"--seed", "3", "--ch1", "sine:1k:2+noise:0:0.2",
                                           "--ch2", "square:2k:1+noise:0:0.1", "--ch3",
                                           "triangle:500:1.5+noise:0:0.3", "--ch4", "sine:5k:1+noise:0:0.1"});
  Handle h = Open(AddressOf(Link::LAN, sim));
  ASSERT_TRUE(h);
  for (int source = 0; source < 4; ++source) {
    for (int edge : {KV_EDGE_RISING, KV_EDGE_FALLING}) {
      SCOPED_TRACE(testing::Message() << "CH" << source + 1 << " edge " << edge);
      kv_settings s = Defaults();
      s.sample_rate_hz = 2e6;
      s.record_length = 10240;
      s.trigger_source = source;
      s.trigger_edge = edge;
      s.trigger_level_v = 0.1;
      s.sweep = KV_SWEEP_NORMAL;
      ASSERT_EQ(kv_set_settings(h.get(), &s, nullptr), KV_OK) << kv_last_error(h.get());
      for (int run = 0; run < 3; ++run) {
        kv_record* r = nullptr;
        ASSERT_EQ(kv_capture(h.get(), &r), KV_OK) << kv_last_error(h.get());
        EXPECT_FALSE(InfoOf(r).forced);
        kv_record_free(r);
      }
    }
  }
}

int CountSamples(void* user, const kv_chunk* chunk) {
  *static_cast<uint64_t*>(user) += chunk->count;
  return 0;
}

// Roll and scan over a link that loses and reorders datagrams: every chunk
// is read again until it is whole, so the stream has no gaps.
TEST(Recovery, LanStreamsOverAFaultyLinkHaveNoGaps) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM, {"--drop-rate", "0.05", "--reorder-rate", "0.05", "--seed", "7"});
  Handle h = Open(AddressOf(Link::LAN, sim));
  ASSERT_TRUE(h);
  kv_settings s = Defaults();
  s.sample_rate_hz = 5000;  // 1250 samples a second
  ASSERT_EQ(kv_set_settings(h.get(), &s, nullptr), KV_OK) << kv_last_error(h.get());
  for (int kind : {KV_STREAM_ROLL, KV_STREAM_SCAN}) {
    uint64_t samples = 0;
    kv_stream_stats stats{};
    stats.size = sizeof stats;
    ASSERT_EQ(kv_stream(h.get(), kind, 700, CountSamples, &samples, nullptr, &stats), KV_OK)
        << kind << ": " << kv_last_error(h.get());
    EXPECT_EQ(samples, 700u) << kind;
    EXPECT_EQ(stats.gaps, 0u) << kind;
  }
}

// The instrument restarts (a new kvsim on the same port) while the layer
// waits for a trigger that cannot come. The capture that follows is taken
// with the settings asked for, not the power-on ones: CH1's 2 V sine spans
// 4 V at the asked 2 V/div.
TEST(Recovery, RestartDuringACaptureDoesNotYieldPowerOnSettings) {
  auto first = std::make_unique<kvtest::KvsimProcess>(KVSIM_PROGRAM);
  uint16_t port = first->udp_port();
  std::string address = AddressOf(Link::LAN, *first);
  Handle h = Open(address);
  ASSERT_TRUE(h);
  kv_settings s = Defaults();
  s.sample_rate_hz = 2e6;
  for (auto& c : s.channel) c.volts_per_div = 2;
  s.trigger_level_v = 9;  // never reached: the capture waits, then forces
  s.trigger_timeout_s = 1.5;
  ASSERT_EQ(kv_set_settings(h.get(), &s, nullptr), KV_OK) << kv_last_error(h.get());
  std::unique_ptr<kvtest::KvsimProcess> second;
  std::thread restart([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first->Stop();
    second = std::make_unique<kvtest::KvsimProcess>(
        KVSIM_PROGRAM, std::vector<std::string>{"--port", std::to_string(port)});
  });
  kv_record* raw = nullptr;
  int status = kv_capture(h.get(), &raw);
  restart.join();
  ASSERT_EQ(status, KV_OK) << kv_last_error(h.get());
  Record r(raw);
  kv_measurements m{};
  m.size = sizeof m;
  ASSERT_EQ(kv_measure(r.get(), 0, &m), KV_OK);
  EXPECT_NEAR(m.vpp, 4.0, 0.4);
  EXPECT_DOUBLE_EQ(InfoOf(r.get()).volts_per_div[0], 2.0);
}

}  // namespace
}  // namespace layertest
