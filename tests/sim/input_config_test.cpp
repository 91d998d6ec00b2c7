// The switch word the relays hold, the words' decoding into steps, routing
// and trigger source, and the calibration rows behind channel positions.
#include <gtest/gtest.h>

#include <vector>

#include "sim/calibration.h"
#include "sim/switch_word.h"

namespace {

using kvsim::InputConfig;

// What a configuration call sends against a held word: the single-bit steps
// for the bits that differ (all sixteen when no word is held), then the final
// packet, each carrying both words.
void Configure(InputConfig& inputs, uint32_t control, uint16_t switch_word) {
  uint16_t held = inputs.held_switch_word();
  for (unsigned step = 0; step < 16; ++step) {
    unsigned wanted = (switch_word >> (step + 1)) & 1, present = (held >> (step + 1)) & 1;
    if ((held & 1) && wanted == present) continue;
    auto mask = static_cast<uint16_t>(step + 3 < 16 ? 1u << (step + 3) : 0);
    inputs.Apply(wanted ? mask : static_cast<uint16_t>(~mask), control, switch_word);
  }
  inputs.Apply(0, control, switch_word);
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

TEST(SwitchWord, WordsDecodeIntoStepsRoutingAndTriggerSource) {
  struct Case {
    uint32_t control;
    uint16_t switch_word;
    unsigned steps[4];
    unsigned slots[4];
    int trigger;  // -1: not a channel
  } cases[] = {
      {0x27C055, 0x0003, {0, 0, 0, 0}, {0, 1, 2, 3}, 0},
      {0x274056, 0x02C3, {0, 3, 6, 1}, {0, 1, 2, 3}, 3},
      {0x273503, 0x0AF9, {2, 5, 8, 8}, {0, 1, 2, 3}, -1},  // step 11 is past the table
      {0x558000, 0x0003, {2, 2, 2, 2}, {2, 2, 2, 2}, 2},
      {0xAA0000, 0x0003, {2, 2, 2, 2}, {1, 1, 1, 1}, 1},
      {0xFF4000, 0x0003, {2, 2, 2, 2}, {3, 3, 3, 3}, 3},
  };
  for (const Case& c : cases) {
    InputConfig inputs;
    Configure(inputs, c.control, c.switch_word);
    EXPECT_EQ(inputs.held_switch_word(), c.switch_word);
    for (unsigned i = 0; i < 4; ++i) {
      EXPECT_EQ(inputs.VoltDivIndex(i), c.steps[i]) << std::hex << c.control << " channel " << i;
      EXPECT_EQ(inputs.SlotChannel(i), c.slots[i]) << std::hex << c.control << " slot " << i;
    }
    EXPECT_EQ(inputs.TriggerChannel().value_or(-1u), static_cast<unsigned>(c.trigger)) << std::hex << c.control;
  }
}

TEST(Calibration, BytesRoundTripLowByteFirst) {
  kvsim::Calibration calibration;
  std::vector<uint8_t> bytes = {0x34, 0x12, 0xFF, 0x00, 0x01};
  calibration.Write(bytes.data(), bytes.size());
  EXPECT_EQ(calibration.value(0), 0x1234);
  EXPECT_EQ(calibration.value(1), 0x00FF);
  EXPECT_EQ(calibration.value(2) & 0xFF, 0x01);  // an odd byte fills the low half only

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
        // The libraries' interpolation, truncated toward zero.
        auto level = static_cast<uint16_t>(
            row.at_zero + static_cast<int>((row.at_full - row.at_zero) * position * 0.00392156862745098));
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
