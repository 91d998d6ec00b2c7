// dsoKVSetCHAndTrigger on the wire: switch query, one block read, the switch
// steps against the held word, and the final configuration packet.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KVHardDll.h"
#include "tests/support/test_device.h"
#include "tests/usb/command_log.h"

namespace {

using kvtest::Concat;
using kvtest::Lines;

// All channels on at step 0, flags 0, trigger source 0:
// ControlWord 0x27C055, SwitchWord 0x0003.
ChannelTriggerSettings AllOn() {
  ChannelTriggerSettings s{};
  for (uint32_t& on : s.ChannelOn) on = 1;
  return s;
}

// All on at steps 0, 3, 6, 1, trigger source 3:
// ControlWord 0x274056, SwitchWord 0x02C3.
ChannelTriggerSettings MixedSteps() {
  ChannelTriggerSettings s = AllOn();
  const uint16_t steps[4] = {0, 3, 6, 1};
  for (int c = 0; c < 4; ++c) s.VoltDivIndex[c] = steps[c];
  s.TriggerSource = 3;
  return s;
}

const std::string ALL_ON_FINAL = "12 00 00 00 55 C0 27 00 03 00";

// The configuration packets of a call, split at their fields: the step masks
// and words of the step packets as written, then the final packet.
struct Sent {
  std::vector<std::string> steps;
  std::vector<std::string> step_words;
  std::optional<std::string> final_packet;
};

Sent ConfigurationPackets(const Lines& log) {
  const size_t MASK = 6, WORDS = 12;  // text offsets of bytes 2 and 4
  Sent sent;
  for (const std::string& bytes : kvtest::Writes(log)) {
    if (bytes.rfind("12 ", 0) != 0) continue;
    if (bytes.substr(MASK, 5) == "00 00") {
      sent.final_packet = bytes;
    } else {
      sent.steps.push_back(bytes.substr(MASK, 5));
      sent.step_words.push_back(bytes.substr(WORDS));
    }
  }
  return sent;
}

TEST(SetCHAndTrigger, UnchangedSwitchWordSendsQueryOneReadAndTheFinalPacket) {
  kvtest::TestDevice device;
  device.Attach(0);
  device.QueueRead({0x03, 0x00});
  EXPECT_EQ(dsoKVSetCHAndTrigger(0, AllOn()), 1);
  EXPECT_EQ(device.Log(),
            Concat({kvtest::BusMode1(),
                    {"open 0", "write: 15 00", "close 0", "open 0", "vendor B2 in 0000 len 10",
                     "close 0", "open 0", "read 512", "close 0"},
                    kvtest::BusMode1(),
                    {"open 0", "close 0"},
                    kvtest::CommandLog(ALL_ON_FINAL)}));
}

TEST(SetCHAndTrigger, StepsAgainstTheHeldWord) {
  const std::vector<std::string> all_sixteen = {
      "08 00", "EF FF", "DF FF", "BF FF", "7F FF", "FF FE", "FF FD", "FF FB",
      "FF F7", "FF EF", "FF DF", "FF BF", "FF 7F", "FF FF", "FF FF", "FF FF"};
  struct Case {
    const char* name;
    ChannelTriggerSettings settings;
    std::optional<std::vector<uint8_t>> held;  // nothing: the read fails
    uint8_t bus_status;
    std::vector<std::string> masks;
    std::string final_packet;
    bool short_block = false;  // the read succeeds with only `held`'s two bytes
  } cases[] = {
      {"held 0x0003", AllOn(), std::vector<uint8_t>{0x03, 0x00}, 1, {}, ALL_ON_FINAL},
      {"held 0x0001", AllOn(), std::vector<uint8_t>{0x01, 0x00}, 1, {"08 00"}, ALL_ON_FINAL},
      {"held 0x0001 on full speed", AllOn(), std::vector<uint8_t>{0x01, 0x00}, 0, {"08 00"},
       ALL_ON_FINAL},
      {"held 0", AllOn(), std::vector<uint8_t>{0x00, 0x00}, 1, all_sixteen, ALL_ON_FINAL},
      {"failed read", AllOn(), std::nullopt, 1, all_sixteen, ALL_ON_FINAL},
      {"short read", AllOn(), std::vector<uint8_t>{0x03, 0x00}, 1, all_sixteen, ALL_ON_FINAL,
       true},
      {"three bits change", MixedSteps(), std::vector<uint8_t>{0x03, 0x00}, 1,
       {"00 01", "00 02", "00 08"}, "12 00 00 00 56 40 27 00 C3 02"},
  };
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    device.Attach(0);
    device.SetBusStatus(c.bus_status);
    if (c.short_block) {
      device.SetHandler([&c](const kvtest::Transfer& t) -> std::optional<kvtest::Response> {
        if (!t.IsBulkRead()) return std::nullopt;
        return kvtest::Response{true, *c.held};
      });
    } else if (c.held) {
      device.QueueRead(*c.held);
    } else {
      device.FailTransfer(5);  // B3, B2, the query write, B2, then the read
    }
    EXPECT_EQ(dsoKVSetCHAndTrigger(0, c.settings), 1) << c.name;

    Lines log = device.Log();
    std::string block = c.bus_status != 0 ? "read 512" : "read 64";
    EXPECT_EQ(kvtest::CountLines(log, block), 1) << c.name << ": exactly one block is read";
    EXPECT_EQ(kvtest::CountLines(log, "write: 15 00"), 1) << c.name;
    Sent sent = ConfigurationPackets(log);
    EXPECT_EQ(sent.steps, c.masks) << c.name;
    EXPECT_EQ(sent.final_packet, c.final_packet) << c.name;
    for (const std::string& words : sent.step_words) {
      EXPECT_EQ(words, c.final_packet.substr(12)) << c.name << ": steps carry the new words";
    }
  }
}

TEST(SetCHAndTrigger, EveryStepIsFollowedByItsPause) {
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::vector<Clock::time_point> written;  // each configuration packet
  kvtest::TestDevice device;
  device.Attach(0);
  device.SetHandler([&](const kvtest::Transfer& t) -> std::optional<kvtest::Response> {
    if (t.IsBulkWrite() && !t.out.empty() && t.out[0] == 0x12) {
      std::lock_guard lock(mutex);
      written.push_back(Clock::now());
    }
    return std::nullopt;
  });
  device.QueueRead({0x03, 0x00});
  ASSERT_EQ(dsoKVSetCHAndTrigger(0, MixedSteps()), 1);
  std::lock_guard lock(mutex);
  ASSERT_EQ(written.size(), 4u) << "three steps and the final packet";
  for (size_t step = 0; step + 1 < written.size(); ++step) {
    EXPECT_GE(written[step + 1] - written[step], std::chrono::milliseconds(20)) << step;
  }
}

TEST(SetCHAndTrigger, OnlyTheFinalWriteDecidesTheResult) {
  struct Case {
    int failing;  // transfer that fails
    uint16_t result;
  } cases[] = {
      // B3 B2 query B2 read | B3 B2 step | B3 B2 final
      {3, 1},   // the query write
      {8, 1},   // the step write
      {11, 0},  // the final write
  };
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    device.Attach(0);
    device.QueueRead({0x01, 0x00});
    device.FailTransfer(c.failing);
    EXPECT_EQ(dsoKVSetCHAndTrigger(0, AllOn()), c.result) << c.failing;
    EXPECT_EQ(ConfigurationPackets(device.Log()).final_packet, ALL_ON_FINAL) << c.failing;
  }
}

TEST(SetCHAndTrigger, ALinkThatCannotBeOpenedAtAnyStageGivesZero) {
  // Opens: bus mode, query, bus status, read, bus mode, steps, bus mode, final.
  struct Case {
    int opens;  // opens that succeed before the link is refused
    size_t steps_sent;
  } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 1}, {7, 1}};
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    device.Attach(0);
    device.QueueRead({0x01, 0x00});
    device.RefuseOpensAfter(c.opens);
    EXPECT_EQ(dsoKVSetCHAndTrigger(0, AllOn()), 0) << c.opens;
    Sent sent = ConfigurationPackets(device.Log());
    EXPECT_EQ(sent.steps.size(), c.steps_sent) << c.opens;
    EXPECT_FALSE(sent.final_packet.has_value()) << c.opens;
  }
}

TEST(SetCHAndTriggerVB, SendsWhatTheRecordSends) {
  ChannelTriggerSettings record = MixedSteps();
  record.SwitchFlag[1] = 1;
  record.ControlFlag[2] = 1;
  record.TriggerControlFlag = 1;
  kvtest::TestDevice device;
  device.Attach(0);
  device.QueueRead({0x03, 0x00});
  ASSERT_EQ(dsoKVSetCHAndTrigger(0, record), 1);
  Lines expected = device.Log();
  device.Clear();

  const uint16_t on[4] = {1, 1, 1, 1}, steps[4] = {0, 3, 6, 1};
  const uint16_t switch_flag[4] = {0, 1, 0, 0}, control_flag[4] = {0, 0, 1, 0};
  device.QueueRead({0x03, 0x00});
  EXPECT_EQ(dsoKVSetCHAndTriggerVB(0, on, steps, switch_flag, control_flag, 3, 1, 0), 1);
  EXPECT_EQ(device.Log(), expected);
}

TEST(SetCHAndTriggerVB, MissingArraySendsNothing) {
  kvtest::TestDevice device;
  device.Attach(0);
  const uint16_t four[4] = {1, 1, 1, 1};
  EXPECT_EQ(dsoKVSetCHAndTriggerVB(0, four, four, nullptr, four, 0, 0, 0), 0);
  EXPECT_EQ(dsoKVSetCHAndTriggerVB(0, nullptr, four, four, four, 0, 0, 0), 0);
  EXPECT_TRUE(device.Events().empty());
}

}  // namespace
