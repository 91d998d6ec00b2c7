// Captures that recover: datagrams lost on a LAN link are read again from
// the record the instrument keeps, and an instrument that restarts during a
// capture never yields a record taken with its power-on settings.
#include <chrono>
#include <cmath>
#include <thread>

#include "tests/libkvscope/layer_fixture.h"

namespace layertest {
namespace {

// The demo's capture (10240 samples of four channels, about 90 datagrams)
// at 1% datagram loss: every one of 20 succeeds.
TEST(Recovery, LanCapturesSurviveOnePercentLoss) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM, {"--drop-rate", "0.01", "--seed", "7"});
  Handle h = Open(AddressOf(Link::LAN, sim));
  ASSERT_TRUE(h);
  kv_settings s = Defaults();
  s.sample_rate_hz = 2e6;
  ASSERT_EQ(kv_set_settings(h.get(), &s, nullptr), KV_OK) << kv_last_error(h.get());
  uint32_t reread = 0;
  for (int run = 0; run < 20; ++run) {
    kv_record* r = nullptr;
    ASSERT_EQ(kv_capture(h.get(), &r), KV_OK) << "run " << run << ": " << kv_last_error(h.get());
    kv_record_info info = InfoOf(r);
    reread += info.attempts > 1;
    std::vector<float> v = Volts(r, 0);
    for (float volts : v) ASSERT_LE(std::fabs(volts), 2.2f) << "run " << run;
    kv_record_free(r);
  }
  EXPECT_GT(reread, 0u) << "no capture lost a datagram: the loss was not exercised";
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
