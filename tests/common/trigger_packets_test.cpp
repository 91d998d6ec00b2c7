// Trigger-length fields and packet; trigger-mode fields C and D and packet.
#include <gtest/gtest.h>

#include "common/trigger_packets.h"
#include "tests/common/packet_hex.h"

namespace {

using kvtest::PacketHex;

TEST(TriggerLength, SplitsTheEffectiveLengthIntoBothFields) {
  struct Case {
    uint32_t length;
    uint16_t position, time_base, mode;
    uint32_t pre, post;
  } cases[] = {
      {1000, 50, 10, 0, 0xFFFA0B, 0xFFFA0B},
      {1000, 50, 30, 1, 0xFFF42F, 0xFFF42F},  // mode 1 at a slow time base: length x 4
      {1000, 50, 23, 1, 0xFFFA0B, 0xFFFA0B},  // mode 1 below the slow range: as given
      {1000, 50, 30, 0, 0xFFFA0B, 0xFFFA0B},  // slow range without mode 1: as given
      {1000, 50, 30, 2, 0xFFFBFF, 0xFFF817},  // mode 2: no pre-trigger share
      {33, 33, 0, 0, 0xFFFBF5, 0xFFFBE9},     // pre 10, post 22
      {0x2000000, 50, 0, 0, 0x7FFE00, 0x7FFE00},  // clamped to 0xFFFBFF first: shares 8388095
      {0xFFFBFF, 0, 0, 0, 0xFFFBFF, 0},
      {0xFFFBFF, 100, 0, 0, 0, 0xFFFBFF},
      {1000, 0, 0, 0, 0xFFFBFF, 0xFFF817},
      {1000, 100, 0, 0, 0xFFF817, 0xFFFBFF},
      {1000, 150, 0, 0, 0xFFFBFF - 1500, 0},  // (100 - 150) wraps: post field 0
      {0, 50, 0, 0, 0xFFFBFF, 0xFFFBFF},
  };
  for (const Case& c : cases) {
    kv::TriggerLengthFields fields =
        kv::ComputeTriggerLength(c.length, c.position, c.time_base, c.mode);
    EXPECT_EQ(fields.pre, c.pre) << c.length << " " << c.position << " " << c.time_base;
    EXPECT_EQ(fields.post, c.post) << c.length << " " << c.position << " " << c.time_base;
  }
}

TEST(TriggerLength, HugeLengthInScanModeClampsInsteadOfWrapping) {
  // 0x40000001 x 4 would wrap to 4 in 32 bits.
  kv::TriggerLengthFields fields = kv::ComputeTriggerLength(0x40000001, 0, 30, 1);
  EXPECT_EQ(fields.post, 0u);
  EXPECT_EQ(fields.pre, 0xFFFBFFu);
}

TEST(TriggerLength, PacketCarriesTwo24BitFields) {
  EXPECT_EQ(PacketHex(kv::TriggerLengthPacket({0xFFFA0B, 0x123456})),
            "0F 00 0B FA FF 00 56 34 12 00 00 00");
}

TEST(TriggerLength, SlowRangeStartsAt24) {
  EXPECT_FALSE(kv::IsSlowTimeBase(23));
  EXPECT_TRUE(kv::IsSlowTimeBase(24));
  EXPECT_TRUE(kv::IsSlowTimeBase(37));
}

kv::TriggerModeSettings Mode(uint16_t type, uint32_t polarity, uint16_t condition) {
  return {type, polarity, condition, 0, 0, 0, 0, 0};
}

TEST(TriggerMode, ConditionSplitForTypeOneOnlyUnderTheSplitRule) {
  struct Case {
    kv::ConditionRule rule;
    uint16_t type;
    uint32_t polarity;
    uint16_t condition;
    uint8_t c, d;
  } cases[] = {
      {kv::ConditionRule::SPLIT_FOR_TYPE_1, 1, 0, 0, 0, 0},
      {kv::ConditionRule::SPLIT_FOR_TYPE_1, 1, 1, 2, 0, 2},  // polarity plays no part
      {kv::ConditionRule::SPLIT_FOR_TYPE_1, 1, 0, 3, 1, 0},
      {kv::ConditionRule::SPLIT_FOR_TYPE_1, 1, 0, 5, 1, 2},
      {kv::ConditionRule::SPLIT_FOR_TYPE_1, 1, 0, 0xFFFF, 1, 0},  // 0x10000, low 2 bits
      {kv::ConditionRule::SPLIT_FOR_TYPE_1, 0, 1, 2, 1, 2},
      {kv::ConditionRule::SPLIT_FOR_TYPE_1, 5, 2, 6, 0, 2},  // type 5 is not 1, though sent as 1
      {kv::ConditionRule::DIRECT, 1, 0, 5, 0, 1},
      {kv::ConditionRule::DIRECT, 1, 3, 3, 1, 3},
  };
  for (const Case& c : cases) {
    kv::TriggerFields fields = kv::ComputeTriggerFields(Mode(c.type, c.polarity, c.condition), c.rule);
    EXPECT_EQ(fields.c, c.c) << c.type << " " << c.condition;
    EXPECT_EQ(fields.d, c.d) << c.type << " " << c.condition;
  }
}

TEST(TriggerMode, PacketBytes) {
  struct Case {
    kv::TriggerModeSettings settings;
    kv::ConditionRule rule;
    const char* bytes;
  } cases[] = {
      {Mode(1, 0, 5), kv::ConditionRule::SPLIT_FOR_TYPE_1, "0C 00 4C 00 00 00 00 00 00 00"},
      {Mode(1, 0, 5), kv::ConditionRule::DIRECT, "0C 00 28 00 00 00 00 00 00 00"},
      {{0, 1, 2, 0, 0, 0, 0, 1}, kv::ConditionRule::SPLIT_FOR_TYPE_1,
       "0C 00 C4 00 00 00 00 00 00 00"},
      // Every field at its widest, and bits above each field dropped.
      {{0xFFFE, 0xFFFFFFFE, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE},
       kv::ConditionRule::SPLIT_FOR_TYPE_1, "0C 00 70 0F FF FF FF 07 FF 03"},
      {{3, 0, 0, 0x12345678, 0, 5, 0x2AB, 0}, kv::ConditionRule::DIRECT,
       "0C 00 18 0A 78 56 34 02 AB 02"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PacketHex(kv::TriggerModePacket(c.settings, c.rule)), c.bytes);
  }
}

}  // namespace
