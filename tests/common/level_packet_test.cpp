// Level interpolation, trigger level scaling and the level-setting packet.
#include <gtest/gtest.h>

#include "common/level_packet.h"
#include "tests/common/packet_hex.h"

namespace {

using kvtest::PacketHex;

TEST(LevelInterpolation, FollowsTheRowBetweenItsTwoEnds) {
  struct Case {
    uint16_t level0, level255, position;
    int32_t level;
  } cases[] = {
      {118, 3018, 7, 197},    // 118 + 2900 * 7 / 255 = 197.6
      {118, 3018, 0, 118},    // position 0: first value
      {118, 3018, 255, 3018}, // position 255: second value exactly
      {3018, 118, 7, 2938},   // falling row: 3018 - 79.6, truncated toward zero
      {3018, 118, 255, 118},
      {0, 0xFFFF, 255, 0xFFFF},
      {1000, 0, 300, -176},   // 16-bit position past 255: 1000 - 1176.5, toward zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kv::InterpolateLevel(c.level0, c.level255, c.position), c.level)
        << c.level0 << ".." << c.level255 << " at " << c.position;
  }
}

TEST(LevelInterpolation, FallingRowFallsWithPosition) {
  int32_t previous = kv::InterpolateLevel(900, 100, 0);
  for (uint16_t position = 1; position <= 255; ++position) {
    int32_t level = kv::InterpolateLevel(900, 100, position);
    EXPECT_LE(level, previous) << position;
    previous = level;
  }
  EXPECT_EQ(previous, 100);
}

TEST(TriggerLevel, ScalesToTheTwelveBitRange) {
  for (auto [level, value] : {std::pair<uint16_t, int32_t>{128, 507}, {1, 3}, {255, 1012}, {0, 0}}) {
    EXPECT_EQ(kv::TriggerLevelValue(level), value) << level;
  }
}

TEST(LevelRow, NineRowsPerChannelTwoEntriesPerRow) {
  EXPECT_EQ(kv::LevelRowEntry(0, 0), 0u);
  EXPECT_EQ(kv::LevelRowEntry(2, 5), 2u * 18 + 5 * 2);
  EXPECT_EQ(kv::LevelRowEntry(3, 8), 70u);  // last row of a 36-row table
}

TEST(LevelPacket, PlacesTargetLevelAndSelector) {
  struct Case {
    uint8_t target, selector;
    int32_t level;
    const char* bytes;
  } cases[] = {
      {kv::LEVEL_TARGET_CHANNEL, kv::ChannelSelector(2), 197, "16 00 00 00 C5 90 00 00"},
      {kv::LEVEL_TARGET_TRIGGER, kv::TRIGGER_SELECTOR, 507, "16 00 01 00 FB 11 00 00"},
      {kv::LEVEL_TARGET_CHANNEL, kv::ChannelSelector(1), 0x234, "16 00 00 00 34 52 00 00"},
      {kv::LEVEL_TARGET_CHANNEL, kv::ChannelSelector(0), 0x1FFF, "16 00 00 00 FF 1F 00 00"},
      {kv::LEVEL_TARGET_CHANNEL, kv::ChannelSelector(3), -1, "16 00 00 00 FF DF 00 00"},
      // A channel above 3 has no selector: 0xFF covers the level bits.
      {kv::LEVEL_TARGET_CHANNEL, kv::ChannelSelector(7), 0x234, "16 00 00 00 34 FF 00 00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PacketHex(kv::LevelPacket(c.target, c.selector, c.level)), c.bytes);
  }
}

TEST(LevelPacket, SelectorIsChannelTimesFourPlusOne) {
  const uint8_t expected[] = {0x10, 0x50, 0x90, 0xD0, 0xFF, 0xFF};
  for (uint32_t channel = 0; channel < 6; ++channel) {
    EXPECT_EQ(kv::ChannelSelector(channel), expected[channel]) << channel;
  }
  EXPECT_EQ(kv::ChannelSelector(0x10000), 0xFF) << "the whole value counts, not its low bits";
}

}  // namespace
