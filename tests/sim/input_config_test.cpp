// The switch word the relays hold, the words' decoding into steps, routing
// and trigger source, and the calibration rows behind channel positions.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/channel_trigger_words.h"
#include "common/level_packet.h"
#include "common/switch_steps.h"
#include "sim/calibration.h"
#include "sim/switch_word.h"

namespace {

using kvsim::InputConfig;

// What a configuration call sends against the held word: the single-bit
// steps the libraries plan, then the final packet, each with both words.
void Configure(InputConfig& inputs, const kv::ChannelTriggerWords& words) {
  kv::SwitchSteps steps = kv::PlanSwitchSteps(words.switch_word, inputs.held_switch_word());
  for (size_t i = 0; i < steps.count; ++i) inputs.Apply(steps.masks[i], words.control, words.switch_word);
  inputs.Apply(0, words.control, words.switch_word);
}

ChannelTriggerSettings Settings(std::array<uint32_t, 4> on, std::array<uint16_t, 4> steps, uint16_t source,
                                uint16_t alt_mode = 0) {
  ChannelTriggerSettings settings{};
  for (unsigned c = 0; c < 4; ++c) {
    settings.ChannelOn[c] = on[c];
    settings.VoltDivIndex[c] = steps[c];
  }
  settings.TriggerSource = source;
  settings.AltMode = alt_mode;
  return settings;
}

TEST(SwitchWord, SingleBitStepsSetAndClearHeldBits) {
  struct Case {
    uint16_t held;
    uint16_t mask;
    uint16_t expected;
  } cases[] = {
      {0x0003, 0x0100, 0x0043},  // mask bit 8 sets switch bit 6
      {0x0003, 0x0008, 0x0003},  // bit 1 already set
      {0x0003, 0xFFF7, 0x0001},  // the complement clears it
      {0x3FFF, 0x7FFF, 0x1FFF},  // highest switch bit
      {0x0003, 0xFFFF, 0x0003},  // the steps beyond bit 15 change nothing
      {0x0003, 0x0003, 0x0003},  // not a single-bit mask
  };
  for (const Case& c : cases) {
    InputConfig inputs;
    inputs.Apply(0, 0x27C055, c.held);
    inputs.Apply(c.mask, 0x27C055, 0x0000);
    EXPECT_EQ(inputs.held_switch_word(), c.expected) << std::hex << c.held << " mask " << c.mask;
  }
}

TEST(SwitchWord, StepsAloneLeaveTheWordUnappliedUntilTheFinalPacket) {
  InputConfig inputs;
  EXPECT_EQ(inputs.held_switch_word() & 1, 0);  // nothing applied at power-up
  inputs.Apply(0x0008, 0x274056, 0x02C3);
  EXPECT_EQ(inputs.held_switch_word() & 1, 0);
  inputs.Apply(0, 0x274056, 0x02C3);
  EXPECT_EQ(inputs.held_switch_word(), 0x02C3);
  EXPECT_EQ(inputs.control_word(), 0x274056u);
}

TEST(SwitchWord, TheLibrariesWordsDecodeBackIntoTheirSettings) {
  struct Case {
    ChannelTriggerSettings settings;
    unsigned steps[4];  // of the channels that are on
    unsigned slots[4];
    int trigger;  // -1: not a channel
  } cases[] = {
      {Settings({1, 1, 1, 1}, {0, 3, 6, 1}, 3), {0, 3, 6, 1}, {0, 1, 2, 3}, 3},
      {Settings({1, 1, 1, 1}, {2, 5, 8, 11}, 4), {2, 5, 8, 8}, {0, 1, 2, 3}, -1},  // 11 is past the table
      {Settings({1, 0, 1, 0}, {4, 0, 7, 0}, 0), {4, 0, 7, 0}, {0, 0, 2, 2}, 0},
      {Settings({0, 1, 1, 1}, {0, 1, 2, 3}, 1), {0, 1, 2, 3}, {1, 1, 2, 3}, 1},
      {Settings({0, 0, 1, 0}, {0, 0, 5, 0}, 2), {0, 0, 5, 0}, {2, 2, 2, 2}, 2},
      {Settings({1, 1, 0, 0}, {8, 8, 0, 0}, 1, 1), {8, 8, 0, 0}, {1, 1, 2, 3}, 1},  // alternate mode
  };
  for (const Case& c : cases) {
    for (auto bit : {kv::TriggerSwitchBit::FROM_SOURCE, kv::TriggerSwitchBit::CLEARED}) {
      kv::ChannelTriggerWords words = kv::BuildChannelTriggerWords(c.settings, bit);
      InputConfig inputs;
      Configure(inputs, words);
      EXPECT_EQ(inputs.held_switch_word(), words.switch_word);
      for (unsigned i = 0; i < 4; ++i) {
        if (c.settings.ChannelOn[i] == 1) {
          EXPECT_EQ(inputs.VoltDivIndex(i), c.steps[i]) << std::hex << words.control;
        }
        EXPECT_EQ(inputs.SlotChannel(i), c.slots[i]) << std::hex << words.control << " slot " << i;
      }
      EXPECT_EQ(inputs.TriggerChannel().value_or(-1u), static_cast<unsigned>(c.trigger)) << std::hex << words.control;
    }
  }
}

TEST(SwitchWord, ChangingOneStepMovesOnlyItsRelays) {
  InputConfig inputs;
  Configure(inputs, kv::BuildChannelTriggerWords(Settings({1, 1, 1, 1}, {0, 0, 0, 0}, 0),
                                                 kv::TriggerSwitchBit::FROM_SOURCE));
  kv::ChannelTriggerWords next =
      kv::BuildChannelTriggerWords(Settings({1, 1, 1, 1}, {0, 3, 6, 1}, 3), kv::TriggerSwitchBit::FROM_SOURCE);
  EXPECT_EQ(kv::PlanSwitchSteps(next.switch_word, inputs.held_switch_word()).count, 3u);
  Configure(inputs, next);
  EXPECT_EQ(inputs.held_switch_word(), next.switch_word);
  EXPECT_EQ(inputs.VoltDivIndex(2), 6u);
}

TEST(Calibration, BytesRoundTripLowByteFirst) {
  kvsim::Calibration calibration;
  uint16_t third = calibration.value(2);
  std::vector<uint8_t> bytes = {0x34, 0x12, 0xFF, 0x00, 0x01};
  calibration.Write(bytes.data(), bytes.size());
  EXPECT_EQ(calibration.value(0), 0x1234);
  EXPECT_EQ(calibration.value(1), 0x00FF);
  EXPECT_EQ(calibration.value(2), third) << "an odd last byte is no value";

  std::vector<uint8_t> read(8);
  calibration.Read(read.data(), read.size());
  EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 4), (std::vector<uint8_t>{0x34, 0x12, 0xFF, 0x00}));

  // Past the 4096 values a read gives zeros and a write is dropped.
  std::vector<uint8_t> beyond(8194, 0xAB);
  calibration.Write(beyond.data(), beyond.size());
  calibration.Read(beyond.data(), beyond.size());
  EXPECT_EQ(beyond[8191], 0xAB);
  EXPECT_EQ(beyond[8192], 0);
  EXPECT_EQ(beyond[8193], 0);
}

TEST(Calibration, LevelsTurnBackIntoThePositionsTheyCameFrom) {
  kvsim::Calibration calibration;
  for (unsigned channel = 0; channel < 4; ++channel) {
    for (unsigned step = 0; step < kvsim::VOLT_DIV_STEPS; ++step) {
      kvsim::LevelRow row = calibration.Row(channel, step);
      ASSERT_LT(row.at_zero, row.at_full);
      for (unsigned position : {0u, 7u, 128u, 254u, 255u}) {
        auto level = static_cast<uint16_t>(kv::InterpolateLevel(row.at_zero, row.at_full, static_cast<uint16_t>(position)));
        EXPECT_NEAR(calibration.PositionOfLevel(channel, step, level), position, 1.0)
            << channel << "/" << step << "/" << position;
      }
    }
  }
  EXPECT_EQ(calibration.PositionOfLevel(0, 0, 0), 0.0);     // below the row clamps
  EXPECT_EQ(calibration.PositionOfLevel(0, 0, 4095), 255.0);
  // A row that falls with the position is followed too.
  std::vector<uint8_t> falling = {0x00, 0x0C, 0x00, 0x04};  // 3072 at 0, 1024 at 255
  calibration.Write(falling.data(), falling.size());
  EXPECT_NEAR(calibration.PositionOfLevel(0, 0, 2048), 127.5, 0.01);
  // A flat row maps the 12-bit range onto the positions.
  std::vector<uint8_t> flat = {0x00, 0x08, 0x00, 0x08};
  calibration.Write(flat.data(), flat.size());
  EXPECT_NEAR(calibration.PositionOfLevel(0, 0, 4095), 255.0, 0.01);
}

}  // namespace
