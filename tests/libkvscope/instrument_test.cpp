// Opening, identity, state and errors of an instrument through the layer:
// missing and vanished instruments, the lock every program respects, roll
// mode left behind by another program, force and abort, and settings in
// units chosen to the nearest step.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cmath>
#include <future>
#include <thread>

#include "KVHardDll.h"
#include "tests/support/scoped_env.h"
#include "tests/libkvscope/layer_fixture.h"

namespace layertest {
namespace {

using Clock = std::chrono::steady_clock;

class InstrumentTest : public ::testing::TestWithParam<Link> {
 protected:
  std::string Address() const { return AddressOf(GetParam(), sim_); }
  kvtest::KvsimProcess sim_{KVSIM_PROGRAM};
};

TEST_P(InstrumentTest, InfoNamesTheInstrument) {
  Handle h = Open(Address());
  ASSERT_TRUE(h);
  kv_info info{};
  info.size = sizeof info;
  ASSERT_EQ(kv_get_info(h.get(), &info), KV_OK) << kv_last_error(h.get());
  EXPECT_STREQ(info.link, LinkName(GetParam()));
  EXPECT_NE(info.fpga_version, 0u);
  if (GetParam() == Link::USB) {
    EXPECT_STREQ(info.address, "usb:0");
    EXPECT_STREQ(info.serial, "SIM00000");
  } else {
    EXPECT_EQ(std::string(info.address), Address() + "/0");
  }
  int state = -1;
  ASSERT_EQ(kv_get_state(h.get(), &state), KV_OK);
  EXPECT_NE(state, KV_STATE_ROLL);
}

// A vanished instrument is its own status on every call, never a value read as "idle" or 0.
// Over LAN it is frozen, not stopped: a stopped one frees its UDP port, which
// the kvsim of a test running beside this one may be given and then answer.
TEST_P(InstrumentTest, VanishedInstrumentIsGoneNotIdle) {
  Handle h = Open(Address());
  ASSERT_TRUE(h);
  struct Thaw {
    kvtest::KvsimProcess& sim;
    ~Thaw() { sim.Signal(SIGCONT); }
  } thaw{sim_};
  if (GetParam() == Link::USB) {
    sim_.Stop();
  } else {
    sim_.Freeze();
  }
  int state = 77;
  EXPECT_EQ(kv_get_state(h.get(), &state), KV_ERR_GONE);
  EXPECT_EQ(state, 77);
  kv_info info{};
  info.size = sizeof info;
  EXPECT_EQ(kv_get_info(h.get(), &info), KV_ERR_GONE);
  EXPECT_EQ(info.fpga_version, 0u);
  EXPECT_EQ(kv_dds_output(h.get(), 0), KV_ERR_GONE);
  kv_record* r = nullptr;
  EXPECT_EQ(kv_capture(h.get(), &r), KV_ERR_GONE);
  EXPECT_EQ(r, nullptr);
  std::string detail = kv_last_error(h.get());
  EXPECT_NE(detail.find(GetParam() == Link::USB ? "usb:0" : "lan:127.0.0.1"), std::string::npos) << detail;
}

// One program per instrument: a second open waits lock_wait_s and says busy.
TEST_P(InstrumentTest, SecondOpenIsBusyUntilTheFirstCloses) {
  Handle first = Open(Address());
  ASSERT_TRUE(first);
  kv_open_options options{};
  kv_open_options_init(&options);
  options.lock_wait_s = 0.2;
  // Another slot, so the lock and not the LAN library's slot table answers.
  std::string address = GetParam() == Link::USB ? Address() : Address() + "/1";
  kv_instrument* second = nullptr;
  auto start = Clock::now();
  EXPECT_EQ(kv_open_with(address.c_str(), &options, &second), KV_ERR_BUSY);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(second, nullptr);
  // The holder is named by its program and process id, and a server says where it serves it.
  std::string holder = "(pid " + std::to_string(getpid()) + ") is using the instrument";
  EXPECT_NE(std::string(kv_last_error(nullptr)).find(holder), std::string::npos) << kv_last_error(nullptr);
  ASSERT_EQ(kv_lock_reach(first.get(), "tcp:scope-host:5025"), KV_OK);
  EXPECT_EQ(kv_open_with(address.c_str(), &options, &second), KV_ERR_BUSY);
  EXPECT_NE(std::string(kv_last_error(nullptr)).find(holder + " (lock "), std::string::npos) << kv_last_error(nullptr);
  EXPECT_NE(std::string(kv_last_error(nullptr)).find("; it serves it: reach it through that program as tcp:scope-host:5025"),
            std::string::npos)
      << kv_last_error(nullptr);
  first.reset();
  ASSERT_EQ(kv_open_with(address.c_str(), &options, &second), KV_OK) << kv_last_error(nullptr);
  kv_close(second);
}

// Normal sweep with a level the signal never reaches: kv_force from another
// thread takes a forced record, kv_abort ends the wait.
TEST_P(InstrumentTest, ForceAndAbortAWaitingCapture) {
  Handle h = Open(Address());
  ASSERT_TRUE(h);
  kv_settings s = Defaults();
  s.channel[0].volts_per_div = 5;
  s.trigger_level_v = 20;  // 4 divisions up; the sine peaks at 2 V
  s.sweep = KV_SWEEP_NORMAL;
  s.sample_rate_hz = 2e6;
  ASSERT_EQ(kv_set_settings(h.get(), &s, nullptr), KV_OK) << kv_last_error(h.get());
  for (bool force : {true, false}) {
    SCOPED_TRACE(force ? "force" : "abort");
    auto waiting = std::async(std::launch::async, [&] {
      kv_record* r = nullptr;
      int status = kv_capture(h.get(), &r);
      return std::make_pair(status, Record(r));
    });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(force ? kv_force(h.get()) : kv_abort(h.get()), KV_OK);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto [status, record] = waiting.get();
    if (force) {
      ASSERT_EQ(status, KV_OK) << kv_last_error(h.get());
      EXPECT_TRUE(InfoOf(record.get()).forced);
    } else {
      EXPECT_EQ(status, KV_ERR_ABORTED);
      EXPECT_FALSE(record);
    }
  }
}

// kv_abort ends every capture called before it: one waiting for its trigger
// and one still waiting for the handle behind it. A capture called after the
// abort is not touched.
TEST_P(InstrumentTest, AbortReachesACaptureStillWaitingForTheHandle) {
  Handle h = Open(Address());
  ASSERT_TRUE(h);
  kv_settings s = Defaults();
  s.channel[0].volts_per_div = 5;
  s.trigger_level_v = 20;  // never reached: each capture waits until aborted
  s.sweep = KV_SWEEP_NORMAL;
  s.sample_rate_hz = 2e6;
  ASSERT_EQ(kv_set_settings(h.get(), &s, nullptr), KV_OK) << kv_last_error(h.get());
  auto capture = [&] {
    kv_record* r = nullptr;
    int status = kv_capture(h.get(), &r);
    kv_record_free(r);
    return status;
  };
  auto first = std::async(std::launch::async, capture);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto second = std::async(std::launch::async, capture);  // waits for the handle
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(kv_abort(h.get()), KV_OK);
  ASSERT_EQ(first.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(first.get(), KV_ERR_ABORTED);
  bool second_ended = second.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!second_ended) kv_abort(h.get());  // let the test end
  EXPECT_TRUE(second_ended) << "the abort was lost for the capture behind the first";
  EXPECT_EQ(second.get(), KV_ERR_ABORTED);

  s.sweep = KV_SWEEP_AUTO;
  s.trigger_timeout_s = 0.05;
  ASSERT_EQ(kv_set_settings(h.get(), &s, nullptr), KV_OK) << kv_last_error(h.get());
  ASSERT_EQ(kv_abort(h.get()), KV_OK);
  EXPECT_EQ(capture(), KV_OK) << "an abort before the call must not end it";
}

// An instrument a program left in roll mode comes back on the next open.
TEST(InstrumentRoll, OpenBringsBackAnInstrumentLeftInRollMode) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  ASSERT_EQ(dsoKVOpenRollMode(0), 1);
  ASSERT_EQ(dsoKVGetState(0) & 7, 5);
  Handle h = Open("usb:0");
  ASSERT_TRUE(h);
  int state = -1;
  ASSERT_EQ(kv_get_state(h.get(), &state), KV_OK);
  EXPECT_NE(state, KV_STATE_ROLL);
  kv_record* r = nullptr;
  ASSERT_EQ(kv_capture(h.get(), &r), KV_OK) << kv_last_error(h.get());
  kv_record_free(r);
}

// Locks live only in a folder that is ours alone: one that others may write
// is refused with a message, never used.
TEST(InstrumentLockFolder, RefusesAFolderOthersMayWrite) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  std::string runtime = sim.directory() + "/runtime";
  std::filesystem::create_directories(runtime + "/kvscope");
  std::filesystem::permissions(runtime + "/kvscope", std::filesystem::perms::all);
  kvtest::ScopedEnv no_devices("KV_DEVICE_DIR", (sim.directory() + "/none").c_str());
  kvtest::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.c_str());
  kv_instrument* h = nullptr;
  EXPECT_EQ(kv_open(AddressOf(Link::LAN, sim).c_str(), &h), KV_ERR_IO);
  std::string detail = kv_last_error(nullptr);
  EXPECT_NE(detail.find("refusing the lock folder"), std::string::npos) << detail;
  EXPECT_NE(detail.find("writable by group or others"), std::string::npos) << detail;
  EXPECT_FALSE(std::filesystem::exists(runtime + "/kvscope/lan-127.0.0.1-" + std::to_string(sim.udp_port()) + ".lock"));
  std::filesystem::permissions(runtime + "/kvscope", std::filesystem::perms::owner_all);
  ASSERT_EQ(kv_open(AddressOf(Link::LAN, sim).c_str(), &h), KV_OK) << kv_last_error(nullptr);
  kv_close(h);
}

TEST(InstrumentAddress, BadAndMissingAddresses) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  struct Case {
    const char* address;
    int status;
    const char* detail;
  };
  const Case CASES[] = {
      {"usb:5", KV_ERR_NOT_FOUND, "no instrument at usb:5"},
      {"usb:32", KV_ERR_ARGUMENT, "usb:N with N from 0 to 31"},
      {"usb:x", KV_ERR_ARGUMENT, "not an address"},
      {"lan:127.0.0.1", KV_ERR_ARGUMENT, "lan:HOST:PORT"},
      {"lan:127.0.0.1:5000/32", KV_ERR_ARGUMENT, "a slot of 0 to 31"},
      {"serial:0", KV_ERR_ARGUMENT, "usb:N, lan:HOST:PORT"},
      {"", KV_ERR_ARGUMENT, "not an address"},
  };
  for (const Case& c : CASES) {
    kv_instrument* h = nullptr;
    EXPECT_EQ(kv_open(c.address, &h), c.status) << c.address;
    EXPECT_EQ(h, nullptr);
    EXPECT_NE(std::string(kv_last_error(nullptr)).find(c.detail), std::string::npos)
        << c.address << ": " << kv_last_error(nullptr);
  }
  EXPECT_STREQ(kv_strerror(KV_ERR_GONE), "the instrument stopped answering");
  EXPECT_STREQ(kv_strerror(999), "an unknown status");
  EXPECT_STREQ(kv_version(), KV_VERSION_STRING);
  char list[64];
  size_t needed = 0;
  ASSERT_EQ(kv_list(list, sizeof list, &needed), KV_OK);
  EXPECT_STREQ(list, "usb:0");
  EXPECT_EQ(kv_list(list, 3, &needed), KV_ERR_BUFFER);
  EXPECT_EQ(needed, 6u);
  // A network browse is bounded: times outside 0..60 s are refused before any browse.
  for (double browse_s : {-1.0, 60.5, std::nan("")}) {
    EXPECT_EQ(kv_list_network(browse_s, list, sizeof list, &needed), KV_ERR_ARGUMENT) << browse_s;
    EXPECT_NE(std::string(kv_last_error(nullptr)).find("browse time"), std::string::npos) << browse_s;
  }
}

// Each physical value goes to the nearest step, and the chosen one is reported.
TEST(InstrumentSettings, NearestStepsAndRefusals) {
  kvtest::KvsimProcess sim(KVSIM_PROGRAM);
  Handle h = Open("usb:0");
  ASSERT_TRUE(h);
  struct Case {
    const char* what;
    void (*change)(kv_settings*);
    int status;
    double chosen_vdiv;  // of channel 0 when accepted
    const char* says;    // a refusal names the setting as users know it, CH1..CH4, with units
  };
  const Case CASES[] = {
      {"0.3 V/div", [](kv_settings* s) { s->channel[0].volts_per_div = 0.3; }, KV_OK, 0.2, ""},
      {"0.4 V/div", [](kv_settings* s) { s->channel[0].volts_per_div = 0.4; }, KV_OK, 0.5, ""},
      {"7 V/div", [](kv_settings* s) { s->channel[0].volts_per_div = 7; }, KV_OK, 5, ""},
      {"100 V/div", [](kv_settings* s) { s->channel[1].volts_per_div = 100; }, KV_ERR_RANGE, 0,
       "CH2 volts per division: 100 V/div is outside"},
      {"0 V/div", [](kv_settings* s) { s->channel[0].volts_per_div = 0; }, KV_ERR_RANGE, 0, "CH1 volts per division"},
      {"offset off screen", [](kv_settings* s) { s->channel[0].offset_v = 6; }, KV_ERR_RANGE, 0,
       "CH1 offset: 6 V is off the screen"},
      {"level off screen", [](kv_settings* s) { s->trigger_source = 1, s->trigger_level_v = 6; }, KV_ERR_RANGE, 0,
       "trigger level: 6 V is off the screen of CH2"},
      {"record 0", [](kv_settings* s) { s->record_length = 0; }, KV_ERR_RANGE, 0, "record length: 0 samples"},
      {"record 5M", [](kv_settings* s) { s->record_length = 5u << 20; }, KV_ERR_RANGE, 0, "record length"},
      {"position 101", [](kv_settings* s) { s->trigger_position = 101; }, KV_ERR_RANGE, 0, "trigger position: 101 %"},
      {"source 4", [](kv_settings* s) { s->trigger_source = 4; }, KV_ERR_RANGE, 0, "trigger source"},
      {"rate 1e12", [](kv_settings* s) { s->sample_rate_hz = 1e12; }, KV_ERR_RANGE, 0, "sample rate: 1e+12 Sa/s"},
      {"1000 s/div", [](kv_settings* s) { s->sample_rate_hz = 0, s->seconds_per_div = 1000; }, KV_ERR_RANGE, 0,
       "time per division: 1000 s/div is outside"},
      {"all off", [](kv_settings* s) { for (auto& c : s->channel) c.enabled = 0; }, KV_ERR_ARGUMENT, 0,
       "no channel is on"},
  };
  for (const Case& c : CASES) {
    kv_settings s = Defaults();
    c.change(&s);
    kv_settings chosen{};
    chosen.size = sizeof chosen;
    EXPECT_EQ(kv_set_settings(h.get(), &s, &chosen), c.status) << c.what << ": " << kv_last_error(h.get());
    if (c.status != KV_OK) {
      EXPECT_NE(std::string(kv_last_error(h.get())).find(c.says), std::string::npos) << kv_last_error(h.get());
    }
    // Nothing is written through `chosen` on a failure: its volts per division stays 0.
    EXPECT_DOUBLE_EQ(chosen.channel[0].volts_per_div, c.chosen_vdiv) << c.what;
  }
  kv_settings s = Defaults();
  s.sample_rate_hz = 1.9e6;
  s.trigger_level_v = 0.45;
  s.channel[0].offset_v = 0.33;
  kv_settings chosen{};
  chosen.size = sizeof chosen;
  ASSERT_EQ(kv_set_settings(h.get(), &s, &chosen), KV_OK);
  EXPECT_DOUBLE_EQ(chosen.sample_rate_hz, 2e6);
  EXPECT_DOUBLE_EQ(chosen.seconds_per_div, s.record_length / 2e6 / 10);
  EXPECT_DOUBLE_EQ(chosen.channel[0].offset_v, 0.32);  // 8 codes of 40 mV
  EXPECT_DOUBLE_EQ(chosen.trigger_level_v, 0.44);  // 11 codes above the channel's 0 V
  double rates[64];
  size_t count = 0;
  ASSERT_EQ(kv_sample_rate_steps(h.get(), rates, 64, &count), KV_OK);
  EXPECT_EQ(count, 23u);  // 38 steps, the 12 fastest at one rate, the 4 slowest at another
  for (size_t i = 1; i < count; ++i) EXPECT_LT(rates[i - 1], rates[i]);
  EXPECT_DOUBLE_EQ(rates[count - 1], 5e8);
}

INSTANTIATE_TEST_SUITE_P(Links, InstrumentTest, ::testing::Values(Link::USB, Link::LAN),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

}  // namespace
}  // namespace layertest
