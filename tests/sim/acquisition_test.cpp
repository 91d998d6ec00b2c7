// The acquisition state machine, the trigger and the read path, driven by
// command packets on the model.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "base/le_bytes.h"
#include "sim/model.h"
#include "tests/sim/sim_harness.h"

namespace {

using simtest::Bytes;

// A model driven the way the front ends drive it.
struct Driver {
  explicit Driver(kvsim::ModelConfig config = {}) : model(config) {}

  kvsim::CommandResult Send(const Bytes& packet) {
    kvsim::CommandResult result = model.Command(packet.data(), packet.size());
    EXPECT_TRUE(result.accepted) << std::hex << int(packet[0]);
    return result;
  }
  uint8_t Status() { return Send({0x06, 0x00}).block[0]; }
  uint32_t TriggerAddress() { return kv::GetLE24(Send({0x17, 0x00}).block.data()); }
  kvsim::SampleRun Read() { return Send({0x05, 0x00}).samples; }
  // Runs a script of command codes in hex, "roll", "unroll" and "poll";
  // returns the status bytes the polls saw.
  std::vector<uint8_t> Run(const std::vector<std::string>& script) {
    std::vector<uint8_t> seen;
    for (const std::string& step : script) {
      if (step == "poll") {
        seen.push_back(Status());
      } else if (step == "roll" || step == "unroll") {
        Send({0x19, 0x00, static_cast<uint8_t>(step == "roll"), 0x00});
      } else {
        Send({static_cast<uint8_t>(std::stoi(step, nullptr, 16)), 0x00});
      }
    }
    return seen;
  }
  std::vector<uint8_t> Channel(unsigned channel, int64_t first, size_t count) {
    std::vector<uint8_t> bytes(count);
    model.memory().RenderChannel(channel, kvsim::Instants{first, count, 0.0}, bytes.data());
    return bytes;
  }

  kvsim::Model model;
};

TEST(Acquisition, StatesAdvanceOneStageForEachStatusQuery) {
  struct Case {
    const char* what;
    std::vector<std::string> script;
    std::vector<uint8_t> statuses;
  } cases[] = {
      {"power-up", {"poll", "poll"}, {0x10, 0x10}},
      {"memory init", {"18", "poll", "poll"}, {0x00, 0x10}},
      {"start without arming", {"03", "poll", "poll", "poll"}, {0x11, 0x11, 0x11}},
      {"start and arm", {"03", "04", "poll", "poll", "poll", "poll", "poll"}, {0x11, 0x12, 0x13, 0x1C, 0x1C}},
      {"arm alone starts a record", {"04", "poll", "poll", "poll", "poll"}, {0x11, 0x12, 0x13, 0x1C}},
      {"force", {"03", "02", "poll", "poll", "poll"}, {0x11, 0x12, 0x13}},
      {"a new start clears the pack bit",
       {"03", "04", "poll", "poll", "poll", "poll", "03", "poll"},
       {0x11, 0x12, 0x13, 0x1C, 0x11}},
      {"roll", {"roll", "poll", "03", "04", "poll", "unroll", "poll"}, {0x15, 0x15, 0x10}},
  };
  for (const Case& c : cases) {
    Driver driver;
    EXPECT_EQ(driver.Run(c.script), c.statuses) << c.what;
  }
}

TEST(Acquisition, UnreachableLevelOrExternalSourceWaitsForForce) {
  struct Case {
    const char* what;
    Bytes setup;
  } cases[] = {
      // The 2 V sine at 1 V/div reaches count 178 at most.
      {"level above the signal", simtest::TriggerLevelPacket(250)},
      {"source that is not a channel", simtest::ConfigPacket(0, 0x272055, 0x36D9)},
  };
  for (const Case& c : cases) {
    Driver driver;
    driver.Send(c.setup);
    EXPECT_EQ(driver.Run({"03", "04", "poll", "poll", "poll", "poll"}), (std::vector<uint8_t>{0x11, 0x12, 0x12, 0x12}))
        << c.what;
    EXPECT_EQ(driver.Run({"02", "poll", "poll", "poll"}), (std::vector<uint8_t>{0x12, 0x13, 0x1C})) << c.what;
  }
}

TEST(Acquisition, TriggerSampleCrossesTheLevelAfterThePreTriggerSamples) {
  struct Case {
    unsigned count;
    bool falling;
  } cases[] = {{128, false}, {128, true}, {160, false}, {100, true}, {177, false}};
  for (const Case& c : cases) {
    Driver driver;
    driver.Send(simtest::TriggerLengthPacket(5000, 3000));
    driver.Send(simtest::TriggerLevelPacket(c.count));
    Bytes mode(10, 0);
    mode[0] = 0x0C;
    mode[2] = c.falling ? 0x04 : 0x00;
    driver.Send(mode);
    for (int record = 0; record < 2; ++record) {
      int64_t start = driver.model.acquisition().write_position();
      driver.Run({"03", "04", "poll", "poll", "poll", "poll"});
      ASSERT_EQ(driver.Status(), 0x1C);
      int64_t trigger = *driver.model.acquisition().trigger();
      EXPECT_GE(trigger, start + 5000);
      std::vector<uint8_t> around = driver.Channel(0, trigger - 1, 2);
      if (c.falling) {
        EXPECT_TRUE(around[0] > c.count && around[1] <= c.count) << int(around[0]) << " " << int(around[1]);
      } else {
        EXPECT_TRUE(around[0] < c.count && around[1] >= c.count) << int(around[0]) << " " << int(around[1]);
      }
      EXPECT_EQ(driver.TriggerAddress(), static_cast<uint32_t>(trigger - 512) & 0xFFFFFF);
      EXPECT_EQ(driver.model.acquisition().write_position(), trigger + 3000);
    }
  }
}

TEST(Acquisition, ReadPointerContinuesAcrossSampleRequests) {
  Driver driver;
  driver.Run({"03", "04", "poll", "poll", "poll", "poll"});
  uint32_t address = driver.TriggerAddress();
  int64_t trigger = *driver.model.acquisition().trigger();
  driver.Send(simtest::ReadStartPacket((address + 512) & 0xFFFFFF));
  driver.Send(simtest::ReadLengthPacket(256));
  kvsim::SampleRun first = driver.Read();
  EXPECT_EQ(first.first, trigger);
  EXPECT_EQ(first.groups, 128u);
  EXPECT_EQ(driver.Read().first, trigger + 128);
  driver.Send(simtest::ReadLengthPacket(2049));  // odd units: whole groups only
  kvsim::SampleRun third = driver.Read();
  EXPECT_EQ(third.first, trigger + 256);
  EXPECT_EQ(third.groups, 1024u);
  EXPECT_EQ(driver.Read().first, trigger + 256 + 1024);
}

TEST(Acquisition, ReadStartWrapsToTheSamplesBeforeTheRecord) {
  // The first record triggers near address 0: a start before it wraps to the
  // top of the memory and must still name the samples just before.
  Driver driver;
  driver.Run({"03", "04", "poll", "poll", "poll", "poll"});
  uint32_t address = driver.TriggerAddress();
  int64_t trigger = *driver.model.acquisition().trigger();
  ASSERT_LT(address, 100000u);
  driver.Send(simtest::ReadStartPacket((address - 200000) & 0xFFFFFF));
  driver.Send(simtest::ReadLengthPacket(2));
  EXPECT_EQ(driver.Read().first, trigger - 512 - 200000);
}

TEST(Acquisition, LiveReadsAreReadyWhenTheirSamplesAreTaken) {
  // A scan (started, not armed) and a roll sample in real time: a read is
  // ready when its last group has been taken, counted from the start at the
  // time base's rate; a read of samples already in memory, or of a frozen
  // record, is ready at once. Step 26: 5 kSa/s, 128 groups in 25.6 ms.
  using std::chrono::steady_clock;
  struct Case {
    const char* what;
    std::vector<std::string> script;
    bool paced;
  } cases[] = {
      {"scan", {"03"}, true},
      {"roll", {"roll", "03"}, true},
      {"complete record", {"03", "04", "poll", "poll", "poll", "poll"}, false},
  };
  for (const Case& c : cases) {
    Driver driver;
    driver.Send(simtest::SampleRatePacket(26, 0));
    auto before = steady_clock::now();
    driver.Run(c.script);
    auto after = steady_clock::now();
    int64_t now = driver.model.acquisition().CurrentSample();
    driver.Send(simtest::ReadStartPacket((driver.TriggerAddress() + 512) & 0xFFFFFF));
    driver.Send(simtest::ReadLengthPacket(256));
    kvsim::SampleRun chunks[2] = {driver.Read(), driver.Read()};
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(std::string(c.what) + " chunk " + std::to_string(k));
      if (!c.paced) {
        EXPECT_EQ(kvsim::ReadHold(chunks[k], before), steady_clock::duration::zero());
        continue;
      }
      EXPECT_EQ(chunks[k].first, now + 128 * k);
      auto taken = std::chrono::microseconds(25600 * (k + 1));
      auto slack = std::chrono::microseconds(100);  // the step's rate is not exactly 5 kSa/s
      EXPECT_GE(chunks[k].ready, before + taken - slack);
      EXPECT_LE(chunks[k].ready, after + taken + slack);
    }
  }
  // Samples from before the start are in memory already.
  Driver scan;
  scan.Run({"03"});
  scan.Send(simtest::ReadStartPacket((scan.TriggerAddress() - 4096) & 0xFFFFFF));
  scan.Send(simtest::ReadLengthPacket(256));
  EXPECT_LE(scan.Read().ready, steady_clock::now());
}

TEST(Acquisition, SlowStepNeverHoldsAReadPastTheLimit) {
  // Step 37: 128 groups take far longer than any link time-out; the read is
  // held READ_HOLD_LIMIT at most, then served ahead of real time.
  Driver driver;
  driver.Send(simtest::SampleRatePacket(37, 0));
  driver.Run({"03"});
  driver.Send(simtest::ReadStartPacket((driver.TriggerAddress() + 512) & 0xFFFFFF));
  driver.Send(simtest::ReadLengthPacket(256));
  kvsim::SampleRun run = driver.Read();
  auto now = std::chrono::steady_clock::now();
  ASSERT_GT(run.ready - now, std::chrono::seconds(1)) << "the chunk is not taken yet";
  EXPECT_EQ(kvsim::ReadHold(run, now), kvsim::READ_HOLD_LIMIT);
  EXPECT_LT(kvsim::READ_HOLD_LIMIT, std::chrono::milliseconds(100)) << "below the LAN reply wait";
}

TEST(Acquisition, RollRunTooLongForTheClockIsHeldNotServedAtOnce) {
  // The slowest counter and the longest reads put the third run's completion
  // beyond what the clock counts in nanoseconds; it must still lie ahead.
  Driver driver;
  driver.Send({0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00});
  driver.Run({"roll"});
  driver.Send(simtest::ReadLengthPacket(0xFFFFFFFF));
  driver.Read();
  driver.Read();
  kvsim::SampleRun far = driver.Read();
  EXPECT_EQ(kvsim::ReadHold(far, std::chrono::steady_clock::now()), kvsim::READ_HOLD_LIMIT);
}

TEST(Acquisition, SampleRatesFollowTheTimeBaseSteps) {
  // Converters at 1 GHz / (1 - counter): from step 11 on each slower step
  // divides the rate by 2 or 2.5 (the 1-2-5 sequence of time bases), and the
  // high-rate rows of the slow range sample four times faster.
  auto interval = [](uint16_t time_base, uint32_t high_rate) {
    Driver driver;
    driver.Send(simtest::SampleRatePacket(time_base, high_rate));
    EXPECT_DOUBLE_EQ(driver.model.memory().timeline().interval(), driver.model.SampleInterval());
    return driver.model.SampleInterval();
  };
  EXPECT_DOUBLE_EQ(interval(0, 0), 2e-9);
  EXPECT_DOUBLE_EQ(interval(simtest::TEN_MEGASAMPLES, 0), 100e-9);
  for (uint16_t step = 12; step <= 31; ++step) {
    double ratio = interval(step, 0) / interval(step - 1, 0);
    EXPECT_TRUE(std::fabs(ratio - 2.0) < 0.01 || std::fabs(ratio - 2.5) < 0.01) << step << ": " << ratio;
  }
  for (uint16_t step = 24; step <= 31; ++step) {
    EXPECT_NEAR(interval(step, 0) / interval(step, 1), 4.0, 0.01) << step;
  }
  EXPECT_DOUBLE_EQ(interval(40, 5), 1e-9) << "a counter past the table is at least one converter clock";
}

TEST(Acquisition, CounterCountsHalfTheTriggerChannelFrequency) {
  auto counter = [](Driver& d) { return kv::GetLE32(d.Send({0x0A, 0x00}).block.data()); };
  Driver driver;
  EXPECT_EQ(counter(driver), 500u);  // channel 0: 1 kHz
  driver.Send({0x10, 0x00, 0x03, 0x00});
  EXPECT_EQ(counter(driver), 0u);
  driver.Send({0x10, 0x00, 0x01, 0x00});
  EXPECT_EQ(counter(driver), 500u);
  driver.Send(simtest::ConfigPacket(0, 0x278055, 0x36D9));  // trigger on channel 2: 500 Hz
  EXPECT_EQ(counter(driver), 250u);
  driver.Send(simtest::ConfigPacket(0, 0x272055, 0x36D9));  // not a channel
  EXPECT_EQ(counter(driver), 0u);
}

TEST(Acquisition, SettingsPacketsAreKeptAsTheyCame) {
  Driver driver;
  driver.Send({0x0D, 0x0F, 0x03, 0x00});
  driver.Send({0x1A, 0x00, 0x61, 0x79, 0xFE, 0x0F, 0x01, 0x00, 0x00, 0x00});
  driver.Send({0x0C, 0x00, 0xC4, 0x0B, 0x78, 0x56, 0x34, 0x12, 0xFF, 0x03});
  const kvsim::StoredSettings& s = driver.model.settings();
  EXPECT_EQ(s.buffer_code, 3);
  EXPECT_EQ(s.peak_counter, 0x0FFE7961u);
  EXPECT_TRUE(s.peak_detect);
  EXPECT_TRUE(s.trigger_mode.output);
  EXPECT_EQ(s.trigger_mode.condition, 2);
  EXPECT_EQ(s.trigger_mode.type, 0);
  EXPECT_TRUE(s.trigger_mode.falling);
  EXPECT_EQ(s.trigger_mode.selector, 5);
  EXPECT_TRUE(s.trigger_mode.flag);
  EXPECT_EQ(s.trigger_mode.count, 0x02345678u);
  EXPECT_EQ(s.trigger_mode.value, 0x3FF);
}

TEST(Acquisition, UnknownCodesAndWrongLengthsAreRefused) {
  kvsim::Model model;
  const Bytes refused[] = {{}, {0x01, 0x00}, {0x77, 0x00}, {0x06}, {0x06, 0x00, 0x00}, {0x12, 0x00},
                           {0x36, 0x00, 0x00, 0x00}, {0x1C, 0x00}, {0x23}};
  for (const Bytes& packet : refused) {
    EXPECT_FALSE(model.Command(packet.data(), packet.size()).accepted) << packet.size();
  }
}

}  // namespace
